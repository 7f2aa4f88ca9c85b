// The data-health page's clock: its poll period and the extra age of the records it shows, which is the
// time since the last successful read (0 before the first one).
export const HEALTH_POLL_MS = 15_000

export function healthAgeMs(lastSuccessAt, now) {
  if (!lastSuccessAt || !Number.isFinite(lastSuccessAt) || !Number.isFinite(now)) return 0
  return Math.max(0, now - lastSuccessAt)
}
