// Shared pieces of the browser end-to-end tests: the local service process, Debian's Chromium driven by
// playwright-core, and the development helpers of the service (mailbox and image-code answers).
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
export const SERVICE_BIN = path.join(ROOT, 'build', 'ombrix-devservice')
export const UI_DIST = path.join(ROOT, 'ui', 'dist')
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

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

export function freshDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix))
}

async function waitUntilServing(base, child, log, limitMs = 20_000) {
  const deadline = Date.now() + limitMs
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`local service exited (${child.exitCode}):\n${log.join('')}`)
    try {
      const response = await fetch(`${base}/api/auth/captcha`)
      if (response.ok) return
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  throw new Error(`local service did not answer within ${limitMs} ms:\n${log.join('')}`)
}

// Starts the local service over plain HTTP on loopback with the development mailbox.
export async function startService({ port, dataDir } = {}) {
  const chosenPort = port ?? (await freePort())
  const directory = dataDir ?? freshDir('ombrix-e2e-data-')
  const child = spawn(
    SERVICE_BIN,
    ['--plain-http', '--port', String(chosenPort), '--data-dir', directory, '--dev-mailbox'],
    { cwd: ROOT, stdio: ['ignore', 'pipe', 'pipe'] },
  )
  const log = []
  child.stdout.on('data', (chunk) => log.push(String(chunk)))
  child.stderr.on('data', (chunk) => log.push(String(chunk)))
  const base = `http://127.0.0.1:${chosenPort}`
  try {
    await waitUntilServing(base, child, log)
  } catch (error) {
    child.kill('SIGKILL')
    throw error
  }
  const exited = new Promise((resolve) => child.once('exit', resolve))
  return {
    base,
    port: chosenPort,
    dataDir: directory,
    log,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return
      child.kill('SIGTERM')
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000)
      await exited
      clearTimeout(timer)
    },
  }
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

async function getJson(url) {
  const response = await fetch(url)
  if (!response.ok) throw new Error(`${url} answered ${response.status}`)
  return response.json()
}

export async function captchaAnswer(base, captchaId) {
  return (await getJson(`${base}/api/dev/captcha?id=${encodeURIComponent(captchaId)}`)).answer
}

// The latest e-mail code sent to the address, optionally waiting for one other than `previous`.
export async function mailboxCode(base, email, { purpose, previous } = {}) {
  const deadline = Date.now() + 10_000
  while (Date.now() < deadline) {
    const box = await getJson(`${base}/api/dev/mailbox?email=${encodeURIComponent(email)}`)
    const message = (box.messages ?? []).find((item) => !purpose || item.purpose === purpose)
    if (message && message.code !== previous) return message.code
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  throw new Error(`no e-mail code for ${email}`)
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

export async function postJson(base, pathname, body, token) {
  const headers = { 'Content-Type': 'application/json' }
  if (token) headers.Authorization = `Bearer ${token}`
  const response = await fetch(`${base}/api${pathname}`, { method: 'POST', headers, body: JSON.stringify(body) })
  const answer = await response.json().catch(() => ({}))
  if (!response.ok) throw new Error(`${pathname} answered ${response.status}: ${JSON.stringify(answer)}`)
  return answer
}

// Registers an account straight through the service; returns {email, password, token}.
export async function registerThroughService(base, email, password = 'e2e password 1') {
  const captcha = await getJson(`${base}/api/auth/captcha`)
  await postJson(base, '/auth/send-code', {
    email,
    captcha_id: captcha.captcha_id,
    captcha: await captchaAnswer(base, captcha.captcha_id),
  })
  const code = await mailboxCode(base, email)
  const answer = await postJson(base, '/auth/register', { email, username: 'e2e user', password, code, invite_code: '' })
  return { email, password, token: answer.token }
}

// Opens the app already signed in (browser mode over plain HTTP keeps the token in local storage).
export async function openSignedIn(page, base, account) {
  await page.goto(`${base}/`)
  await page.evaluate(({ token, email }) => {
    localStorage.setItem('ombrix_token', token)
    localStorage.setItem('ombrix_email', email)
  }, account)
  await page.reload()
}

export function uniqueEmail(tag) {
  return `${tag}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 7)}@example.com`
}
