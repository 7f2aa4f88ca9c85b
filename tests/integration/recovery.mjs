// Answer recovery against the real local service: an analysis whose connection is cut (or answered
// with 502) is recovered by polling, and the recovered answer equals what the stream delivers.
//
// Run: node tests/integration/recovery.mjs   (after `make build`; OMBRIX_DEVSERVICE overrides the binary)
// Vue reads `document` when it loads: load it before the page globals are installed, as in a page
// where it would find a real document.
import 'vue'
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { rm } from 'node:fs/promises'
import { randomUUID } from 'node:crypto'
import { installPageGlobals } from './recoveryPage.mjs'
import { registerAccount, serviceApi, startLocalService } from '../support/localService.mjs'

let service
let client
let session

// Registers a fresh account through the development mailbox and signs the page in with it.
async function signIn() {
  const { email, token } = await registerAccount(service.base, { prefix: 'recovery' })
  session.storeToken(token)
  session.setAccountEmail(email)
}

// Development switch of the local service: the next analyze request is cut after some lines, or
// answered with a 502, while the service finishes the work and keeps the result.
async function armFault(fault) {
  await serviceApi(service.base, '/dev/fault', { method: 'POST', body: { path: '/api/panjie/analyze', ...fault } })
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
  service = await startLocalService()
  installPageGlobals(service.base, (path) => seenPaths.push(path))
  client = await import('../../ui/core/serviceClient.js')
  session = await import('../../ui/core/session.js')
  await signIn()
})

after(async () => {
  await service?.stop()
  if (service) await rm(service.dataDir, { recursive: true, force: true })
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
