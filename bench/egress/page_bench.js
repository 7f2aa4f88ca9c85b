// Bridge and egress figures measured inside the desktop host (injected by bench/egress/ipc-bench into the
// test host's page). Talks to the bridge exactly as ui/core/hostBridge.js does, and reads bodies exactly
// as ui/core/egressHttp.js does: from the host's body scheme when it offers one (large or open-ended
// bodies), else as Base64 chunks pulled over the bridge. Prints "[bench] ..." lines.
;(() => {
  const SERVICE = 'https://localhost:8443'
  const BODY_BYTES = 10 * 1024 * 1024
  const CHUNK_BYTES = 1 << 20
  const doc = document
  const pending = new Map()
  const events = new Set()
  let nextId = 1

  doc.addEventListener('ombrix-host-reply', (event) => {
    const reply = JSON.parse(String(event.detail))
    const call = pending.get(reply.id)
    if (!call) return
    pending.delete(reply.id)
    if (reply.ok) call.resolve(JSON.parse(reply.payload))
    else call.reject(new Error(String(reply.payload)))
  })
  doc.addEventListener('ombrix-host-event', (event) => {
    const message = JSON.parse(String(event.detail))
    for (const listener of events) listener(message)
  })

  const call = (op, args = {}) =>
    new Promise((resolve, reject) => {
      const id = `egress-bench:${nextId++}`
      pending.set(id, { resolve, reject })
      doc.dispatchEvent(new CustomEvent('ombrix-host-call', { detail: JSON.stringify({ id, op, args }) }))
    })
  const log = (text) => console.log(`[bench] ${text}`)
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
  const fromBase64 = (text) => {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text)
    const binary = atob(text)
    const bytes = new Uint8Array(binary.length)
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
    return bytes
  }

  // 1,000 sequential no-op commands. The page clock is coarse (1 ms), so each sample is a batch of
  // 20 calls; the median is taken over the 50 per-call batch averages.
  async function ipcRoundTrip() {
    for (let i = 0; i < 50; i++) await call('command.native_smoke_enabled')
    const samples = []
    const started = performance.now()
    for (let batch = 0; batch < 50; batch++) {
      const t0 = performance.now()
      for (let i = 0; i < 20; i++) await call('command.native_smoke_enabled')
      samples.push((performance.now() - t0) / 20)
    }
    const total = performance.now() - started
    log(`ipc no-op round trip: median ${median(samples).toFixed(3)} ms, mean ${(total / 1000).toFixed(3)} ms (1,000 calls)`)
  }

  function hostBody(bodyId) {
    return new ReadableStream({
      async pull(controller) {
        const chunk = await call('http.read_body', { bodyId, max: CHUNK_BYTES })
        if (chunk.data) controller.enqueue(fromBase64(chunk.data))
        if (chunk.done) controller.close()
      },
    })
  }

  async function hostFetchBytes(url, transport) {
    const { rid } = await call('http.fetch', { method: 'GET', url, headers: [], body: null, maxRedirections: 0 })
    const head = await call('http.send', { rid })
    let body
    if (transport === 'scheme') {
      if (!head.bodyUrl) throw new Error('the host offers no body scheme')
      body = (await fetch(head.bodyUrl, { cache: 'no-store', credentials: 'omit' })).body
    } else {
      body = hostBody(head.bodyId)
    }
    const response = new Response(body, { status: head.status, headers: head.headers })
    return (await response.arrayBuffer()).byteLength
  }

  async function timed(operation, rounds) {
    const rates = []
    for (let i = 0; i < rounds; i++) {
      const t0 = performance.now()
      const bytes = await operation()
      rates.push(bytes / 1e6 / ((performance.now() - t0) / 1000))
    }
    return median(rates)
  }

  // The largest asset of the page, fetched from the app's own scheme until 10 MB have passed.
  async function directSchemeRate() {
    const urls = [...doc.querySelectorAll('script[src], link[rel="stylesheet"], link[rel="modulepreload"]')].map(
      (element) => element.src || element.href,
    )
    let largest = null
    for (const url of urls) {
      const size = (await (await fetch(url, { cache: 'no-store' })).arrayBuffer()).byteLength
      if (!largest || size > largest.size) largest = { url, size }
    }
    const repeat = Math.ceil(BODY_BYTES / largest.size)
    const rate = await timed(async () => {
      let bytes = 0
      for (let i = 0; i < repeat; i++) bytes += (await (await fetch(largest.url, { cache: 'no-store' })).arrayBuffer()).byteLength
      return bytes
    }, 5)
    return { rate, asset: largest }
  }

  async function throughput() {
    const url = `${SERVICE}/api/bench/bytes?size=${BODY_BYTES}`
    const direct = await directSchemeRate()
    log(`direct scheme fetch: ${direct.rate.toFixed(1)} MB/s (${direct.asset.size} B asset x ${Math.ceil(BODY_BYTES / direct.asset.size)}, median of 5)`)
    for (const transport of ['scheme', 'bridge']) {
      try {
        const rate = await timed(() => hostFetchBytes(url, transport), 5)
        log(`hostFetch 10 MB, body over the ${transport}: ${rate.toFixed(1)} MB/s (median of 5), ratio to direct ${(rate / direct.rate).toFixed(2)}`)
      } catch (error) {
        log(`hostFetch 10 MB, body over the ${transport}: ${error?.message ?? error}`)
      }
    }
  }

  // Frame latency from the service's socket to the page: the service stamps its pong with its wall
  // clock; the page compares with its own (same machine). Round trips are measured as well.
  async function tickLatency() {
    const { id } = await call('ws.connect', {
      url: 'wss://localhost:8443/api/v1/ws/ticks',
      headers: [['Origin', SERVICE]],
    })
    const oneWay = []
    const roundTrip = []
    let answered = null
    const listener = (message) => {
      if (message.event !== 'ws.message' || message.payload.id !== id || message.payload.type !== 'Text') return
      const frame = JSON.parse(message.payload.data)
      if (frame.pong === undefined) return
      oneWay.push(Date.now() - frame.server_time * 1000)
      roundTrip.push(performance.now() - frame.client_mono)
      answered?.()
    }
    events.add(listener)
    for (let i = 0; i < 200; i++) {
      const done = new Promise((resolve) => (answered = resolve))
      await call('ws.send', { id, message: { type: 'Text', data: JSON.stringify({ ping: 1, client_mono: performance.now() }) } })
      await Promise.race([done, sleep(1000)])
      await sleep(5)
    }
    events.delete(listener)
    await call('ws.disconnect', { id })
    const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length
    log(`tick frame latency service -> onmessage: mean ${mean(oneWay).toFixed(2)} ms, median ${median(oneWay).toFixed(1)} ms (${oneWay.length} frames, 1 ms clock)`)
    log(`tick ping round trip page -> service -> page: mean ${mean(roundTrip).toFixed(2)} ms`)
  }

  async function main() {
    await sleep(2000)
    let benchServer = false
    try {
      const head = await call('http.send', {
        rid: (await call('http.fetch', { method: 'GET', url: `${SERVICE}/api/bench/bytes?size=1`, headers: [] })).rid,
      })
      benchServer = head.status === 200
      await call('http.cancel_body', { bodyId: head.bodyId })
    } catch {
      benchServer = false
    }
    try {
      if (benchServer) {
        await throughput()
      } else {
        await ipcRoundTrip()
        await tickLatency()
      }
    } catch (error) {
      log(`failed: ${error?.message ?? error}`)
    }
    log('done')
  }

  main()
})()
