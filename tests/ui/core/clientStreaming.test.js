import { afterEach, describe, expect, it, vi } from 'vitest'
import { fakeResponse, line, ndjsonAnswer } from './clientFixtures.js'
import { readResponseBody, MAX_DELTA_CHARS, MAX_STREAM_BUFFER_CHARS } from '../../../ui/core/responseBody.js'

vi.mock('../../../ui/core/hostFetch.js', () => ({ hostFetch: vi.fn() }))
vi.mock('../../../ui/core/host.js', () => ({ isDesktopHost: () => false, sessionVault: null }))

const { hostFetch } = await import('../../../ui/core/hostFetch.js')
const { serviceRequest } = await import('../../../ui/core/serviceClient.js')

afterEach(() => {
  vi.restoreAllMocks()
})

const result = line({ type: 'result', data: { verdict: 'long' } })

describe('readResponseBody: streamed answers', () => {
  it('resolves at the result line while the stream is still open, and cancels the rest', async () => {
    const { response, state } = ndjsonAnswer([line({ type: 'progress', phase: 'a' }) + result], { hold: true })
    await expect(readResponseBody(response)).resolves.toEqual({ verdict: 'long' })
    expect(state.cancelled).toBe(true)
  })

  it('does not read past the result line', async () => {
    const onProgress = vi.fn()
    const { response } = ndjsonAnswer([result + line({ type: 'progress', phase: 'late' })])
    await readResponseBody(response, { onProgress })
    expect(onProgress).not.toHaveBeenCalled()
  })

  it.each([
    ['the stream closes', { hold: false, fail: false }],
    ['the connection drops', { hold: false, fail: true }],
  ])('fails with "连接中断…" when %s without a result', async (_name, options) => {
    const { response } = ndjsonAnswer([line({ type: 'progress', phase: 'a' }), '{"type":"res'], options)
    await expect(readResponseBody(response)).rejects.toThrow('连接中断，本次请求未完成，请重试')
  })

  it('takes a result from an unterminated last line', async () => {
    const { response } = ndjsonAnswer(['\n  \n', result.trim()])
    await expect(readResponseBody(response)).resolves.toEqual({ verdict: 'long' })
  })

  it('joins lines and multi-byte characters split across chunks', async () => {
    const bytes = new TextEncoder().encode(line({ type: 'result', data: '解盘完成' }))
    const split = 30
    const decoder = new TextDecoder()
    // Split inside a multi-byte character: the fixture encodes strings, so build chunks from bytes.
    const chunks = [bytes.slice(0, split), bytes.slice(split)]
    const stream = new ReadableStream({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(chunk)
        controller.close()
      },
    })
    expect(decoder.decode(chunks[0]).endsWith('\uFFFD')).toBe(true)
    const response = fakeResponse({ contentType: 'application/x-ndjson', stream })
    await expect(readResponseBody(response)).resolves.toBe('解盘完成')
  })

  it('passes deltas of up to 100,000 characters and drops a 100,001-character delta', async () => {
    const onDelta = vi.fn()
    const { response } = ndjsonAnswer([
      line({ type: 'answer_delta', text: 'x'.repeat(MAX_DELTA_CHARS + 1) }),
      line({ type: 'answer_delta', text: 'y'.repeat(MAX_DELTA_CHARS) }),
      line({ type: 'answer_delta', text: 42 }),
      result,
    ])
    await readResponseBody(response, { onDelta })
    expect(onDelta).toHaveBeenCalledTimes(1)
    expect(onDelta.mock.calls[0][0]).toEqual({ text: 'y'.repeat(MAX_DELTA_CHARS), replace: true })
  })

  it('fails with "服务器返回异常…" once an unfinished line exceeds 4,000,000 characters', async () => {
    const half = 'z'.repeat(MAX_STREAM_BUFFER_CHARS / 2)
    const { response, state } = ndjsonAnswer([`{"type":"progress","pad":"${half}`, half, '"}\n', result], { hold: true })
    await expect(readResponseBody(response)).rejects.toThrow('服务器返回异常，请稍后重试')
    expect(state.cancelled).toBe(true)
  })

  it('accepts an unfinished line of exactly 4,000,000 characters', async () => {
    const body = 'q'.repeat(MAX_STREAM_BUFFER_CHARS - 40)
    const first = `{"type":"progress","pad":"${body}`.slice(0, MAX_STREAM_BUFFER_CHARS)
    const rest = `{"type":"progress","pad":"${body}"}\n`.slice(first.length)
    const { response } = ndjsonAnswer([first, rest, result])
    await expect(readResponseBody(response)).resolves.toEqual({ verdict: 'long' })
  })

  it('reads the whole text when the answer has no readable stream', async () => {
    const onProgress = vi.fn()
    const text = line({ type: 'progress', phase: 'p' }) + result
    const response = fakeResponse({ contentType: 'application/x-ndjson', body: text })
    await expect(readResponseBody(response, { onProgress })).resolves.toEqual({ verdict: 'long' })
    expect(onProgress).toHaveBeenCalledTimes(1)
    const empty = fakeResponse({ contentType: 'application/x-ndjson', body: line({ type: 'progress' }) })
    await expect(readResponseBody(empty)).rejects.toThrow('连接中断，本次请求未完成，请重试')
  })

  it('keeps reading when a callback throws', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { response } = ndjsonAnswer([line({ type: 'progress' }), result])
    await expect(readResponseBody(response, { onProgress: () => { throw new Error('boom') } })).resolves.toEqual({ verdict: 'long' })
    vi.restoreAllMocks()
  })
})

describe('serviceRequest with streamed answers', () => {
  it('maps a malformed line of a 2xx stream to "服务器返回异常…"', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { response } = ndjsonAnswer(['{oops}\n'])
    hostFetch.mockResolvedValue(response)
    await expect(serviceRequest('/panjie/analyze', { method: 'POST', body: {} })).rejects.toThrow('服务器返回异常，请稍后重试')
    vi.restoreAllMocks()
  })

  it('stops reading a stream that stays open when the deadline passes', async () => {
    vi.useFakeTimers()
    const { response, state } = ndjsonAnswer([line({ type: 'progress' })], { hold: true })
    hostFetch.mockResolvedValue(response)
    const pending = serviceRequest('/panjie/analyze', { method: 'POST', body: {}, timeout: 1000 }).catch((e) => e)
    await vi.advanceTimersByTimeAsync(1000)
    expect((await pending).message).toBe('请求超时，请重试')
    expect(state.cancelled).toBe(true)
    vi.useRealTimers()
  })

  it('fails a 2xx stream without a result with "连接中断…" and no status', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { response } = ndjsonAnswer([line({ type: 'progress' })])
    hostFetch.mockResolvedValue(response)
    const error = await serviceRequest('/panjie/analyze', { method: 'POST', body: {} }).catch((e) => e)
    expect(error.message).toBe('连接中断，本次请求未完成，请重试')
    expect(error.status).toBeUndefined()
  })

  it('reads a non-2xx stream without a result as a status failure', async () => {
    const { response } = ndjsonAnswer([line({ type: 'progress' })], { status: 502 })
    hostFetch.mockResolvedValue(response)
    await expect(serviceRequest('/panjie/analyze', { method: 'POST', body: {} })).rejects.toMatchObject({ message: 'HTTP 502', status: 502 })
  })
})
