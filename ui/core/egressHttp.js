// The binding between the host's HTTP egress operations and a standard fetch Response.
//
//   http.fetch {method, url, headers, body, maxRedirections} -> {rid}
//   http.send {rid} -> {status, statusText, url, headers, bodyId}
//   http.read_body {bodyId, max} -> {data (Base64), done}; pulled while the page reads the body
//   http.cancel {rid}, http.cancel_body {bodyId}
// When the host offers a bodyUrl (its "ombrix-egress:" body scheme), large or open-ended bodies are read
// there as a natively streamed response instead, which is several times faster than Base64 over the
// bridge; small bodies with a known length stay on the bridge (one round trip, no scheme start-up).
import { callHost } from './hostBridge.js'
import { base64ToBytes, bytesToBase64 } from './egressBytes.js'
import { abortError } from './requestErrors.js'

export const READ_CHUNK_BYTES = 1 << 20
export const SCHEME_MIN_BYTES = 256 * 1024
const cancelledError = () => abortError('Request cancelled')
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304])


function ignore() {}

// Lets the platform normalise headers and body exactly as its own fetch would.
async function describeRequest(url, init) {
  const method = String(init.method ?? 'GET').toUpperCase()
  const request = new Request(url, { method, headers: init.headers, body: init.body ?? null })
  const headers = [...request.headers]
  if (init.body === undefined || init.body === null) return { method, headers, body: null }
  const bytes = new Uint8Array(await request.arrayBuffer())
  return { method, headers, body: bytesToBase64(bytes) }
}

function responseHeaders(pairs) {
  const headers = new Headers()
  for (const [name, value] of pairs ?? []) {
    try {
      headers.append(name, value)
    } catch {
      // A header the platform cannot represent is left out, as a browser would.
    }
  }
  return headers
}

// Statuses a Response cannot be constructed with (1xx) are carried over as properties.
function buildResponse(body, head) {
  const representable = head.status >= 200 && head.status <= 599
  const options = { status: representable ? head.status : 200, headers: responseHeaders(head.headers) }
  let response
  try {
    response = new Response(body, { ...options, statusText: head.statusText ?? '' })
  } catch {
    response = new Response(body, options)
  }
  const overrides = { url: { value: head.url ?? '' } }
  if (!representable) Object.assign(overrides, { status: { value: head.status }, ok: { value: false } })
  Object.defineProperties(response, overrides)
  return response
}

// The body, pulled from the host one chunk at a time; the abort signal errors it and stops the transfer.
function bodyStream(bodyId, signal) {
  let controller
  let finished = false
  const onAbort = () => stop(signal.reason instanceof Error ? signal.reason : cancelledError())
  const finish = () => {
    finished = true
    signal?.removeEventListener('abort', onAbort)
  }
  const stop = (error) => {
    if (finished) return
    finish()
    callHost('http.cancel_body', { bodyId }).catch(ignore)
    controller.error(error)
  }
  const stream = new ReadableStream({
    start(streamController) {
      controller = streamController
      signal?.addEventListener('abort', onAbort, { once: true })
    },
    async pull() {
      let chunk
      try {
        chunk = await callHost('http.read_body', { bodyId, max: READ_CHUNK_BYTES })
      } catch (error) {
        if (!finished) {
          finish()
          controller.error(error)
        }
        return
      }
      if (finished) return
      if (chunk?.data) controller.enqueue(base64ToBytes(chunk.data))
      if (chunk?.done) {
        finish()
        controller.close()
      }
    },
    cancel() {
      if (finished) return
      finish()
      callHost('http.cancel_body', { bodyId }).catch(ignore)
    },
  })
  return stream
}

function headerOf(head, name) {
  const pair = (head.headers ?? []).find(([key]) => String(key).toLowerCase() === name)
  return pair ? pair[1] : null
}

function prefersScheme(head) {
  if (!head.bodyUrl) return false
  const length = Number.parseInt(headerOf(head, 'content-length') ?? '', 10)
  return !Number.isFinite(length) || length >= SCHEME_MIN_BYTES
}

// The body as a response of the host's body scheme. Resolves to null when the scheme cannot be reached
// at all (the body is then still readable over the bridge).
async function schemeBody(head, signal) {
  const controller = new AbortController()
  const onAbort = () => {
    callHost('http.cancel_body', { bodyId: head.bodyId }).catch(ignore)
    controller.abort(signal.reason instanceof Error ? signal.reason : cancelledError())
  }
  let response
  try {
    response = await fetch(head.bodyUrl, { signal: controller.signal, cache: 'no-store', credentials: 'omit' })
  } catch {
    return null
  }
  if (!response.ok || !response.body) return null
  if (signal) {
    if (signal.aborted) onAbort()
    else signal.addEventListener('abort', onAbort, { once: true })
  }
  return response.body
}

export async function egressFetch(url, init = {}) {
  const signal = init.signal ?? null
  if (signal?.aborted) throw cancelledError()
  const { method, headers, body } = await describeRequest(url, init)
  if (signal?.aborted) throw cancelledError()
  const { rid } = await callHost('http.fetch', {
    method,
    url,
    headers,
    body,
    maxRedirections: init.maxRedirections ?? 0,
  })
  if (signal?.aborted) {
    callHost('http.cancel', { rid }).catch(ignore)
    throw cancelledError()
  }

  const onAbort = () => callHost('http.cancel', { rid }).catch(ignore)
  signal?.addEventListener('abort', onAbort, { once: true })
  let head
  try {
    head = await callHost('http.send', { rid })
  } catch (error) {
    throw signal?.aborted ? cancelledError() : error
  } finally {
    signal?.removeEventListener('abort', onAbort)
  }
  if (signal?.aborted) {
    callHost('http.cancel_body', { bodyId: head.bodyId }).catch(ignore)
    throw cancelledError()
  }

  if (NULL_BODY_STATUSES.has(head.status) || method === 'HEAD') {
    callHost('http.cancel_body', { bodyId: head.bodyId }).catch(ignore)
    return buildResponse(null, head)
  }
  const streamed = prefersScheme(head) ? await schemeBody(head, signal) : null
  return buildResponse(streamed ?? bodyStream(head.bodyId, signal), head)
}
