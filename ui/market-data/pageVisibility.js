// Whether the page is on screen. Without a document (tests in Node) the page counts as visible.

export function isPageVisible() {
  return globalThis.document?.visibilityState !== 'hidden'
}
