// Runs work when the page is idle: an idle callback with a deadline, or a short timer where
// idle callbacks do not exist.

const FALLBACK_DELAY_MS = 50

export function whenIdle(work, timeout) {
  const scope = globalThis
  if (typeof scope.requestIdleCallback === 'function') {
    scope.requestIdleCallback(() => work(), { timeout })
  } else {
    setTimeout(work, FALLBACK_DELAY_MS)
  }
}
