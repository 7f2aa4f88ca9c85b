// The main window as the interface drives it: fitting it to the monitor, the close-request guard and
// fullscreen. Inside the host these are window operations over the bridge; in a browser they fall
// back to the document's own APIs (or do nothing).
import { callHost, onHostEvent } from './hostBridge.js'
import { isDesktopHost, invokeHostCommand } from './hostCommands.js'
import { interceptExternalLinks } from './hostLinks.js'

const DEFAULT_WORK_AREA = { width: 1328, height: 848 }
const MARGIN = 48
const WIDTH_RANGE = [960, 1280]
const HEIGHT_RANGE = [600, 800]

function usable(value, fallback) {
  return Number.isFinite(value) && value > 0 ? value : fallback
}

function clamp(value, [low, high]) {
  return Math.min(high, Math.max(low, value))
}

// Window size (logical pixels) for a monitor work area; the minimum wins over a small work area.
export function computeWindowSize(workAreaWidth, workAreaHeight) {
  const w = usable(workAreaWidth, DEFAULT_WORK_AREA.width)
  const h = usable(workAreaHeight, DEFAULT_WORK_AREA.height)
  return {
    width: clamp(Math.floor(w - MARGIN), WIDTH_RANGE),
    height: clamp(Math.floor(h - MARGIN), HEIGHT_RANGE),
  }
}

// The host reports the work area in logical pixels already.
async function fitWindowToMonitor() {
  const monitor = await callHost('window.current_monitor')
  if (!monitor) return
  const size = computeWindowSize(monitor.work_area?.width, monitor.work_area?.height)
  await callHost('window.set_size', size)
  await callHost('window.center')
}

// Work that a window close would lose: writes in flight, locked layers, unsent drafts.
export function isInterfaceBusy(win = globalThis.window, doc = globalThis.document) {
  if ((Number(win?.__ombrixPendingMutations) || 0) !== 0) return true
  return Boolean(doc?.querySelector('[data-update-lock="true"], [data-unsent-draft="true"]'))
}

// The close-request guard: asks for confirmation only while the interface is busy, ignores further
// requests while the question is open, and closes when the question cannot be asked.
export function createCloseGuard({ isBusy, confirmExit, proceed }) {
  let confirming = false
  const guard = async () => {
    if (confirming) return
    if (!isBusy()) {
      await proceed()
      return
    }
    confirming = true
    let allowed = false
    try {
      allowed = (await confirmExit()) === true
    } catch (error) {
      console.warn('[desktop] Exit confirmation unavailable; honoring close request', error?.message)
      allowed = true
    } finally {
      confirming = false
    }
    if (allowed) await proceed()
  }
  guard.isConfirming = () => confirming
  return guard
}

async function registerCloseGuard() {
  const guard = createCloseGuard({
    isBusy: () => isInterfaceBusy(),
    confirmExit: () => invokeHostCommand('confirm_exit'),
    proceed: () => callHost('window.destroy'),
  })
  const stopListening = onHostEvent('window.close_requested', () => {
    guard().catch((error) => console.warn('[desktop] close request failed', error?.message))
  })
  await callHost('window.guard_close', { enabled: true })
  return () => {
    stopListening()
    callHost('window.guard_close', { enabled: false }).catch(() => {})
  }
}

export async function desktopWindowSetup() {
  if (!isDesktopHost()) return () => {}
  try {
    await fitWindowToMonitor()
  } catch (error) {
    console.warn('Window sizing unavailable', error?.message)
  }
  const stopGuard = await registerCloseGuard()
  const stopLinks = interceptExternalLinks(document)
  return () => {
    stopGuard()
    stopLinks()
  }
}

export async function setFullscreen(on) {
  if (isDesktopHost()) {
    await callHost('window.set_fullscreen', { fullscreen: Boolean(on) })
    return
  }
  const doc = globalThis.document
  if (on && !doc.fullscreenElement) await doc.documentElement.requestFullscreen?.()
  else if (!on && doc.fullscreenElement) await doc.exitFullscreen?.()
}

export async function watchFullscreenExit(callback) {
  if (isDesktopHost()) {
    return onHostEvent('window.resized', () => {
      callHost('window.is_fullscreen')
        .then((fullscreen) => {
          if (fullscreen !== true) callback()
        })
        .catch(() => {})
    })
  }
  const doc = globalThis.document
  const onChange = () => {
    if (!doc.fullscreenElement) callback()
  }
  doc.addEventListener('fullscreenchange', onChange)
  return () => doc.removeEventListener('fullscreenchange', onChange)
}
