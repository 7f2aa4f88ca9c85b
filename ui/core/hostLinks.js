// External links: only HTTPS addresses leave the app, and inside the host they open in the system
// browser rather than in the app's own window.
import { isDesktopHost, invokeHostCommand } from './hostCommands.js'
import { t } from '../i18n/translate.js'

export async function openExternal(url) {
  const parsed = new URL(String(url))
  if (parsed.protocol !== 'https:' || parsed.username || parsed.password) {
    throw new Error(t('只支持 HTTPS 链接'))
  }
  if (isDesktopHost()) {
    await invokeHostCommand('open_external', { url: parsed.href })
    return
  }
  globalThis.window.open(parsed.href, '_blank', 'noopener,noreferrer')
}

function anchorOf(target) {
  const element = target?.nodeType === 1 ? target : target?.parentElement
  return element?.closest?.('a[href]') ?? null
}

// One listener per document however often interception is asked for (the boot and the window
// set-up both ask); it is removed when the last holder lets go.
const installed = new WeakMap()

function onClick(event) {
  const anchor = anchorOf(event.target)
  if (!anchor || !/^https:/i.test(anchor.href)) return
  event.preventDefault()
  openExternal(anchor.href).catch(() => {})
}

// Clicks on https links anywhere in the document go to openExternal; in-app links are untouched.
export function interceptExternalLinks(doc = globalThis.document) {
  const holders = installed.get(doc) ?? 0
  if (holders === 0) doc.addEventListener('click', onClick, true)
  installed.set(doc, holders + 1)
  let released = false
  return () => {
    if (released) return
    released = true
    const remaining = installed.get(doc) - 1
    installed.set(doc, remaining)
    if (remaining === 0) doc.removeEventListener('click', onClick, true)
  }
}
