// View keys, owner keys, answer checks, progress pacing, the last-analysis memory and the analysis
// runner's stale-result rules and minimum display time (fake timers).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { initialSchool, initialTimeframes, mergeSchoolList, ownerKey, viewKey } from '../../../ui/analysis/requests/views.js'
import { phaseLabel, progressLabel, raiseStep } from '../../../ui/analysis/requests/progress.js'
import { answerReferencePrice, initialSide, periodSelectionText, resolvedTimeframe, formatAnalysisTime } from '../../../ui/analysis/requests/answerRules.js'
import { createAnalysisMemory } from '../../../ui/analysis/requests/lastAnalysisMemory.js'
import { createAnalysisRunner } from '../../../ui/analysis/requests/analysisRunner.js'

const token = (payload) => `h.${Buffer.from(JSON.stringify(payload)).toString('base64url')}.s`

describe('view keys and owner keys', () => {
  it.each([
    [{ symbol: 'BTCUSDT', timeframe: '1h', school: 'ICT/SMC' }, 'BTCUSDT:joint:ICT/SMC'],
    [{ symbol: 'BTCUSDT', timeframe: '15m', school: '裸K' }, 'BTCUSDT:joint:裸K'],
    [{ symbol: 'ETHUSDT', timeframe: '4h', school: '缠论' }, 'ETHUSDT:4h:缠论'],
    [{ symbol: 'ETHUSDT', timeframe: '1d', school: '江恩' }, 'ETHUSDT:1d:江恩'],
  ])('%j → %s', (view, key) => expect(viewKey(view)).toBe(key))

  it.each([
    ['uid in the token', token({ uid: 'u-7' }), 'a@b.c', `u-7:${token({ uid: 'u-7' })}`],
    ['numeric uid', token({ uid: 42 }), 'a@b.c', `42:${token({ uid: 42 })}`],
    ['no uid: the e-mail', token({ sub: 1 }), 'a@b.c', `a@b.c:${token({ sub: 1 })}`],
    ['opaque token', 'opaque', 'a@b.c', 'a@b.c:opaque'],
    ['broken base64', 'x.%%%.y', '', 'anonymous:x.%%%.y'],
    ['signed out', null, '', 'anonymous:'],
  ])('%s', (_, value, email, expected) => expect(ownerKey(value, email)).toBe(expected))

  it('picks the initial school and timeframes', () => {
    expect(initialSchool('缠论', '江恩')).toBe('缠论')
    expect(initialSchool('nope', '江恩')).toBe('江恩')
    expect(initialSchool(undefined, '__proto__')).toBe('ICT/SMC')
    expect(initialTimeframes({ timeframe: '5m', analysisTimeframe: '4h' })).toEqual({ chart: '5m', analysis: '4h' })
    expect(initialTimeframes({ timeframe: '1d' })).toEqual({ chart: '1d', analysis: '1d' })
    expect(initialTimeframes({ timeframe: 'x' })).toEqual({ chart: '15m', analysis: '15m' })
    expect(initialTimeframes({ timeframe: '2h' })).toEqual({ chart: '2h', analysis: '1h' })
  })

  it('keeps the known schools of the service list in its order', () => {
    expect(mergeSchoolList([{ name: '江恩', available: false }, { name: 'x' }, { name: 'ICT/SMC' }, { name: '江恩' }])).toEqual([
      { name: '江恩', available: false },
      { name: 'ICT/SMC', available: true },
    ])
    expect(mergeSchoolList([])).toBeNull()
    expect(mergeSchoolList(null)).toBeNull()
  })
})

describe('answer rules', () => {
  const request = { symbol: 'ETHUSDT', timeframe: '1h', school: '缠论' }
  it.each([
    [{ packet: { timeframe: '4h' } }, '4h'],
    [{ packet: {} }, '1h'],
    [{ packet: { timeframe: '1h', symbol: 'ETHUSDT', school: '缠论' } }, '1h'],
  ])('resolves %j to %s', (answer, tf) => expect(resolvedTimeframe(answer, request)).toBe(tf))

  it.each([
    [{ packet: { timeframe: '5m' } }],
    [{ packet: { symbol: 'BTCUSDT' } }],
    [{ packet: { school: '江恩' } }],
  ])('rejects %j as not matching the view', (answer) => {
    expect(() => resolvedTimeframe(answer, request)).toThrow('报告与当前盘面不一致，请重试')
  })

  it('serves the requested timeframe for a joint multi-timeframe answer', () => {
    const joint = { symbol: 'BTCUSDT', timeframe: '15m', school: 'ICT/SMC' }
    expect(resolvedTimeframe({ packet: { timeframe: '4h', analysis_scope: 'multi_timeframe' } }, joint)).toBe('15m')
  })

  it('reads the reference price, the initial side and the period-selection text', () => {
    expect(answerReferencePrice({ execution_price: 0, reference_price: '12.5' }, 3)).toBe(12.5)
    expect(answerReferencePrice({ execution_price: -1, reference_price: 'x' }, 3)).toBe(3)
    expect(answerReferencePrice({}, '')).toBeNull()
    expect(initialSide({ current_plan: { preferred_side: 'short' } })).toBe('short')
    expect(initialSide({ plans: { long: { direction: 'NO_TRADE' } } })).toBe('short')
    expect(initialSide({ plans: { long: { direction: 'NO_TRADE', source_structure_id: 's' } } })).toBe('long')
    expect(initialSide({ plans: { long: { direction: '做多' } } })).toBe('long')
    expect(periodSelectionText({ period_selection: { reason: 'r', changed: true, requested: '1h', resolved: '1d' } })).toBe(
      '1小时暂无合适结构，已采用日线解盘',
    )
    expect(periodSelectionText({ period_selection: { reason: 'r', changed: false } })).toBe('已检查其他周期，暂未找到合适结构')
    expect(periodSelectionText({})).toBe('')
    expect(formatAnalysisTime('not a date')).toBe('')
    expect(formatAnalysisTime(new Date(2026, 2, 7, 9, 5).toISOString())).toBe('2026/3/7 09:05')
  })
})

