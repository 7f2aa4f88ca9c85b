// Follow-up threads per (owner key, thread key): messages, draft, pending question, progress and the
// 429 countdown. At most 32 threads; pending threads and threads with a draft are never dropped.
import { reactive } from 'vue'

export const THREAD_LIMIT = 32
export const QUICK_QUESTIONS = Object.freeze(['现在怎么做？', '多空条件怎么确认？', '什么情况下当前判断会失效？', '为什么现在建议观望？'])

export function threadKey(historyId, currentViewKey) {
  return historyId ? String(historyId) : `draft:${currentViewKey}`
}

function newThread(owner, key) {
  return { owner, key, messages: [], draft: '', pending: false, started: 0, progress: '', retryAt: 0, requestId: '' }
}

export function createThreadStore() {
  const threads = reactive(new Map())
  let inFlight = 0
  const counter = reactive({ inFlight: 0 })

  const id = (owner, key) => `${owner}\n${key}`

  function evict(keep) {
    for (const [name, thread] of threads) {
      if (threads.size <= THREAD_LIMIT) return
      if (name === keep || thread.pending || thread.draft.trim() !== '') continue
      threads.delete(name)
    }
  }

  return {
    counter,
    get(owner, key) {
      return threads.get(id(owner, key)) ?? null
    },
    ensure(owner, key, messages = null) {
      const name = id(owner, key)
      if (!threads.has(name)) {
        threads.set(name, newThread(owner, key))
        evict(name)
      }
      const thread = threads.get(name)
      if (messages && thread.messages.length === 0) thread.messages.push(...messages)
      return thread
    },
    size: () => threads.size,
    hasDraft(owner) {
      for (const thread of threads.values()) if (thread.owner === owner && thread.draft.trim() !== '') return true
      return false
    },
    anyPending(owner) {
      for (const thread of threads.values()) if (thread.owner === owner && thread.pending) return true
      return false
    },
    begin() {
      inFlight += 1
      counter.inFlight = inFlight
    },
    end() {
      inFlight = Math.max(0, inFlight - 1)
      counter.inFlight = inFlight
    },
    clear() {
      threads.clear()
      inFlight = 0
      counter.inFlight = 0
    },
  }
}
