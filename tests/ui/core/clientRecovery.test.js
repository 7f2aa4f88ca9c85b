import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { jsonAnswer, line, ndjsonAnswer } from './clientFixtures.js'

vi.mock('../../../ui/core/hostFetch.js', () => ({ hostFetch: vi.fn() }))
vi.mock('../../../ui/core/host.js', () => ({ isDesktopHost: () => false, sessionVault: null }))

const { hostFetch } = await import('../../../ui/core/hostFetch.js')
const { recoverableRequest } = await import('../../../ui/core/recovery.js')
const { analysisRequest } = await import('../../../ui/core/serviceClient.js')
const { storeToken } = await import('../../../ui/core/sessionState.js')

const statusError = (status, message = `HTTP ${status}`) => Object.assign(new Error(message), { status })
const dropped = () => new Error('连接中断，本次请求未完成，请重试')

// A recovering request with a scripted poll, recording when each poll ran (ms since start).
function harness({ primary, answers, ...options }) {
  const start = Date.now()
  const pollTimes = []
  const script = [...answers]
  const poll = vi.fn(async () => {
    pollTimes.push(Date.now() - start)
    const next = script.length > 1 ? script.shift() : script[0]
    if (next instanceof Error) throw next
    return next
  })
  let pageListener = null
  const subscribe = vi.fn((listener) => {
    pageListener = listener
    return () => {
      pageListener = null
    }
  })
  const recovered = vi.fn()
  const outcome = recoverableRequest(primary, poll, { visible: () => true, subscribe, recovered, ...options })
  const settled = outcome.then((value) => ({ value }), (error) => ({ error }))
  return { poll, pollTimes, settled, recovered, firePageEvent: () => pageListener?.(), subscribe }
}