describe('progress', () => {
  it('labels phases, including a period check and unknown phases', () => {
    expect(phaseLabel({ phase: 'checking_period', timeframe: '4h' })).toBe('检查4小时结构')
    expect(phaseLabel({ phase: 'checking_period', timeframe: '5m' })).toBe('正在检查相邻周期')
    expect(phaseLabel({ phase: 'answering_question' })).toBe('AI 正在解答')
    expect(phaseLabel({ phase: 'mystery' })).toBe('正在处理')
  })

  it('raises the step and never lowers it', () => {
    expect(raiseStep(0, 'reviewing_ai')).toBe(2)
    expect(raiseStep(2, 'computing_structure')).toBe(2)
    expect(raiseStep(1, 'mystery')).toBe(1)
    expect(raiseStep(1, 'answering_question')).toBe(1)
  })

  it.each([
    ['ICT/SMC', 3, 0, '正在读取行情'],
    ['ICT/SMC', 3, 1499, '正在读取行情'],
    ['ICT/SMC', 3, 1500, '正在分析结构'],
    ['ICT/SMC', 1, 9000, '正在分析结构'],
    ['缠论', 3, 3999, '正在分析结构'],
    ['缠论', 3, 4000, '正在核对结果'],
    ['缠论', 3, 60000, '正在整理报告'],
  ])('%s step %i after %i ms shows %s', (school, step, elapsed, label) => {
    expect(progressLabel({ school, step, startedAt: 1000 }, 1000 + elapsed)).toBe(label)
  })
})

describe('last-analysis memory', () => {
  const at = (ms) => new Date(ms).toISOString()
  it('keeps 20 views per owner, newest last, and restores only fresh records', () => {
    const memory = createAnalysisMemory()
    const now = Date.UTC(2026, 0, 1, 12)
    for (let i = 0; i < 22; i += 1) memory.store('o', `k${i}`, { analysis: {}, packet: {}, analyzed_at: at(now - 1000) })
    expect(memory.recordsFor('o').size).toBe(20)
    expect(memory.restore('o', 'k0', now)).toBeNull()
    expect(memory.restore('o', 'k21', now)).not.toBeNull()
    expect(memory.restore('other', 'k21', now)).toBeNull()
    memory.store('o', 'old', { analysis: {}, packet: {}, analyzed_at: at(now - 14_400_001) })
    memory.store('o', 'edge', { analysis: {}, packet: {}, analyzed_at: at(now - 14_400_000) })
    memory.store('o', 'future', { analysis: {}, packet: {}, analyzed_at: at(now + 1000) })
    memory.store('o', 'incomplete', { analysis: {}, analyzed_at: at(now) })
    expect(memory.restore('o', 'old', now)).toBeNull()
    expect(memory.restore('o', 'edge', now)).not.toBeNull()
    expect(memory.restore('o', 'future', now)).toBeNull()
    expect(memory.restore('o', 'incomplete', now)).toBeNull()
  })
})

