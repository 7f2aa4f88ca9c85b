// The local service for tests that run against it: starts build/ombrix-devservice over plain HTTP on
// loopback with the development mailbox, calls its REST API, and registers fresh accounts through the
// mailbox and image-code answers of its development helpers. OMBRIX_DEVSERVICE overrides the binary.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
export const SERVICE_BINARY = process.env.OMBRIX_DEVSERVICE ?? path.join(REPO_ROOT, 'build', 'ombrix-devservice')

const STARTUP_LIMIT_MS = 20_000
const STOP_GRACE_MS = 5_000

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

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

function spawnService(port, dataDir, extraArgs) {
  const child = spawn(
    SERVICE_BINARY,
    ['--plain-http', '--port', String(port), '--data-dir', dataDir, '--dev-mailbox', ...extraArgs],
    { cwd: REPO_ROOT, stdio: ['ignore', 'pipe', 'pipe'] },
  )
  const chunks = []
  child.stdout.on('data', (chunk) => chunks.push(chunk))
  child.stderr.on('data', (chunk) => chunks.push(chunk))
  child.on('error', (error) => {
    child.startError = error
    chunks.push(Buffer.from(`cannot start ${SERVICE_BINARY}: ${error.message}\n`))
  })
  child.exited = new Promise((resolve) => child.once('close', resolve))
  return { child, output: () => Buffer.concat(chunks).toString('utf8') }
}

function hasEnded(child) {
  return child.exitCode !== null || child.signalCode !== null || Boolean(child.startError)
}

async function answers(base) {
  try {
    return (await fetch(`${base}/api/symbols`)).ok
  } catch {
    return false // not listening yet
  }
}

async function waitUntilServing(base, child, output) {
  const deadline = Date.now() + STARTUP_LIMIT_MS
  while (Date.now() < deadline) {
    if (hasEnded(child)) throw new Error(`local service exited (${child.exitCode ?? child.signalCode}):\n${output()}`)
    if (await answers(base)) return
    await pause(100)
  }
  throw new Error(`local service did not answer within ${STARTUP_LIMIT_MS} ms:\n${output()}`)
}

async function stopChild(child) {
  if (hasEnded(child)) return
  child.kill('SIGTERM')
  const timer = setTimeout(() => child.kill('SIGKILL'), STOP_GRACE_MS)
  await child.exited
  clearTimeout(timer)
}

// Starts the service and waits until it answers. Without a port it takes a free one, without a data
// directory a fresh one (removed again if the start fails); the caller removes `dataDir` when done.
// Starting again with the same port and data directory brings the same service back.
// `extraArgs` adds development switches of the service (e.g. `--dev-admin EMAIL`, `--dev-release V`).
export async function startLocalService({ port, dataDir, extraArgs = [] } = {}) {
  const chosenPort = port ?? (await freePort())
  const directory = dataDir ?? freshDir('ombrix-service-')
  const { child, output } = spawnService(chosenPort, directory, extraArgs)
  const base = `http://127.0.0.1:${chosenPort}`
  try {
    await waitUntilServing(base, child, output)
  } catch (error) {
    child.kill('SIGKILL')
    await child.exited
    if (!dataDir) fs.rmSync(directory, { recursive: true, force: true })
    throw error
  }
  return { base, port: chosenPort, dataDir: directory, child, output, stop: () => stopChild(child) }
}

// One call to the service's REST API (`path` below /api); answers the parsed JSON body or throws with
// the method, path, status and body.
export async function serviceApi(base, pathname, { method = 'GET', body, token } = {}) {
  const headers = {}
  if (body !== undefined) headers['Content-Type'] = 'application/json'
  if (token) headers.Authorization = `Bearer ${token}`
  const response = await fetch(`${base}/api${pathname}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await response.text()
  if (!response.ok) throw new Error(`${method} ${pathname} → ${response.status} ${text}`)
  return JSON.parse(text)
}

export async function captchaAnswer(base, captchaId) {
  return (await serviceApi(base, `/dev/captcha?id=${encodeURIComponent(captchaId)}`)).answer
}

// The latest e-mail code sent to the address, optionally of one purpose and other than `previous`.
export async function mailboxCode(base, email, { purpose, previous } = {}) {
  const deadline = Date.now() + 10_000
  while (Date.now() < deadline) {
    const box = await serviceApi(base, `/dev/mailbox?email=${encodeURIComponent(email)}`)
    const message = (box.messages ?? []).find((item) => !purpose || item.purpose === purpose)
    if (message && message.code !== previous) return message.code
    await pause(100)
  }
  throw new Error(`no e-mail code for ${email}`)
}

export function uniqueEmail(tag) {
  return `${tag}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 7)}@example.com`
}

// Registers a fresh account straight through the service; answers { email, token, password }.
export async function registerAccount(
  base,
  { prefix = 'account', email = uniqueEmail(prefix), password = `${prefix}-pass-1`, username = prefix } = {},
) {
  const captcha = await serviceApi(base, '/auth/captcha')
  await serviceApi(base, '/auth/send-code', {
    method: 'POST',
    body: { email, captcha_id: captcha.captcha_id, captcha: await captchaAnswer(base, captcha.captcha_id) },
  })
  const code = await mailboxCode(base, email)
  const body = { email, username, password, code, invite_code: '' }
  const { token } = await serviceApi(base, '/auth/register', { method: 'POST', body })
  return { email, token, password }
}
