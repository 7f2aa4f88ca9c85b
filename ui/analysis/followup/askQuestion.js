// Sending one follow-up question: the retry of a failed answer, the request id, streamed deltas, the
// final answer or a failed message with the 429 countdown, and the hand-off to the answered-elsewhere
// notice when the thread is no longer on screen.
import { phaseLabel } from '../requests/progress.js'

export const ASK_FAILED = '暂时无法完成追问，请重试'
export const ASK_NOT_PREPARED = '暂时无法准备回复'

// ctx: { owner, store, thread, current: {symbol, history_id, school}, request(body, callbacks), newId(),
//        now(), stillCurrent(), onScreen(), saveMessages(messages), scroll(force), answeredElsewhere(),
//        toast(text) }
export async function askQuestion(ctx, failedMessage = null) {
  const { thread, current } = ctx
  let retried = failedMessage
  const last = thread.messages.at(-1)
  const draft = thread.draft.trim()
  if (!retried && last?.failed && last.question === draft && last.history_id === current.history_id) retried = last
  const question = retried ? retried.question : draft
  if (!question || thread.pending || thread.retryAt > ctx.now() || !current.history_id) return false
  if (retried && (retried.symbol !== current.symbol || retried.history_id !== current.history_id || retried.school !== current.school)) {
    return false
  }
  const requestId = retried?.request_id || ctx.newId()
  Object.assign(thread, { pending: true, started: ctx.now(), progress: '正在准备回复', requestId })
  ctx.store.begin()
  if (retried) {
    const at = thread.messages.indexOf(retried)
    if (at >= 0) thread.messages.splice(at, 1)
  } else {
    thread.messages.push({ role: 'user', text: question, request_id: requestId })
  }
  if (thread.draft === question || thread.draft.trim() === question) thread.draft = ''
  ctx.saveMessages(thread.messages)
  ctx.scroll(true)

  const isCurrent = () => ctx.stillCurrent() && thread.requestId === requestId
  let streamed = null
  let sent = false
  try {
    sent = true
    const result = await ctx.request(
      { symbol: current.symbol, question, history_id: current.history_id, request_id: requestId, school: current.school, progress: true },
      {
        onProgress: (event) => {
          if (isCurrent()) thread.progress = phaseLabel(event)
        },
        onDelta: ({ text, replace }) => {
          if (!isCurrent() || typeof text !== 'string') return
          if (!streamed) {
            thread.messages.push({ role: 'ai', text: '', streaming: true, request_id: requestId })
            streamed = thread.messages.at(-1)
          }
          streamed.text = replace === false ? streamed.text + text : text
          if (ctx.onScreen()) ctx.scroll(false)
        },
      },
    )
    if (!isCurrent()) return false
    const answer = typeof result?.answer === 'string' ? result.answer : ''
    if (streamed) {
      streamed.text = answer
      streamed.streaming = false
    } else {
      thread.messages.push({ role: 'ai', text: answer, request_id: requestId })
    }
    ctx.saveMessages(thread.messages)
    if (ctx.onScreen()) ctx.scroll(false)
    else ctx.answeredElsewhere()
    return true
  } catch (error) {
    if (!isCurrent()) return false
    if (streamed) {
      const at = thread.messages.indexOf(streamed)
      if (at >= 0) thread.messages.splice(at, 1)
    }
    thread.retryAt = error?.status === 429 ? ctx.now() + Math.max(1, Number(error.retryAfter) || 60) * 1000 : 0
    if (sent) {
      thread.messages.push({
        role: 'ai', text: error?.message || ASK_FAILED, failed: true, question, request_id: requestId,
        symbol: current.symbol, history_id: current.history_id, school: current.school,
      })
      ctx.saveMessages(thread.messages)
    } else {
      ctx.toast(error?.message || ASK_NOT_PREPARED)
    }
    if (!thread.draft.trim()) thread.draft = question
    return false
  } finally {
    thread.pending = false
    ctx.store.end()
  }
}
