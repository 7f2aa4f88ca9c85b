// Reads a service answer: plain JSON, or a line-delimited JSON stream whose "progress" and
// "answer_delta" records are handed to callbacks while they arrive and whose "result" record ends it.
import { MESSAGES, bodyFailure } from './requestErrors.js'

export const MAX_DELTA_CHARS = 100_000
export const MAX_STREAM_BUFFER_CHARS = 4_000_000
const NO_BODY_STATUSES = new Set([101, 103, 204, 205, 304])

function notify(callback, value) {
  if (typeof callback !== 'function') return
  try {
    callback(value)
  } catch (error) {
    console.error('[api] 异常', error?.message ?? error)
  }
}

function createLineHandler({ onProgress, onDelta }) {
  const state = { done: false, result: undefined }
  state.handle = (line) => {
    if (!line.trim()) return
    const record = JSON.parse(line)
    if (record?.type === 'progress') notify(onProgress, record)
    else if (record?.type === 'answer_delta') {
      if (typeof record.text === 'string' && record.text.length <= MAX_DELTA_CHARS) {
        notify(onDelta, { text: record.text, replace: true })
      }
    } else if (record?.type === 'result') {
      state.result = record.data
      state.done = true
    }
  }
  return state
}

function isNdjson(response) {
  return (response.headers?.get?.('content-type') ?? '').toLowerCase().includes('application/x-ndjson')
}

async function readJson(response) {
  if (NO_BODY_STATUSES.has(response.status)) return null
  return JSON.parse(await response.text())
}

async function readWholeStream(response, lines) {
  const remainder = handleCompleteLines(await response.text(), lines)
  if (lines.done) return lines.result
  return finishWithRemainder(remainder, lines)
}

// Handles every complete line of the buffer; returns the unfinished remainder.
function handleCompleteLines(buffer, lines) {
  let start = 0
  let newline
  while (!lines.done && (newline = buffer.indexOf('\n', start)) >= 0) {
    lines.handle(buffer.slice(start, newline))
    start = newline + 1
  }
  return buffer.slice(start)
}

async function readChunkedStream(reader, lines) {
  const decoder = new TextDecoder('utf-8')
  let buffer = ''
  for (;;) {
    let chunk
    try {
      chunk = await reader.read()
    } catch {
      // The connection dropped in the middle of the answer.
      throw bodyFailure(MESSAGES.interrupted)
    }
    if (chunk.done) break
    buffer = handleCompleteLines(buffer + decoder.decode(chunk.value, { stream: true }), lines)
    if (lines.done) return lines.result
    if (buffer.length > MAX_STREAM_BUFFER_CHARS) throw bodyFailure(MESSAGES.badAnswer)
  }
  return finishWithRemainder(buffer + decoder.decode(), lines)
}

function finishWithRemainder(remainder, lines) {
  try {
    lines.handle(remainder)
  } catch {
    // A cut-off last line: the connection ended in the middle of a record.
    throw bodyFailure(MESSAGES.interrupted)
  }
  if (lines.done) return lines.result
  throw bodyFailure(MESSAGES.interrupted)
}

export async function readResponseBody(response, callbacks = {}) {
  if (!isNdjson(response)) return readJson(response)
  const lines = createLineHandler(callbacks)
  const reader = response.body?.getReader?.()
  if (!reader) return readWholeStream(response, lines)
  // An abort (deadline, caller, recovered answer) stops the read even when the egress keeps the body open.
  const stopReading = () => reader.cancel().catch(() => {})
  callbacks.signal?.addEventListener('abort', stopReading, { once: true })
  try {
    if (callbacks.signal?.aborted) stopReading()
    return await readChunkedStream(reader, lines)
  } finally {
    callbacks.signal?.removeEventListener('abort', stopReading)
    // Reading stops at the result line (or at a failure): the rest of the stream is not wanted.
    reader.cancel().catch(() => {})
    try {
      reader.releaseLock()
    } catch {
      // Nothing left to release.
    }
  }
}