const failingPrimary = (error) => () => Promise.reject(error)
const hangingPrimary = () => new Promise(() => {})

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('recoverableRequest schedule', () => {
  it('polls at once after a dropped primary, every 2 s while pending, and resolves with the result', async () => {
    const run = harness({
      primary: failingPrimary(dropped()),
      answers: [{ state: 'pending' }, { state: 'pending' }, { state: 'pending' }, { state: 'completed', result: { id: 7 } }],
    })
    await vi.advanceTimersByTimeAsync(10_000)
    expect(await run.settled).toEqual({ value: { id: 7 } })
    expect(run.pollTimes).toEqual([0, 2000, 4000, 6000])
    expect(run.recovered).toHaveBeenCalledTimes(1)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('waits 4, 8 and then 15 s after failed polls, and never resets the count', async () => {
    const run = harness({
      primary: failingPrimary(dropped()),
      grace: Infinity,
      answers: [statusError(500), statusError(500), statusError(500), statusError(500), { state: 'pending' }, { state: 'completed', result: 'ok' }],
    })
    await vi.advanceTimersByTimeAsync(80_000)
    expect(run.pollTimes).toEqual([0, 4000, 12_000, 27_000, 42_000, 57_000])
    expect(await run.settled).toEqual({ value: 'ok' })
  })

  it('gives up with the primary\'s error when polls stop saying pending for 12 s', async () => {
    const primaryError = dropped()
    const run = harness({ primary: failingPrimary(primaryError), answers: [{ state: 'unknown' }] })
    await vi.advanceTimersByTimeAsync(11_999)
    expect(run.poll).toHaveBeenCalledTimes(6)
    await vi.advanceTimersByTimeAsync(1)
    expect(await run.settled).toEqual({ error: primaryError })
    expect(run.pollTimes.at(-1)).toBe(12_000)
  })

  it('keeps polling past the grace while the service says pending', async () => {
    const run = harness({
      primary: failingPrimary(dropped()),
      answers: [...Array(10).fill({ state: 'pending' }), { state: 'completed', result: 1 }],
    })
    await vi.advanceTimersByTimeAsync(20_000)
    expect(await run.settled).toEqual({ value: 1 })
    expect(run.poll).toHaveBeenCalledTimes(11)
  })

  it('rejects with the primary\'s error when the poll says failed', async () => {
    const primaryError = statusError(504, '网关超时')
    const run = harness({ primary: failingPrimary(primaryError), answers: [{ state: 'pending' }, { state: 'failed' }] })
    await vi.advanceTimersByTimeAsync(2000)
    expect(await run.settled).toEqual({ error: primaryError })
  })

  it.each([401, 403])('rejects with a %i poll error', async (status) => {
    const pollError = statusError(status)
    const run = harness({ primary: failingPrimary(dropped()), answers: [{ state: 'pending' }, pollError] })
    await vi.advanceTimersByTimeAsync(2000)
    expect(await run.settled).toEqual({ error: pollError })
  })

  it('rejects with the primary\'s error on a 404 after the primary failed', async () => {
    const primaryError = dropped()
    const run = harness({ primary: failingPrimary(primaryError), answers: [statusError(404)] })
    await vi.advanceTimersByTimeAsync(0)
    expect(await run.settled).toEqual({ error: primaryError })
  })

  it('counts a 404 before the primary failed as a failed poll and resolves with the primary', async () => {
    let finishPrimary
    const primary = () => new Promise((resolve) => { finishPrimary = resolve })
    const run = harness({ primary, answers: [statusError(404), { state: 'pending' }] })
    await vi.advanceTimersByTimeAsync(0)
    run.firePageEvent()
    await vi.advanceTimersByTimeAsync(4000)
    expect(run.pollTimes).toEqual([0, 4000])
    finishPrimary('primary answer')
    expect(await run.settled).toEqual({ value: 'primary answer' })
    expect(vi.getTimerCount()).toBe(0)
  })

  it.each([
    ['a 400', statusError(400, '参数错误')],
    ['a 401', statusError(401)],
  ])('raises %s from the primary at once without polling', async (_name, error) => {
    const run = harness({ primary: failingPrimary(error), answers: [{ state: 'pending' }] })
    await vi.advanceTimersByTimeAsync(0)
    expect(await run.settled).toEqual({ error })
    expect(run.poll).not.toHaveBeenCalled()
  })

  it('rejects with "Request context changed" when valid() turns false during a poll', async () => {
    let valid = true
    const run = harness({
      primary: failingPrimary(dropped()),
      valid: () => valid,
      answers: [{ state: 'pending' }],
    })
    await vi.advanceTimersByTimeAsync(0)
    valid = false
    await vi.advanceTimersByTimeAsync(2000)
    const { error } = await run.settled
    expect(error).toMatchObject({ name: 'AbortError', message: 'Request context changed' })
  })

  it('drops a primary answer that arrives after valid() turned false', async () => {
    let valid = true
    let finishPrimary
    const run = harness({ primary: () => new Promise((resolve) => { finishPrimary = resolve }), valid: () => valid, answers: [] })
    await vi.advanceTimersByTimeAsync(0)
    valid = false
    finishPrimary('late')
    const { error } = await run.settled
    expect(error.name).toBe('AbortError')
  })

  it('rejects with the caller\'s abort and leaves no timers or listeners', async () => {
    const controller = new AbortController()
    const run = harness({ primary: hangingPrimary, signal: controller.signal, answers: [{ state: 'pending' }] })
    controller.abort()
    expect((await run.settled).error).toMatchObject({ name: 'AbortError', message: 'Request context changed' })
    expect(vi.getTimerCount()).toBe(0)
    run.firePageEvent()
    expect(run.poll).not.toHaveBeenCalled()
  })

  it('ends with a TimeoutError "连接恢复超时…" at the overall limit without a primary error', async () => {
    const run = harness({ primary: hangingPrimary, timeout: 30_000, answers: [{ state: 'pending' }] })
    await vi.advanceTimersByTimeAsync(30_000)
    const { error } = await run.settled
    expect(error).toMatchObject({ name: 'TimeoutError', message: '连接恢复超时，可重试读取结果' })
    expect(run.pollTimes).toEqual([30_000])
  })

  it('does not poll while the page is hidden and polls at once when it shows again', async () => {
    let visible = false
    const run = harness({ primary: failingPrimary(dropped()), visible: () => visible, answers: [{ state: 'completed', result: 'r' }] })
    await vi.advanceTimersByTimeAsync(60_000)
    expect(run.poll).not.toHaveBeenCalled()
    visible = true
    run.firePageEvent()
    await vi.advanceTimersByTimeAsync(0)
    expect(await run.settled).toEqual({ value: 'r' })
  })
})

describe('analysisRequest', () => {
  const body = { symbol: 'BTCUSDT', request_id: 'req 1/2' }

  beforeEach(() => {
    hostFetch.mockReset()
    localStorage.clear()
    storeToken('tok')
  })

  it('recovers a dropped analyze stream by polling', async () => {
    hostFetch.mockImplementation(async (path) => {
      if (path === '/api/panjie/analyze') {
        return ndjsonAnswer([line({ type: 'progress', phase: 'loading' })], { fail: true }).response
      }
      return jsonAnswer(200, { state: 'completed', result: { summary: '流派结论', request_id: 'req 1/2' } })
    })
    const onProgress = vi.fn()
    const pending = analysisRequest('/panjie/analyze', { method: 'POST', auth: true, body, onProgress })
    await vi.advanceTimersByTimeAsync(0)
    expect(await pending).toEqual({ summary: '视角结论', request_id: 'req 1/2' })
    expect(hostFetch.mock.calls[1][0]).toBe('/api/panjie/requests/analyze/req%201%2F2')
    expect(hostFetch.mock.calls[1][1].headers.Authorization).toBe('Bearer tok')
    expect(onProgress).toHaveBeenCalledTimes(1)
  })

  it('cancels the still-running primary when a poll (here after going online) delivers the answer', async () => {
    let primary
    hostFetch.mockImplementation(async (path, init) => {
      if (path === '/api/panjie/analyze') {
        primary = { signal: init.signal, ...ndjsonAnswer([line({ type: 'progress' })], { hold: true }) }
        return primary.response
      }
      return jsonAnswer(200, { state: 'completed', result: { summary: 'done' } })
    })
    const pending = analysisRequest('/panjie/analyze', { method: 'POST', auth: true, body })
    await vi.advanceTimersByTimeAsync(0)
    expect(window.__ombrixPendingMutations).toBe(1)
    window.dispatchEvent(new Event('online'))
    expect(await pending).toEqual({ summary: 'done' })
    await vi.advanceTimersByTimeAsync(0)
    expect(primary.signal.aborted).toBe(true)
    expect(primary.state.cancelled).toBe(true)
    expect(window.__ombrixPendingMutations).toBe(0)
  })

  it('recovers a 502 from /panjie/ask and raises a 400 at once', async () => {
    hostFetch.mockImplementation(async (path) =>
      path === '/api/panjie/ask' ? jsonAnswer(502, {}) : jsonAnswer(200, { state: 'completed', result: { answer: 'A' } }))
    const recovered = analysisRequest('/panjie/ask', { method: 'POST', body })
    await vi.advanceTimersByTimeAsync(0)
    expect(await recovered).toEqual({ answer: 'A' })

    hostFetch.mockReset()
    hostFetch.mockResolvedValue(jsonAnswer(400, { detail: '问题过长' }))
    await expect(analysisRequest('/panjie/ask', { method: 'POST', body })).rejects.toMatchObject({ status: 400, message: '问题过长' })
    expect(hostFetch).toHaveBeenCalledTimes(1)
  })

  it('is a plain request without a request_id or for other paths', async () => {
    hostFetch.mockResolvedValue(jsonAnswer(502, {}))
    await expect(analysisRequest('/panjie/analyze', { method: 'POST', body: { symbol: 'X' } })).rejects.toMatchObject({ status: 502 })
    await expect(analysisRequest('/panjie/history', { body })).rejects.toMatchObject({ status: 502 })
    expect(hostFetch).toHaveBeenCalledTimes(2)
  })

  it('drops the recovered answer when the session changed meanwhile', async () => {
    hostFetch.mockImplementation(async (path) => {
      if (path === '/api/panjie/analyze') throw new TypeError('network down')
      storeToken(null)
      return jsonAnswer(200, { state: 'completed', result: { summary: 'x' } })
    })
    const pending = analysisRequest('/panjie/analyze', { method: 'POST', auth: true, body }).catch((e) => e)
    await vi.advanceTimersByTimeAsync(0)
    expect(await pending).toMatchObject({ name: 'AbortError', message: 'Request context changed' })
  })
})
