// Analyses in flight: one per view key at most, each with its request id, progress step and minimum
// display time; an answer is applied only while it is still the latest for its view, the owner is
// unchanged and the screen is alive. Nothing here can cancel an analysis: the service finishes and
// stores it, and a late answer ends as the completed-elsewhere notice.
import { reactive } from 'vue'
import { viewKey } from './views.js'
import { minimumDisplayMs, raiseStep } from './progress.js'
import { resolvedTimeframe } from './answerRules.js'

export const ANALYSIS_FAILED = '解盘暂时无法完成，请重试'

export function createAnalysisRunner({ request, owner, alive, now = () => Date.now(), wait, newId = () => crypto.randomUUID() }) {
  let sequence = 0
  const latest = new Map()
  const requestIds = new Map()
  const running = reactive([])

  const busy = (key) => running.some((entry) => entry.key === key)
  const isLatest = (key, seq) => latest.get(key) === seq

  // hooks: currentKey(), reloadHistory(), remember(key, answer, resolved), apply(answer, resolved),
  // elsewhere(answer, view, resolved), failed(message)
  async function start(view, hooks) {
    const key = viewKey(view)
    if (busy(key)) return false
    const seq = ++sequence
    const startOwner = owner()
    const idKey = `${startOwner}\n${key}\nfalse`
    if (!requestIds.has(idKey)) requestIds.set(idKey, newId())
    const requestId = requestIds.get(idKey)
    latest.set(key, seq)
    running.push({ key, seq, symbol: view.symbol, timeframe: view.timeframe, school: view.school, startedAt: now(), step: 0 })
    const entry = running.at(-1)
    const stillOurs = () => alive() && owner() === startOwner
    try {
      const answer = await request(
        { symbol: view.symbol, force: false, school: view.school, timeframe: view.timeframe, progress: true, auto_timeframe: true, request_id: requestId },
        { onProgress: (event) => (entry.step = raiseStep(entry.step, event?.phase)) },
      )
      if (!stillOurs()) return false
      requestIds.delete(idKey)
      entry.step = 3
      const remaining = entry.startedAt + minimumDisplayMs(view.school) - now()
      if (remaining > 0) await wait(remaining)
      if (!stillOurs()) return false
      hooks.reloadHistory?.()
      if (!isLatest(key, seq)) return false
      const resolved = resolvedTimeframe(answer, view)
      const resolvedKey = viewKey({ ...view, timeframe: resolved })
      if ((latest.get(resolvedKey) ?? 0) > seq) return false
      hooks.remember?.(resolvedKey, answer, resolved)
      if (hooks.currentKey() !== key) {
        hooks.elsewhere?.(answer, view, resolved)
        return true
      }
      hooks.apply(answer, resolved)
      return true
    } catch (error) {
      if (stillOurs() && hooks.currentKey() === key && isLatest(key, seq)) {
        hooks.failed?.(error?.message || ANALYSIS_FAILED)
      }
      return false
    } finally {
      const at = running.indexOf(entry)
      if (at >= 0) running.splice(at, 1)
    }
  }

  return {
    running,
    busy,
    start,
    // Destruction and sign-out: every answer still on its way becomes void.
    invalidate() {
      for (const key of latest.keys()) latest.set(key, -1)
    },
  }
}
