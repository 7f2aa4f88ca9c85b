// Local-storage access that never throws: a failed read reads as nothing, a failed write is reported
// to the caller's log tag.

function storage() {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}

export function readItem(key) {
  try {
    return storage()?.getItem(key) ?? null
  } catch {
    return null
  }
}

export function writeItem(key, value, logTag = '[api] 异常') {
  try {
    storage()?.setItem(key, value)
    return true
  } catch (error) {
    console.warn(logTag, error?.message ?? error)
    return false
  }
}

export function removeItem(key, logTag = '[api] 异常') {
  try {
    storage()?.removeItem(key)
    return true
  } catch (error) {
    console.warn(logTag, error?.message ?? error)
    return false
  }
}

export function storedKeys() {
  const store = storage()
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
