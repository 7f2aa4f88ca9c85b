// Rotation and selection of the home broadcast: where the featured item goes when the list is rebuilt,
// and a 1-second tick that advances every 12 s unless paused.
const ROTATE_MS = 12_000

// Keeps the featured item when it is still listed (at its new index), else index 0; remembers the first
// new item as the pending jump when a featured item existed; forgets a pending jump that left the list.
export function rebuildSelection(previous, next, index, pendingJump) {
  const featured = previous[index] ?? null
  const at = featured ? next.findIndex((item) => item.id === featured.id) : -1
  let jump = pendingJump
  if (featured) {
    const known = new Set(previous.map((item) => item.id))
    const fresh = next.find((item) => !known.has(item.id))
    if (fresh) jump = fresh.id
  }
  if (jump && !next.some((item) => item.id === jump)) jump = null
  return { index: at >= 0 ? at : 0, pendingJump: jump }
}

export function createRotation({ canRotate, advance, now }) {
  let lastRotation = now()
  let pauseUntil = 0
  return {
    tick() {
      const at = now()
      if (!canRotate() || at < pauseUntil || at - lastRotation < ROTATE_MS) return false
      lastRotation = at
      advance()
      return true
    },
    pause(until) {
      pauseUntil = Math.max(pauseUntil, until)
    },
  }
}
