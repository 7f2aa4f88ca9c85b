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

// Clicks on https links anywhere in the document go to openExternal; in-app links are untouched.
export function interceptExternalLinks(doc = globalThis.document) {
  const onClick = (event) => {
    const anchor = anchorOf(event.target)
    if (!anchor || !/^https:/i.test(anchor.href)) return
    event.preventDefault()
    openExternal(anchor.href).catch(() => {})
  }
  doc.addEventListener('click', onClick, true)
  return () => doc.removeEventListener('click', onClick, true)
}
