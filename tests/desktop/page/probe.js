// Test probe injected into the app's top frame by ombrix-view-testhost (OMBRIX_TEST_PAGE_SCRIPT).
// The runner prepends `globalThis.__ombrixScenario = {...}`; the probe reports with console lines
// "OMBRIX-TEST <json>" (the test host copies console messages to stdout).
import { callHost, hostBridgeAvailable, onHostEvent } from '../../../ui/core/hostBridge.js'
import { invokeHostCommand } from '../../../ui/core/hostCommands.js'
import { computeWindowSize } from '../../../ui/core/hostWindow.js'
import { egressFetch } from '../../../ui/core/egressHttp.js'
import { SERVICE_ORIGIN } from '../../../ui/core/egressConfig.js'
import { signinScenario } from './signin.js'

const scenario = globalThis.__ombrixScenario ?? {}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// The probe starts before the app's scripts, so it sees the app's own bridge calls: it learns when
// the app's close guard is in place from the host's reply to "window.guard_close".
const guardCalls = new Set()
const closeGuardReady = new Promise((resolve) => {
  document.addEventListener('ombrix-host-call', (event) => {
    const call = JSON.parse(event.detail)
    if (call.op === 'window.guard_close' && call.args?.enabled === true) guardCalls.add(call.id)
  })
  document.addEventListener('ombrix-host-reply', (event) => {
    const reply = JSON.parse(event.detail)
    if (guardCalls.has(reply.id) && reply.ok) resolve()
  })
})

// Close right after a reload: the reloaded page never registers its close guard and never hears a
// close request (the probe holds both back, as a page still recovering would not have them), so the
// host must close without waiting for an answer from it.
const RELOADED_MARK = 'ombrix-desktop-test-reloaded'
const reloaded = scenario.name === 'close-after-reload' && sessionStorage.getItem(RELOADED_MARK) === '1'
if (reloaded) {
  const holdBack = (field, name) => (event) => {
    if (JSON.parse(event.detail)[field] === name) event.stopImmediatePropagation()
  }
  window.addEventListener('ombrix-host-call', holdBack('op', 'window.guard_close'), true)
  window.addEventListener('ombrix-host-event', holdBack('event', 'window.close_requested'), true)
}

function report(kind, data = {}) {
  console.log(`OMBRIX-TEST ${JSON.stringify({ kind, ...data })}`)
}

async function outcome(promise) {
  try {
    return { ok: true, value: await promise }
  } catch (error) {
    return { ok: false, error: String(error?.message ?? error) }
  }
}

async function waitFor(test, timeoutMs = 5000) {
  const started = Date.now()
  while (Date.now() - started < timeoutMs) {
    const value = await test()
    if (value) return value
    await sleep(50)
  }
  return null
}

function frameLoaded(frame) {
  return new Promise((resolve) => {
    frame.addEventListener('load', resolve, { once: true })
    setTimeout(resolve, 1500)
  })
}

async function startsScenario() {
  const mounted = await waitFor(() => document.querySelector('#app')?.children.length > 0)
  window.__inlineRan = false
  let violation = null
  document.addEventListener('securitypolicyviolation', (event) => {
    violation = event.violatedDirective
  })
  const inline = document.createElement('script')
  inline.textContent = 'window.__inlineRan = true'
  document.head.append(inline)
  await waitFor(() => violation !== null, 2000)
  const styles = [...document.styleSheets].filter((sheet) => sheet.href?.startsWith('ombrix://app/')).length
  const asset = await fetch('./icons/BTC.png')
  const fallback = await fetch('./assets/%2e%2e/secret')
  report('starts', {
    title: document.title,
    lang: document.documentElement.lang,
    href: location.href,
    secureContext: window.isSecureContext,
    mounted: Boolean(mounted),
    inlineRan: window.__inlineRan,
    violation,
    styles,
    iconType: asset.headers.get('content-type'),
    iconNosniff: asset.headers.get('x-content-type-options'),
    csp: asset.headers.get('content-security-policy'),
    fallbackType: fallback.headers.get('content-type'),
  })
}

async function isolationScenario() {
  if (sessionStorage.getItem('ombrix-probe-left') === '1') {
    sessionStorage.removeItem('ombrix-probe-left')
    report('isolation-returned', { href: location.href, bridge: hostBridgeAvailable() })
    return
  }
  const results = {}
  results.mainWorldHandler = Boolean(window.webkit?.messageHandlers?.ombrix)
  results.bridge = hostBridgeAvailable()
  results.unknownOp = await outcome(callHost('shell.execute', { command: 'id' }))
  results.unknownCommand = await outcome(invokeHostCommand('format_disk'))
  results.knownCommand = await outcome(invokeHostCommand('native_smoke_enabled'))
  results.badArgs = await outcome(callHost('window.set_size', { width: 'wide', height: 600 }))
  results.nonObjectArgs = await outcome(callHost('window.inner_size', 5))

  const same = document.createElement('iframe')
  same.srcdoc = '<p>frame</p>'
  document.body.append(same)
  await frameLoaded(same)
  const frameWindow = same.contentWindow
  const frameDoc = same.contentDocument
  results.frameHandler = Boolean(frameWindow?.webkit?.messageHandlers?.ombrix)
  results.frameProbeAnswered = frameDoc ? !frameDoc.dispatchEvent(new frameWindow.CustomEvent('ombrix-host-probe', { cancelable: true })) : false

  const foreign = document.createElement('iframe')
  foreign.src = 'https://example.com/'
  document.body.append(foreign)
  await frameLoaded(foreign)
  let foreignHref = null
  try {
    foreignHref = foreign.contentWindow.location.href
  } catch {
    foreignHref = 'cross-origin'
  }
  results.foreignFrame = foreignHref

  const popup = window.open('https://example.com/', '_blank')
  results.popup = popup === null || popup === undefined
  report('isolation-before-navigation', results)
  const before = location.href
  location.href = 'https://example.com/'
  await sleep(1500)
  location.href = 'data:text/html,<script>1</script>'
  await sleep(800)

  report('isolation', {
    ...results,
    stayed: location.href === before,
    afterNavigation: await outcome(invokeHostCommand('native_smoke_enabled')),
  })
  // about:blank is allowed for frames; if the top frame commits it, the host brings the app back.
  sessionStorage.setItem('ombrix-probe-left', '1')
  location.href = 'about:blank'
}