describe('analysis runner', () => {
  let owner
  let alive
  let currentKey
  let calls
  let runner

  function deferred() {
    let resolve
    let reject
    const promise = new Promise((a, b) => ((resolve = a), (reject = b)))
    return { promise, resolve, reject }
  }

  beforeEach(() => {
    vi.useFakeTimers()
    vi.setSystemTime(Date.UTC(2026, 0, 1))
    owner = 'o:t'
    alive = true
    calls = []
    let ids = 0
    runner = createAnalysisRunner({
      request: (body, options) => {
        const call = { body, options, ...deferred() }
        calls.push(call)
        return call.promise
      },
      owner: () => owner,
      alive: () => alive,
      wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      newId: () => `id-${++ids}`,
    })
  })
  afterEach(() => vi.useRealTimers())

  function hooks(overrides = {}) {
    const seen = { applied: [], elsewhere: [], failed: [], remembered: [], histories: 0 }
    return {
      seen,
      hooks: {
        currentKey: () => currentKey,
        reloadHistory: () => (seen.histories += 1),
        remember: (key) => seen.remembered.push(key),
        apply: (answer, resolved) => seen.applied.push([answer, resolved]),
        elsewhere: (answer) => seen.elsewhere.push(answer),
        failed: (message) => seen.failed.push(message),
        ...overrides,
      },
    }
  }

  const view = { symbol: 'ETHUSDT', timeframe: '4h', school: '缠论' }
  const answer = { packet: { symbol: 'ETHUSDT', school: '缠论', timeframe: '4h' }, analysis: {}, history_id: 'h1' }

  it('applies a fast answer only after the minimum display time and sends one request per view', async () => {
    currentKey = 'ETHUSDT:4h:缠论'
    const { seen, hooks: h } = hooks()
    const done = runner.start(view, h)
    expect(await runner.start(view, h)).toBe(false)
    expect(calls).toHaveLength(1)
    expect(calls[0].body).toMatchObject({ symbol: 'ETHUSDT', force: false, progress: true, auto_timeframe: true, request_id: 'id-1' })
    calls[0].options.onProgress({ phase: 'reviewing_ai' })
    expect(runner.running[0].step).toBe(2)
    vi.advanceTimersByTime(1000)
    calls[0].resolve(answer)
    await vi.advanceTimersByTimeAsync(6900)
    expect(seen.applied).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(200)
    expect(await done).toBe(true)
    expect(seen.applied[0][1]).toBe('4h')
    expect(seen.histories).toBe(1)
    expect(runner.running).toHaveLength(0)
  })

  it('ICT/SMC waits 6 s', async () => {
    currentKey = 'BTCUSDT:joint:ICT/SMC'
    const { seen, hooks: h } = hooks()
    runner.start({ symbol: 'BTCUSDT', timeframe: '1h', school: 'ICT/SMC' }, h)
    calls[0].resolve({ packet: { timeframe: '1h' } })
    await vi.advanceTimersByTimeAsync(5990)
    expect(seen.applied).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(20)
    expect(seen.applied).toHaveLength(1)
  })

  it('an answer for a view the user left becomes the completed-elsewhere notice', async () => {
    currentKey = 'ETHUSDT:4h:缠论'
    const { seen, hooks: h } = hooks()
    const done = runner.start(view, h)
    currentKey = 'ETHUSDT:1h:缠论'
    calls[0].resolve(answer)
    await vi.advanceTimersByTimeAsync(8000)
    await done
    expect(seen.applied).toHaveLength(0)
    expect(seen.elsewhere).toHaveLength(1)
    expect(seen.remembered).toEqual(['ETHUSDT:4h:缠论'])
  })

  it('drops the answer silently when the owner changed or the screen was destroyed', async () => {
    currentKey = 'ETHUSDT:4h:缠论'
    for (const change of [() => (owner = 'other:t'), () => (alive = false)]) {
      const { seen, hooks: h } = hooks()
      const done = runner.start(view, h)
      change()
      calls.at(-1).resolve(answer)
      await vi.advanceTimersByTimeAsync(8000)
      expect(await done).toBe(false)
      expect(seen.applied.length + seen.elsewhere.length + seen.failed.length + seen.remembered.length).toBe(0)
      owner = 'o:t'
      alive = true
    }
  })

  it('a mismatching answer fails with the mismatch message; a failure for another view is silent', async () => {
    currentKey = 'ETHUSDT:4h:缠论'
    const { seen, hooks: h } = hooks()
    const done = runner.start(view, h)
    calls[0].resolve({ packet: { timeframe: '5m' } })
    await vi.advanceTimersByTimeAsync(8000)
    await done
    expect(seen.failed).toEqual(['报告与当前盘面不一致，请重试'])

    const other = hooks()
    const second = runner.start(view, other.hooks)
    currentKey = 'BTCUSDT:joint:ICT/SMC'
    calls[1].reject(Object.assign(new Error('请求超时，请重试'), { status: undefined }))
    await second
    expect(other.seen.failed).toEqual([])
  })

  it('a retry after a failure sends the same request id; a success forgets it', async () => {
    currentKey = 'ETHUSDT:4h:缠论'
    const { seen, hooks: h } = hooks()
    let done = runner.start(view, h)
    calls[0].reject(new Error('请求超时，请重试'))
    await done
    expect(seen.failed).toEqual(['请求超时，请重试'])
    done = runner.start(view, h)
    expect(calls[1].body.request_id).toBe(calls[0].body.request_id)
    calls[1].resolve(answer)
    await vi.advanceTimersByTimeAsync(8000)
    await done
    runner.start(view, h)
    expect(calls[2].body.request_id).not.toBe(calls[0].body.request_id)
  })

  it('a service that resolves 1h to 4h is applied with the resolved timeframe', async () => {
    currentKey = 'ETHUSDT:1h:缠论'
    const { seen, hooks: h } = hooks()
    const done = runner.start({ ...view, timeframe: '1h' }, h)
    calls[0].resolve(answer)
    await vi.advanceTimersByTimeAsync(8000)
    await done
    expect(seen.applied[0][1]).toBe('4h')
    expect(seen.remembered).toEqual(['ETHUSDT:4h:缠论'])
  })
})
