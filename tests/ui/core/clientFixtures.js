// Small fake fetch answers for the service client tests.

const encoder = new TextEncoder()

export function fakeResponse({ status = 200, body = '', contentType = 'application/json', headers = {}, stream = null } = {}) {
  const allHeaders = new Headers({ 'content-type': contentType, ...headers })
  return {
    status,
    ok: status >= 200 && status <= 299,
    headers: allHeaders,
    body: stream,
    text: async () => (typeof body === 'string' ? body : JSON.stringify(body)),
  }
}

export function jsonAnswer(status, body, headers = {}) {
  return fakeResponse({ status, body: body === undefined ? '' : JSON.stringify(body), headers })
}

// A streamed NDJSON answer. Chunks are strings; `hold` keeps the stream open after the last chunk;
// `fail` errors the stream after the chunks (a dropped connection). `cancelled` reports a cancel.
export function ndjsonAnswer(chunks, { status = 200, hold = false, fail = false } = {}) {
  const state = { cancelled: false, pulls: 0 }
  let index = 0
  const stream = new ReadableStream({
    pull(controller) {
      state.pulls += 1
      if (index < chunks.length) {
        controller.enqueue(encoder.encode(chunks[index++]))
        return undefined
      }
      if (fail) {
        controller.error(new TypeError('network connection lost'))
        return undefined
      }
      if (!hold) controller.close()
      return hold ? new Promise(() => {}) : undefined
    },
    cancel() {
      state.cancelled = true
    },
  })
  const response = fakeResponse({ status, contentType: 'application/x-ndjson; charset=utf-8', stream })
  return { response, state }
}

export const line = (record) => `${JSON.stringify(record)}\n`
