// The page's local storage, or null where it cannot be reached.

export function localStore() {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}
