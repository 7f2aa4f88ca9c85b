// The device identifier and the activity ping that reports it.
import { serviceRequest } from './serviceClient.js'
import { currentToken } from './sessionState.js'
import { readItem, writeItem } from './localStore.js'

const DEVICE_KEY = 'ombrix_device_id'

function newDeviceId() {
  const uuid = globalThis.crypto?.randomUUID?.()
  return uuid || `d${Date.now().toString(36)}`
}

export function deviceId() {
  const stored = readItem(DEVICE_KEY)
  if (stored) return stored
  const created = newDeviceId()
  writeItem(DEVICE_KEY, created, '[settings] 异常')
  return created
}

// The desktop host reports itself as "web"; only mobile shells have names of their own.
export function platformName() {
  return 'web'
}

export async function pingActivity() {
  if (!currentToken()) return
  try {
    await serviceRequest('/v1/activity/ping', {
      method: 'POST',
      auth: true,
      body: { device_id: deviceId(), platform: platformName() },
    })
  } catch (error) {
    console.warn('[settings] 异常', error?.message ?? error)
  }
}
