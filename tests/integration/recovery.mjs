// Answer recovery against the real local service: an analysis whose connection is cut (or answered
// with 502) is recovered by polling, and the recovered answer equals what the stream delivers.
//
// Run: node tests/integration/recovery.mjs   (after `make build`; OMBRIX_DEVSERVICE overrides the binary)
// Vue reads `document` when it loads: load it before the page globals are installed, as in a page
// where it would find a real document.
import 'vue'
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { mkdtemp, rm, access } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join, resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { randomUUID } from 'node:crypto'
import { installPageGlobals } from './recoveryPage.mjs'

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..')
const binary = process.env.OMBRIX_DEVSERVICE ?? join(repo, 'build', 'ombrix-devservice')
const STARTUP_LIMIT_MS = 20_000

let service
let dataDir
let base
let client
let session

function startService() {
  return new Promise((resolveStart, rejectStart) => {
    const child = spawn(binary, ['--plain-http', '--port', '0', '--data-dir', dataDir, '--dev-mailbox'], {
      stdio: ['ignore', 'pipe', 'pipe'],
    })
    let output = ''
    const timer = setTimeout(() => rejectStart(new Error(`local service did not start:\n${output}`)), STARTUP_LIMIT_MS)
    const onData = (chunk) => {
      output += chunk
      const match = /listening on (\S+)/.exec(output)
      if (match) {
        clearTimeout(timer)
        resolveStart({ child, origin: match[1] })
      }
    }
    child.stdout.on('data', onData)
    child.stderr.on('data', (chunk) => {
      output += chunk
    })
    child.on('exit', (code) => {
      clearTimeout(timer)
      rejectStart(new Error(`local service exited with ${code}:\n${output}`))
    })
  })
}

async function api(path, { method = 'GET', body } = {}) {
  const response = await fetch(`${base}/api${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await response.text()
  if (!response.ok) throw new Error(`${method} ${path} → ${response.status} ${text}`)
  return JSON.parse(text)
}

// Registers a fresh account through the development mailbox and signs the page in with it.
async function signIn() {
  const email = `recovery-${randomUUID().slice(0, 8)}@ombrix.test`
  const captcha = await api('/auth/captcha')
  const { answer } = await api(`/dev/captcha?id=${encodeURIComponent(captcha.captcha_id)}`)
  await api('/auth/send-code', { method: 'POST', body: { email, captcha_id: captcha.captcha_id, captcha: answer } })
  const mailbox = await api(`/dev/mailbox?email=${encodeURIComponent(email)}`)
  const signedIn = await api('/auth/register', {
    method: 'POST',
    body: { email, username: 'recovery', password: 'recovery-pass-1', code: mailbox.latest.code },
  })
  session.storeToken(signedIn.token)
  session.setAccountEmail(email)
}

// Development switch of the local service: the next analyze request is cut after some lines, or
// answered with a 502, while the service finishes the work and keeps the result.
async function armFault(fault) {
  await api('/dev/fault', { method: 'POST', body: { path: '/api/panjie/analyze', ...fault } })
}

function analyze(requestId, onProgress) {
  return client.analysisRequest('/panjie/analyze', {
    method: 'POST',
    auth: true,
    timeout: 255_000,
    onProgress,
    body: {
      symbol: 'BTCUSDT',
      force: false,
      school: 'ICT/SMC',
      timeframe: '1h',
      progress: true,
      auto_timeframe: true,
      request_id: requestId,
    },
  })
}

// The polls that recovery made, seen at the network.
const seenPaths = []

before(async () => {
  await access(binary)
  dataDir = await mkdtemp(join(tmpdir(), 'ombrix-recovery-'))
  const started = await startService()
  service = started.child
  base = started.origin
  installPageGlobals(base, (path) => seenPaths.push(path))
  client = await import('../../ui/core/serviceClient.js')
  session = await import('../../ui/core/session.js')
  await signIn()
})

after(async () => {
  if (service && service.exitCode === null) {
    const exited = new Promise((done) => service.once('exit', done))
    service.kill('SIGTERM')
    await exited
  }
  if (dataDir) await rm(dataDir, { recursive: true, force: true })
})

test('an uncut analysis streams progress and resolves with the result record', async () => {
  const progress = []
  const answer = await analyze(randomUUID(), (record) => progress.push(record))
  assert.ok(progress.length > 0, 'progress records arrive before the result')
  assert.equal(typeof answer, 'object')
  assert.equal(globalThis.window.__ombrixPendingMutations, 0)
})

test('a cut stream is recovered by polling and equals the streamed answer for the same request', async () => {
  const requestId = randomUUID()
  await armFault({ mode: 'cut', after_lines: 1 })
  seenPaths.length = 0
  const progress = []
  const recovered = await analyze(requestId, (record) => progress.push(record))
  assert.ok(progress.length >= 1, 'the line before the cut was delivered')
  assert.ok(seenPaths.includes(`/api/panjie/requests/analyze/${requestId}`), 'the answer came from polling')

  assert.equal(recovered.request_id, requestId)
  assert.ok(recovered.analysis, 'the recovered record carries the analysis')

  // The same request_id again, uncut: the service answers the stored result over the stream.
  const streamed = await analyze(requestId)
  assert.deepEqual(recovered, streamed)
})

test('a 502 from the gateway is recovered by polling', async () => {
  const requestId = randomUUID()
  await armFault({ mode: 'status', status: 502 })
  seenPaths.length = 0
  const recovered = await analyze(requestId)
  assert.ok(seenPaths.includes(`/api/panjie/requests/analyze/${requestId}`))
  assert.deepEqual(recovered, await analyze(requestId))
})
