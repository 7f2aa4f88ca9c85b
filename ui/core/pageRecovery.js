// Page recovery after a screen failed to open: reload the page, handing the current place over, unless
// work is in flight or a typed question is unsent.
import { shell, screenInstances, lastValidShellSymbol } from './shellState.js'
import { accountEmail } from './session.js'
import { writeHandoff } from './reloadHandoff.js'
import { showToast } from './toast.js'

export function analysisScreenBusy() {
  const root = document.querySelector('[data-screen="ai"]')
  if (!root) return false
  return Boolean(root.closest('[data-update-lock="true"], [data-unsent-draft="true"]') ||
    root.querySelector('[data-update-lock="true"], [data-unsent-draft="true"]'))
}

export function recoverPage(reload = () => location.reload()) {
  if (Number(window.__ombrixPendingMutations) > 0 || analysisScreenBusy()) {
    showToast('请先处理正在进行的任务或未发送的提问，再重新打开')
    return false
  }
  let analysisContext = {}
  try {
    analysisContext = screenInstances.ai?.updateContext?.() ?? {}
  } catch (error) {
    console.warn('[app] 无法读取解盘上下文', error?.message)
  }
  writeHandoff({
    symbol: lastValidShellSymbol(),
    owner: accountEmail(),
    context: { ...analysisContext, tab: shell.tab, scrollY: Math.round(window.scrollY || 0) },
  })
  reload()
  return true
}
