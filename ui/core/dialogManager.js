// The page's dialog manager: every modal layer of every screen gets focus memory and return, Tab
// trapping, Escape, the shared scroll lock and a history entry so that the back action closes the
// layer instead of leaving the page.
import { lockPageScroll, unlockPageScroll } from './pageScrollLock.js'
import { t } from '../i18n/index.js'

export { lockPageScroll, unlockPageScroll }

const LAYER_SELECTOR =
  '[role="dialog"]:not(.ut-modal), [role="alertdialog"], dialog[open], .drawer, .hmodal, .cfg-panel, .ind-sheet'
const CLOSE_CONTROL_SELECTOR = '[data-dialog-close], .sheet-x, .nw-m-x, .sm-close'
const CLOSE_LABEL = '关闭'
const MASK_SELECTOR = '.cfg-mask, .drawer-mask, .sheet-mask, .hmodal-mask, .obs-mask, .wa-mask, .nw-mask, .sm-mask'
const FOCUSABLE_SELECTOR = [
  'a[href]', 'button:not([disabled])', 'input:not([disabled]):not([type="hidden"])', 'select:not([disabled])',
  'textarea:not([disabled])', '[tabindex]:not([tabindex="-1"])', '[contenteditable="true"]',
].join(', ')
const HISTORY_KEY = '__ombrixDialog'
const OWN_BACK_GRACE_MS = 1500

let running = false
let layers = []
const focusMemory = new Map()
let scrollToken = null
let entryId = null
const pendingOwnBacks = new Set()
let ownBackWaiters = []
let closeAllPromise = null
let frameRequested = false
let observer = null

function isShown(element) {
  if (!element.isConnected || element.hidden || element.closest('[hidden]')) return false
  if (typeof element.checkVisibility === 'function') return element.checkVisibility()
  return element.getClientRects().length > 0
}

function stackingOrder(element) {
  if (element.tagName === 'DIALOG' && element.open) return 100_000
  let highest = 0
  for (let node = element; node && node !== document.body; node = node.parentElement) {
    const z = Number.parseInt(getComputedStyle(node).zIndex, 10)
    if (Number.isFinite(z) && z > highest) highest = z
  }
  return highest
}

export function findLayers() {
  const found = [...document.querySelectorAll(LAYER_SELECTOR)].filter(isShown)
  return found
    .map((element, index) => ({ element, index, order: stackingOrder(element) }))
    .sort((a, b) => a.order - b.order || a.index - b.index)
    .map((entry) => entry.element)
}

function focusableIn(layer) {
  return [...layer.querySelectorAll(FOCUSABLE_SELECTOR)].filter(isShown)
}

function focusInto(layer) {
  const first = focusableIn(layer)[0]
  if (first) return first.focus()
  if (!layer.hasAttribute('tabindex')) layer.setAttribute('tabindex', '-1')
  layer.focus()
}

function dialogEntryIsCurrent() {
  return entryId !== null && history.state?.[HISTORY_KEY] === entryId
}

function goBackOwnEntry() {
  entryId = null
  const step = {}
  pendingOwnBacks.add(step)
  history.back()
  // An engine that never reports the step back must not leave navigation waiting forever.
  setTimeout(() => settleOwnBack(step), OWN_BACK_GRACE_MS)
}

function settleOwnBack(step = pendingOwnBacks.values().next().value) {
  if (!pendingOwnBacks.delete(step) || pendingOwnBacks.size > 0) return
  const waiters = ownBackWaiters
  ownBackWaiters = []
  waiters.forEach((resolve) => resolve())
}

function pushDialogEntry() {
  entryId = globalThis.crypto?.randomUUID?.() ?? `d${Date.now().toString(36)}${Math.random().toString(36).slice(2)}`
  history.pushState({ ...(history.state ?? {}), [HISTORY_KEY]: entryId }, '', location.href)
}

