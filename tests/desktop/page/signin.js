// Sign-in inside the desktop host, driven through the app's own sign-in page (ui/account/LoginView.vue),
// against the local service over TLS through the host's egress. The image-code answer and the e-mail
// code come from the service's development helpers (/api/dev/captcha, /api/dev/mailbox).
//
//   {phase: 'register', email, password}  registers with an e-mail code and reports where the session lives
//   {phase: 'restore'}                     after a restart: reports whether the signed-in frame came back
//   {phase: 'sign-in-again', email, password}  the same, then signs out and signs in again with the
//                                          image code and the e-mail code
import { invokeHostCommand } from '../../../ui/core/hostCommands.js'
import { egressFetch } from '../../../ui/core/egressHttp.js'
import { SERVICE_ORIGIN } from '../../../ui/core/egressConfig.js'

const TOKEN_KEY = 'ombrix_token'
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const active = globalThis.__ombrixScenario?.name === 'signin'

// The app fetches its image codes through the host; the probe sees every bridge reply, so it remembers
// which image belongs to which image code and can answer the one on screen.
const captchaIdByImage = new Map()
if (active) document.addEventListener('ombrix-host-reply', (event) => {
  try {
    const reply = JSON.parse(String(event.detail))
    const chunk = reply?.ok ? JSON.parse(reply.payload) : null
    if (typeof chunk?.data !== 'string') return
    const bytes = Uint8Array.from(atob(chunk.data), (c) => c.charCodeAt(0))
    const body = JSON.parse(new TextDecoder().decode(bytes))
    if (body?.captcha_id && body?.image) captchaIdByImage.set(body.image, String(body.captcha_id))
  } catch {
    // not a JSON body chunk
  }
})

async function waitFor(test, what, timeoutMs = 20000) {
  const started = Date.now()
  while (Date.now() - started < timeoutMs) {
    const value = await test()
    if (value) return value
    await sleep(100)
  }
  throw new Error(`timed out waiting for ${what}`)
}

async function devJson(path) {
  const response = await egressFetch(SERVICE_ORIGIN + path, { maxRedirections: 0 })
  if (!response.ok) throw new Error(`${path}: HTTP ${response.status}`)
  return response.json()
}

function element(selector) {
  const found = document.querySelector(selector)
  if (!found) throw new Error(`no element ${selector}`)
  return found
}

function fill(selector, value) {
  const input = element(selector)
  input.value = value
  input.dispatchEvent(new Event('input', { bubbles: true }))
}

async function captchaAnswerShown() {
  const id = await waitFor(() => {
    const image = document.querySelector('.login-card .captcha-btn img')
    return image && captchaIdByImage.get(image.getAttribute('src'))
  }, 'the image code')
  return (await devJson(`/api/dev/captcha?id=${encodeURIComponent(id)}`)).answer
}

async function mailboxCode(email, purpose) {
  return waitFor(async () => {
    const box = await devJson(`/api/dev/mailbox?email=${encodeURIComponent(email)}`)
    return (box.messages ?? []).find((message) => message.purpose === purpose)?.code
  }, `the ${purpose} e-mail code`)
}

async function sha256Hex(text) {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('')
}

function storageHolds(secret) {
  for (let index = 0; index < localStorage.length; index += 1) {
    if (localStorage.getItem(localStorage.key(index))?.includes(secret)) return true
  }
  return false
}

// Where the session lives once signed in; the token itself never leaves the page (only its digest).
async function sessionPlaces() {
  const vaultToken = await waitFor(() => invokeHostCommand('session_read'), 'the token in the credential store')
  return {
    storedMarker: localStorage.getItem(TOKEN_KEY),
    email: localStorage.getItem('ombrix_email'),
    vaultDigest: await sha256Hex(vaultToken),
    tokenInLocalStorage: storageHolds(vaultToken),
  }
}

