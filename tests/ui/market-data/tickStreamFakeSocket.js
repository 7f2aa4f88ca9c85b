// A browser-WebSocket-shaped fake for the tick stream tests: records what was sent and lets the
// test open, close and feed it.
export class FakeTickSocket {
  constructor() {
    this.readyState = 0
    this.sent = []
    this.closed = false
    this.onopen = null
    this.onmessage = null
    this.onerror = null
    this.onclose = null
  }

  send(text) {
    this.sent.push(JSON.parse(text))
  }

  close() {
    this.closed = true
    this.readyState = 3
  }

  open() {
    this.readyState = 1
    this.onopen?.()
  }

  drop() {
    this.readyState = 3
    this.onerror?.()
    this.onclose?.()
  }

  receive(payload) {
    this.onmessage?.({ data: typeof payload === 'string' ? payload : JSON.stringify(payload) })
  }

  pings() {
    return this.sent.filter((message) => message.ping === 1)
  }

  subscriptions() {
    return this.sent.filter((message) => Array.isArray(message.symbols))
  }

  lastSubscription() {
    return this.subscriptions().at(-1)
  }
}