export function examineLayers() {
  frameRequested = false
  if (!running) return
  const previous = layers
  const current = findLayers()
  const previousTop = previous[previous.length - 1] ?? null
  const top = current[current.length - 1] ?? null

  for (const layer of current) {
    if (!focusMemory.has(layer)) focusMemory.set(layer, document.activeElement)
  }
  if (current.length > 0 && scrollToken === null) scrollToken = lockPageScroll()
  if (current.length === 0 && scrollToken !== null) {
    unlockPageScroll(scrollToken)
    scrollToken = null
  }
  if (previousTop && !current.includes(previousTop)) {
    const remembered = focusMemory.get(previousTop)
    if (remembered?.isConnected && (!top || top.contains(remembered))) remembered.focus()
  }
  for (const layer of [...focusMemory.keys()]) {
    if (!current.includes(layer)) focusMemory.delete(layer)
  }
  if (top && top !== previousTop && !top.contains(document.activeElement)) focusInto(top)
  layers = current

  if (current.length > 0 && entryId === null && !closeAllPromise) pushDialogEntry()
  if (current.length === 0 && previous.length > 0 && !closeAllPromise) {
    if (dialogEntryIsCurrent()) goBackOwnEntry()
    else entryId = null
  }
}

function scheduleExamination() {
  if (frameRequested || !running) return
  frameRequested = true
  requestAnimationFrame(examineLayers)
}

// Close buttons are labelled "关闭" in the source language and carry the translated label on screen.
function closeControlOf(layer) {
  const labels = new Set([CLOSE_LABEL, t(CLOSE_LABEL)])
  const labelled = [...labels].map((label) => `button[aria-label^="${CSS.escape(label)}"]`)
  return layer.querySelector([CLOSE_CONTROL_SELECTOR, ...labelled].join(', '))
}

export function closeLayer(layer) {
  const control = closeControlOf(layer)
  if (control && !control.disabled) return control.click()
  if (layer.tagName === 'DIALOG' && layer.open) return layer.close()
  layer.closest(MASK_SELECTOR)?.click()
}

function onKeyDown(event) {
  if (event.defaultPrevented || event.isComposing || event.keyCode === 229) return
  if (event.key !== 'Escape' && event.key !== 'Tab') return
  const current = findLayers()
  const top = current[current.length - 1]
  if (!top) return
  if (event.key === 'Escape') {
    event.preventDefault()
    event.stopPropagation()
    closeLayer(top)
    return
  }
  const focusables = focusableIn(top)
  if (focusables.length === 0) {
    event.preventDefault()
    top.focus()
    return
  }
  const first = focusables[0]
  const last = focusables[focusables.length - 1]
  const active = document.activeElement
  const inside = top.contains(active)
  if (event.shiftKey && (!inside || active === first || active === top)) {
    event.preventDefault()
    last.focus()
  } else if (!event.shiftKey && (!inside || active === last)) {
    event.preventDefault()
    first.focus()
  }
}

function onPopState(event) {
  if (pendingOwnBacks.size > 0) {
    settleOwnBack()
    return
  }
  if (entryId !== null && event.state?.[HISTORY_KEY] !== entryId) {
    entryId = null
    const current = findLayers()
    const top = current[current.length - 1]
    if (top) closeLayer(top)
    scheduleExamination()
  }
}

// Closes every layer and leaves the dialog's history entry; navigation waits for it.
export function closeAllDialogs() {
  if (!dialogEntryIsCurrent()) return Promise.resolve()
  if (closeAllPromise) return closeAllPromise
  closeAllPromise = new Promise((resolve) => {
    ownBackWaiters.push(resolve)
    for (const layer of findLayers().reverse()) closeLayer(layer)
    goBackOwnEntry()
  }).finally(() => {
    closeAllPromise = null
    scheduleExamination()
  })
  return closeAllPromise
}

export function startDialogManager() {
  if (running) return stopDialogManager
  running = true
  if (history.state && HISTORY_KEY in history.state) {
    const { [HISTORY_KEY]: _stale, ...rest } = history.state
    history.replaceState(rest, '', location.href)
  }
  observer = new MutationObserver(scheduleExamination)
  observer.observe(document.documentElement, {
    childList: true, subtree: true, attributes: true, attributeFilter: ['open', 'hidden', 'aria-hidden'],
  })
  window.addEventListener('keydown', onKeyDown, true)
  window.addEventListener('popstate', onPopState)
  scheduleExamination()
  return stopDialogManager
}

export function stopDialogManager() {
  if (!running) return
  running = false
  observer?.disconnect()
  observer = null
  window.removeEventListener('keydown', onKeyDown, true)
  window.removeEventListener('popstate', onPopState)
  if (scrollToken !== null) unlockPageScroll(scrollToken)
  scrollToken = null
  layers = []
  focusMemory.clear()
  entryId = null
  pendingOwnBacks.clear()
  ownBackWaiters.splice(0).forEach((resolve) => resolve())
  closeAllPromise = null
  frameRequested = false
}
