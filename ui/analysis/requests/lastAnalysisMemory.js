// The in-memory last-analysis memory: per owner key, the last answers by view key (newest last, 20 at
// most), restored only when at most four hours old and not in the future.

export const MEMORY_LIMIT = 20
export const MEMORY_MAX_AGE_MS = 14_400_000

export function createAnalysisMemory() {
  const owners = new Map()

  function views(owner) {
    if (!owners.has(owner)) owners.set(owner, new Map())
    return owners.get(owner)
  }

  return {
    store(owner, key, record) {
      if (!record?.analysis || !record?.packet) return
      const table = views(owner)
      table.delete(key)
      table.set(key, {
        analysis: record.analysis,
        packet: record.packet,
        school: record.school,
        analyzed_at: record.analyzed_at,
        history_id: record.history_id,
        msgs: Array.isArray(record.msgs) ? record.msgs.slice() : [],
      })
      while (table.size > MEMORY_LIMIT) table.delete(table.keys().next().value)
    },
    restore(owner, key, now = Date.now()) {
      const record = owners.get(owner)?.get(key)
      if (!record) return null
      const at = new Date(record.analyzed_at).getTime()
      if (!Number.isFinite(at) || at > now || now - at > MEMORY_MAX_AGE_MS) return null
      return record
    },
    // The thread's messages, copied into the view's record when it shows the same analysis.
    saveMessages(owner, key, historyId, messages) {
      const record = owners.get(owner)?.get(key)
      if (record && record.history_id === historyId) record.msgs = messages.slice()
    },
    recordsFor(owner) {
      return owners.get(owner) ?? new Map()
    },
    clear() {
      owners.clear()
    },
  }
}
