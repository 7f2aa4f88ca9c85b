// Follow-up threads: the store's eviction rule and one question's stream handling, failure, retry and
// 429 countdown.
import { describe, expect, it } from 'vitest'
import { reactive } from 'vue'
import { createThreadStore, threadKey } from '../../../ui/analysis/followup/threads.js'
import { askQuestion } from '../../../ui/analysis/followup/askQuestion.js'

describe('thread store', () => {
  it('keys threads by history id, or by the view key as a draft', () => {
    expect(threadKey('h-1', 'BTCUSDT:joint:ICT/SMC')).toBe('h-1')
    expect(threadKey('', 'BTCUSDT:joint:ICT/SMC')).toBe('draft:BTCUSDT:joint:ICT/SMC')
  })

  it('holds 32 threads, never dropping pending ones or ones with a draft', () => {
    const store = createThreadStore()
    store.ensure('o', 't0').pending = true
    store.ensure('o', 't1').draft = 'unsent'
    for (let i = 2; i < 40; i += 1) store.ensure('o', `t${i}`)
    expect(store.size()).toBe(32)
    expect(store.get('o', 't0')).not.toBeNull()
    expect(store.get('o', 't1')).not.toBeNull()
    expect(store.get('o', 't2')).toBeNull()
    expect(store.get('o', 't39')).not.toBeNull()
    expect(store.hasDraft('o')).toBe(true)
    expect(store.hasDraft('other')).toBe(false)
  })
})

function setup({ request, now = () => 1_000_000, onScreen = true } = {}) {
  const store = createThreadStore()
  const thread = store.ensure('o', 'h-1')
  const events = { saved: [], scrolls: [], elsewhere: 0, toasts: [], sent: [] }
  let ids = 0
  let current = true
  const ctx = {
    store,
    thread,
    current: { symbol: 'BTCUSDT', history_id: 'h-1', school: 'ICT/SMC' },
    request: (body, callbacks) => {
      events.sent.push(body)
      return request(body, callbacks)
    },
    newId: () => `q-${++ids}`,
    now,
    stillCurrent: () => current,
    onScreen: () => onScreen,
    saveMessages: (messages) => events.saved.push(messages.map((m) => ({ ...m }))),
    scroll: (force) => events.scrolls.push(force),
    answeredElsewhere: () => (events.elsewhere += 1),
    toast: (text) => events.toasts.push(text),
  }
  return { store, thread, ctx, events, leave: () => (current = false) }
}

describe('asking a question', () => {
  it('streams deltas into one answer message that the final answer replaces', async () => {
    const seenDuringStream = []
    const { thread, ctx, events, store } = setup({
      request: async (body, { onProgress, onDelta }) => {
        onProgress({ phase: 'answering_question' })
        seenDuringStream.push(thread.progress, store.counter.inFlight, thread.pending)
        onDelta({ text: '第一', replace: true })
        onDelta({ text: '段', replace: false })
        seenDuringStream.push(thread.messages.at(-1).text, thread.messages.at(-1).streaming)
        onDelta({ text: '第一段完整', replace: true })
        return { answer: '第一段完整。' }
      },
    })
    thread.draft = '  现在怎么做？ '
    expect(await askQuestion(ctx)).toBe(true)
    expect(seenDuringStream).toEqual(['AI 正在解答', 1, true, '第一段', true])
    expect(thread.messages).toEqual([
      { role: 'user', text: '现在怎么做？', request_id: 'q-1' },
      { role: 'ai', text: '第一段完整。', streaming: false, request_id: 'q-1' },
    ])
    expect(thread.draft).toBe('')
    expect(thread.pending).toBe(false)
    expect(store.counter.inFlight).toBe(0)
    expect(events.sent[0]).toEqual({ symbol: 'BTCUSDT', question: '现在怎么做？', history_id: 'h-1', request_id: 'q-1', school: 'ICT/SMC', progress: true })
    expect(events.scrolls[0]).toBe(true)
  })

  it('refuses a second question while one is pending', async () => {
    let release
    const { thread, ctx, events } = setup({ request: () => new Promise((resolve) => (release = resolve)) })
    thread.draft = '一'
    const first = askQuestion(ctx)
    thread.draft = '二'
    expect(await askQuestion(ctx)).toBe(false)
    expect(events.sent).toHaveLength(1)
    release({ answer: 'ok' })
    await first
    expect(thread.draft).toBe('二')
  })

  it('a half-streamed failure leaves the question and a failed message; retry reuses the request id', async () => {
    let attempt = 0
    const { thread, ctx, events } = setup({
      request: async (body, { onDelta }) => {
        attempt += 1
        if (attempt === 1) {
          onDelta({ text: '一半', replace: true })
          throw Object.assign(new Error('连接中断'), { status: undefined })
        }
        return { answer: '完整回答' }
      },
    })
    thread.draft = '为什么？'
    await askQuestion(ctx)
    expect(thread.messages.map((m) => [m.role, m.text, Boolean(m.failed)])).toEqual([
      ['user', '为什么？', false],
      ['ai', '连接中断', true],
    ])
    expect(thread.draft).toBe('为什么？')
    expect(thread.retryAt).toBe(0)
    await askQuestion(ctx, thread.messages[1])
    expect(events.sent[1].request_id).toBe(events.sent[0].request_id)
    expect(thread.messages.map((m) => m.text)).toEqual(['为什么？', '完整回答'])
  })

  it('a 429 starts the countdown from retry-after', async () => {
    const { thread, ctx } = setup({
      request: async () => {
        throw Object.assign(new Error('请求过于频繁'), { status: 429, retryAfter: 30 })
      },
    })
    thread.draft = '问'
    await askQuestion(ctx)
    expect(thread.retryAt).toBe(1_000_000 + 30_000)
    thread.draft = '再问'
    expect(await askQuestion(ctx)).toBe(false)
  })

  it('an answer that lands while the thread is off screen is queued for the notice', async () => {
    const { thread, ctx, events } = setup({ request: async () => ({ answer: 'a' }), onScreen: false })
    thread.draft = '问'
    await askQuestion(ctx)
    expect(events.elsewhere).toBe(1)
  })

  it('drops the answer when the owner changed meanwhile', async () => {
    let changeOwner
    const { thread, ctx, events, leave } = setup({
      request: async () => {
        changeOwner()
        return { answer: 'late' }
      },
    })
    changeOwner = leave
    thread.draft = '问'
    expect(await askQuestion(ctx)).toBe(false)
    expect(thread.messages.map((m) => m.role)).toEqual(['user'])
    expect(events.elsewhere).toBe(0)
  })

  it('sends nothing without a history id or with an empty question', async () => {
    const { thread, ctx, events } = setup({ request: async () => ({ answer: 'a' }) })
    thread.draft = '   '
    expect(await askQuestion(ctx)).toBe(false)
    thread.draft = '问'
    ctx.current = reactive({ ...ctx.current, history_id: '' })
    expect(await askQuestion(ctx)).toBe(false)
    expect(events.sent).toHaveLength(0)
  })
})
