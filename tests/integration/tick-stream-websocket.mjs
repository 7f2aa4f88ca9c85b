// A small browser-shaped WebSocket client over node:http upgrade (Node 20 has no global WebSocket):
// text messages, fragmentation, ping/pong and close; enough for the tick stream against the local
// service. Like a browser it sends the page's origin (globalThis.location.origin).
import http from 'node:http'
import crypto from 'node:crypto'

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11'
const OP_CONTINUATION = 0
const OP_TEXT = 1
const OP_CLOSE = 8
const OP_PING = 9
const OP_PONG = 10

function encodeFrame(opcode, payload) {
  const mask = crypto.randomBytes(4)
  const length = payload.length
  const headerLength = length < 126 ? 2 : length < 65536 ? 4 : 10
  const frame = Buffer.alloc(headerLength + 4 + length)
  frame[0] = 0x80 | opcode
  if (length < 126) {
    frame[1] = 0x80 | length
  } else if (length < 65536) {
    frame[1] = 0x80 | 126
    frame.writeUInt16BE(length, 2)
  } else {
    frame[1] = 0x80 | 127
    frame.writeBigUInt64BE(BigInt(length), 2)
  }
  mask.copy(frame, headerLength)
  for (let i = 0; i < length; i += 1) frame[headerLength + 4 + i] = payload[i] ^ mask[i % 4]
  return frame
}

export class NodeWebSocket {
  constructor(url) {
    this.url = url
    this.readyState = 0
    this.onopen = null
    this.onmessage = null
    this.onerror = null
    this.onclose = null
    this.socket = null
    this.pending = Buffer.alloc(0)
    this.fragments = []
    this.finished = false
    this.#connect(new URL(url))
  }

  #connect(target) {
    const key = crypto.randomBytes(16).toString('base64')
    const request = http.request({
      host: target.hostname,
      port: target.port,
      path: target.pathname + target.search,
      headers: {
        Connection: 'Upgrade',
        Upgrade: 'websocket',
        'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': key,
        ...(globalThis.location?.origin ? { Origin: globalThis.location.origin } : {}),
      },
    })
    request.on('upgrade', (response, socket, head) => {
      const expected = crypto.createHash('sha1').update(key + GUID).digest('base64')
      if (response.headers['sec-websocket-accept'] !== expected) {
        socket.destroy()
        this.#fail()
        return
      }
      this.socket = socket
      socket.on('data', (chunk) => this.#receive(chunk))
      socket.on('close', () => this.#finish())
      socket.on('error', () => this.#fail())
      this.readyState = 1
      this.onopen?.()
      if (head.length) this.#receive(head)
    })
    request.on('response', (response) => {
      response.resume()
      this.#fail()
    })
    request.on('error', () => this.#fail())
    request.end()
  }

  send(text) {
    if (this.readyState !== 1) return
    this.socket.write(encodeFrame(OP_TEXT, Buffer.from(String(text), 'utf8')))
  }

  close() {
    if (this.readyState === 1) this.socket.write(encodeFrame(OP_CLOSE, Buffer.from([0x03, 0xe8])))
    this.socket?.end()
    this.#finish()
  }

  #receive(chunk) {
    this.pending = Buffer.concat([this.pending, chunk])
    for (;;) {
      if (this.pending.length < 2) return
      const fin = (this.pending[0] & 0x80) !== 0
      const opcode = this.pending[0] & 0x0f
      let length = this.pending[1] & 0x7f
      let offset = 2
      if (length === 126) {
        if (this.pending.length < 4) return
        length = this.pending.readUInt16BE(2)
        offset = 4
      } else if (length === 127) {
        if (this.pending.length < 10) return
        length = Number(this.pending.readBigUInt64BE(2))
        offset = 10
      }
      if (this.pending.length < offset + length) return
      const payload = this.pending.subarray(offset, offset + length)
      this.pending = this.pending.subarray(offset + length)
      this.#frame(fin, opcode, Buffer.from(payload))
    }
  }

  #frame(fin, opcode, payload) {
    if (opcode === OP_PING) {
      this.socket.write(encodeFrame(OP_PONG, payload))
    } else if (opcode === OP_CLOSE) {
      this.close()
    } else if (opcode === OP_TEXT || opcode === OP_CONTINUATION) {
      this.fragments.push(payload)
      if (fin) {
        const data = Buffer.concat(this.fragments).toString('utf8')
        this.fragments = []
        if (this.readyState === 1) this.onmessage?.({ data })
      }
    }
  }

  #fail() {
    if (this.finished) return
    this.onerror?.()
    this.#finish()
  }

  #finish() {
    if (this.finished) return
    this.finished = true
    this.readyState = 3
    this.socket?.destroy()
    this.onclose?.()
  }
}