async function sizeScenario() {
  const monitor = await callHost('window.current_monitor')
  const expected = computeWindowSize(monitor?.work_area?.width, monitor?.work_area?.height)
  const actual =
    (await waitFor(async () => {
      const size = await callHost('window.inner_size')
      return size.width === expected.width && size.height === expected.height ? size : null
    }, 8000)) ?? (await callHost('window.inner_size'))
  report('size', { monitor, expected, actual })
}

async function closeScenario() {
  await closeGuardReady
  if (scenario.busy) window.__ombrixPendingMutations = 1
  let requests = 0
  onHostEvent('window.close_requested', () => {
    requests += 1
    if (requests === 1) {
      // A second close request while the question is open must be ignored by the guard.
      setTimeout(() => {
        callHost('window.close').then(() => report('second-close-sent'))
      }, 300)
    }
  })
  report('ready')
}

async function saveScenario() {
  const outcomeOf = (args) => outcome(invokeHostCommand('save_chart_png', args))
  report('save-jpeg', await outcomeOf({ data: scenario.jpeg, filename: 'chart.png' }))
  report('save-ready')
  report('save-result', await outcomeOf({ data: scenario.png, filename: 'my chart (1).png' }))
  report('save-cancel-ready')
  report('save-cancel', await outcomeOf({ data: scenario.png, filename: 'chart' }))
}

async function externalScenario() {
  report('external', {
    idn: await outcome(invokeHostCommand('open_external', { url: 'https://Bücher.example/a%20b?q=1' })),
    http: await outcome(invokeHostCommand('open_external', { url: 'http://example.com/' })),
    userinfo: await outcome(invokeHostCommand('open_external', { url: 'https://user@example.com/' })),
  })
}

// A page that stops answering: the self-check can never report, so its watchdog must end the run.
async function hangScenario() {
  report('hanging')
  for (;;) {
    // busy forever
  }
}

async function storageScenario() {
  const previous = localStorage.getItem('ombrix-desktop-test-persist')
  localStorage.setItem('ombrix-desktop-test-persist', scenario.value)
  const stored = await new Promise((resolve) => {
    const open = indexedDB.open('ombrix-desktop-test', 1)
    open.onupgradeneeded = () => open.result.createObjectStore('values')
    open.onsuccess = () => {
      const store = open.result.transaction('values', 'readwrite').objectStore('values')
      const read = store.get('value')
      read.onsuccess = () => {
        store.put(scenario.value, 'value')
        resolve(read.result ?? null)
      }
    }
    open.onerror = () => resolve('error')
  })
  report('storage', { previous, stored })
}

// A file the page builds in memory and offers with <a download>, as the admin console does with
// its recovery codes.
async function downloadScenario() {
  const blob = new Blob([scenario.text], { type: 'text/plain;charset=utf-8' })
  const link = document.createElement('a')
  link.href = URL.createObjectURL(blob)
  link.download = 'Ombrix-View-recovery-codes.txt'
  document.body.append(link)
  link.click()
  report('download-clicked', { href: location.href })
  await sleep(1500)
  report('download-page', { href: location.href })
}

// The service moves a bearer token into a session cookie for "web" sessions: the answer sets a cookie
// that the host's egress keeps in its jar.
async function sessionCookieScenario() {
  const response = await egressFetch(`${SERVICE_ORIGIN}/api/auth/session`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${scenario.token}`, 'X-OMBRIX-Session': 'web' },
    maxRedirections: 0,
  })
  await response.text()
  report('session-cookie', { status: response.status })
}

async function closeAfterReloadScenario() {
  if (reloaded) {
    report('reloaded', { href: location.href })
    return
  }
  await closeGuardReady
  sessionStorage.setItem(RELOADED_MARK, '1')
  location.reload()
}

const scenarios = {
  'close-after-reload': closeAfterReloadScenario,
  'session-cookie': sessionCookieScenario,
  download: downloadScenario,
  hang: hangScenario,
  storage: storageScenario,
  starts: startsScenario,
  isolation: isolationScenario,
  size: sizeScenario,
  close: closeScenario,
  save: saveScenario,
  external: externalScenario,
  signin: () => signinScenario(scenario, report),
}

const run = scenarios[scenario.name]
const start = () =>
  run().catch((error) => report('probe-error', { message: `${error?.message ?? error}\n${error?.stack ?? ''}` }))
if (run && document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true })
else if (run) start()
