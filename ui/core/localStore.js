// Local-storage access that never throws: a failed read reads as nothing, a failed write is reported
// to the caller's log tag.

// The page's local storage, or null where it cannot be reached.
export function localStore() {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}

export function readItem(key) {
  try {
    return localStore()?.getItem(key) ?? null
  } catch {
    return null
  }
}

export function writeItem(key, value, logTag = '[api] 异常') {
  try {
    localStore()?.setItem(key, value)
    return true
  } catch (error) {
    console.warn(logTag, error?.message ?? error)
    return false
  }
}

export function removeItem(key, logTag = '[api] 异常') {
  try {
    localStore()?.removeItem(key)
    return true
  } catch (error) {
    console.warn(logTag, error?.message ?? error)
    return false
  }
}

export function storedKeys() {
  const store = localStore()
  if (!store) return []
  try {
    const keys = []
    for (let index = 0; index < store.length; index += 1) {
      const key = store.key(index)
      if (key !== null) keys.push(key)
    }
    return keys
  } catch {
    return []
  }
}
