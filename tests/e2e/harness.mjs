// Shared pieces of the browser end-to-end tests: the local service (tests/support/localService.mjs) with
// the development helpers the specs use, and Debian's Chromium driven by playwright-core.
import fs from 'node:fs'
import path from 'node:path'
import { chromium } from 'playwright-core'
import { REPO_ROOT, freshDir, registerAccount, startLocalService, uniqueEmail } from '../support/localService.mjs'

export {
  REPO_ROOT as ROOT,
  SERVICE_BINARY as SERVICE_BIN,
  captchaAnswer,
  mailboxCode,
  uniqueEmail,
} from '../support/localService.mjs'
export const UI_DIST = path.join(REPO_ROOT, 'ui', 'dist')
export const CHROMIUM = '/usr/bin/chromium'

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

// The local service on a fresh data directory; given the port and data directory of a stopped one, the
// same service again. `extraArgs` are further development switches of the service.
export function startService({ port, dataDir = freshDir('ombrix-e2e-data-'), extraArgs = [] } = {}) {
  return startLocalService({ port, dataDir, extraArgs })
}

// A browser context on a fresh profile directory (handed to Chromium as its --user-data-dir).
export async function openBrowser() {
  const profile = freshDir('ombrix-e2e-profile-')
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1280, height: 860 },
  })
  const page = context.pages()[0] ?? (await context.newPage())
  page.on('pageerror', (error) => console.error('[page error]', error.message))
  return {
    context,
    page,
    async close() {
      await context.close()
      fs.rmSync(profile, { recursive: true, force: true })
    },
  }
}

// Remembers which image belongs to which image code, so a test can answer the one on screen.
export function trackCaptchas(page) {
  const byImage = new Map()
  page.on('response', async (response) => {
    if (!response.url().endsWith('/api/auth/captcha') || !response.ok()) return
    try {
      const answer = await response.json()
      byImage.set(answer.image, answer.captcha_id)
    } catch {
      // a response the page abandoned
    }
  })
  return {
    async idShown(imageSelector) {
      const deadline = Date.now() + 10_000
      while (Date.now() < deadline) {
        const src = await page.locator(imageSelector).first().getAttribute('src', { timeout: 10_000 })
        if (src && byImage.has(src)) return byImage.get(src)
        await page.waitForTimeout(50)
      }
      throw new Error('the image code on screen was never seen on the wire')
    },
  }
}

// Registers an account straight through the service; returns {email, password, token}.
export function registerThroughService(base, email, password = 'e2e password 1') {
  return registerAccount(base, { email, password, username: 'e2e user' })
}

// Opens the app already signed in (browser mode over plain HTTP keeps the token in local storage).
// A fresh browser signed in as a new account (e-mail named after `label`); callers wait for what they need.
export async function openSignedInBrowser(base, label) {
  const account = await registerThroughService(base, uniqueEmail(label))
  const browser = await openBrowser()
  await openSignedIn(browser.page, base, account)
  return { browser, page: browser.page, account }
}

export async function openSignedIn(page, base, account) {
  await page.goto(`${base}/`)
  await page.evaluate(({ token, email }) => {
    localStorage.setItem('ombrix_token', token)
    localStorage.setItem('ombrix_email', email)
  }, account)
  await page.reload()
}
