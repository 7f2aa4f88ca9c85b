// The page's monotonic clock in milliseconds since page start. Freshness bookkeeping uses it
// so that a wall-clock change never ages or rejuvenates a quote.
export function monotonicNow() {
  return performance.now()
}