async function register(report, { email, password }) {
  await waitFor(() => document.querySelector('.login-gate'), 'the sign-in page')
  element('[data-testid=tab-register]').click()
  await waitFor(() => document.querySelector('#register-captcha'), 'the registration form')
  fill('input[name=email]', email)
  fill('input[name=username]', 'desktop user')
  fill('input[name=password]', password)
  fill('input[name=confirmation]', password)
  fill('#register-captcha', await captchaAnswerShown())
  element('[data-testid=send-code]').click()
  fill('#register-code', await mailboxCode(email, 'register'))
  const agree = element('input[name=agree]')
  if (!agree.checked) agree.click()
  element('button[type=submit]').click()
  await waitFor(() => document.querySelector('.shell-frame'), 'the signed-in frame')
  report('signin-registered', await sessionPlaces())
  report('home-live', await homeLivePrice())
}

// The home screen's popular list once the tick stream (through the host's WebSocket egress) is live:
// the BTC price on screen, whether it moved, and the labels under the prices.
async function homeLivePrice() {
  const tab = await waitFor(() => [...document.querySelectorAll('[role=tab]')].find((item) => item.textContent.trim() === '热门'), 'the popular segment')
  tab.click()
  await waitFor(() => document.querySelector('[data-role=stream-state]')?.textContent.trim() === '实时', 'a live stream', 30000)
  const priceText = () => document.querySelector('.quote-row[data-symbol=BTCUSDT] [data-role=price]')?.textContent.trim() ?? ''
  const first = await waitFor(() => /\d/.test(priceText()) && priceText(), 'a BTC price', 20000)
  const moved = await waitFor(() => priceText() !== first, 'the BTC price to move', 15000).then(() => true, () => false)
  return {
    first,
    last: priceText(),
    moved,
    streamState: document.querySelector('[data-role=stream-state]')?.textContent.trim(),
    labels: [...document.querySelectorAll('.quote-row [data-role=freshness]')].map((label) => label.textContent.trim()),
  }
}

// Watched from the page's very start: whether the sign-in page ever showed.
let gateSeen = false
const gateWatcher = new MutationObserver(() => {
  if (document.querySelector('.login-gate')) gateSeen = true
})
if (active) gateWatcher.observe(document, { childList: true, subtree: true })

async function restore(report) {
  await waitFor(() => document.querySelector('.shell-frame'), 'the signed-in frame after the restart', 30000)
  gateWatcher.disconnect()
  report('signin-restored', {
    ...(await sessionPlaces()),
    gateShown: Boolean(document.querySelector('.login-gate')),
    gateSeen,
  })
}

// Sign-out, then the two-step sign-in: password and image code, then the e-mail code.
async function signOutAndIn(report, { email, password }) {
  element('[data-testid=account-menu]').click()
  await waitFor(() => document.querySelector('[data-testid=logout]'), 'the account menu')
  element('[data-testid=logout]').click()
  await waitFor(() => document.querySelector('.login-gate'), 'the sign-in page after signing out')
  const vaultCleared = await waitFor(
    async () => (await invokeHostCommand('session_read')) === null,
    'the credential store to be cleared',
  )
  report('signin-signed-out', { storedMarker: localStorage.getItem(TOKEN_KEY), vaultCleared })
  fill('input[name=email]', email)
  fill('input[name=password]', password)
  fill('#login-captcha', await captchaAnswerShown())
  element('button[type=submit]').click()
  await waitFor(() => document.querySelector('input[name=email-code]'), 'the e-mail code step')
  fill('input[name=email-code]', await mailboxCode(email, 'login'))
  element('button[type=submit]').click()
  await waitFor(() => document.querySelector('.shell-frame'), 'the signed-in frame after the e-mail code')
  report('signin-logged-in', await sessionPlaces())
}

export async function signinScenario(scenario, report) {
  if (scenario.phase === 'register') return register(report, scenario)
  await restore(report)
  if (scenario.phase === 'sign-in-again') await signOutAndIn(report, scenario)
}
