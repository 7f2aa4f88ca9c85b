#!/usr/bin/env node
// The real tick stream module against the real local service: starts build/ombrix-devservice over
// plain HTTP on a free loopback port, subscribes to a few catalog symbols and one candle series,
// and checks that batches arrive, that the quotes and candles read as live, and that the service
// clock estimate lies within 100 ms of the service's clock (the same machine's wall clock).
// Run: node tests/integration/tick-stream.mjs   (after `make build`; OMBRIX_DEVSERVICE overrides the
// binary); exit code 0 on success.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import { NodeWebSocket } from './tick-stream-websocket.mjs'
import { startLocalService } from '../support/localService.mjs'

const CLOCK_TOLERANCE_MS = 100

async function waitFor(condition, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    if (await condition()) return
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
}

async function run(origin) {
  const catalog = await (await fetch(`${origin}/api/symbols`)).json()
  const all = catalog.items.map((item) => item.symbol)
  assert.ok(all.length >= 6, 'the catalog has at least six symbols')
  const symbols = all.slice(0, 5)
  const notSubscribed = all[5]

  globalThis.location = new URL(`${origin}/`)
  globalThis.WebSocket = NodeWebSocket
  const { watch } = await import('vue')
  const stream = await import('../../ui/market-data/tickStream.js')
  const { quoteStatus } = await import('../../ui/market-data/quoteStatus.js')

  let batches = 0
  watch(stream.liveQuotes, () => (batches += 1), { flush: 'sync' })

  stream.subscribeSymbols(symbols, 'integration', true)
  stream.setKlineSubscription(symbols[0], '1m', true, 'integration-chart')
  stream.startTickStream()

  await waitFor(() => stream.serverNow() !== null, 10_000, 'the first pong')
  const offset = stream.serverNow() - Date.now()
  assert.ok(Math.abs(offset) <= CLOCK_TOLERANCE_MS, `clock estimate off by ${offset.toFixed(1)} ms`)

  await waitFor(() => symbols.every((symbol) => stream.liveQuotes.value[symbol]), 15_000, 'a quote of every subscribed symbol')
  const first = stream.liveQuotes.value[symbols[0]]
  assert.ok(first.price > 0)
  assert.equal(first.source, 'live_market_stream')
  assert.equal(quoteStatus(first), 'ready')
  assert.ok(stream.isLiveFresh(symbols[0]))

  const seen = batches
  await waitFor(() => batches >= seen + 2, 15_000, 'two further batches')
  await waitFor(() => stream.isKlineLive(symbols[0], '1m'), 15_000, 'live candles of the subscribed series')
  const series = stream.liveKlines.value[`${symbols[0]}:1m`]
  const times = Object.keys(series).map(Number)
  assert.ok(times.length >= 1 && times.length <= 3, 'at most the three newest candles are held')
  for (const time of times) {
    assert.equal(time % 60, 0, 'candle times start on the minute')
    assert.ok(series[time].close > 0 && series[time].volume >= 0)
  }
  assert.equal(stream.liveQuotes.value[notSubscribed], undefined, 'an unsubscribed symbol is not delivered')

  const finalOffset = stream.serverNow() - Date.now()
  assert.ok(Math.abs(finalOffset) <= CLOCK_TOLERANCE_MS, `clock estimate drifted to ${finalOffset.toFixed(1)} ms`)
  return { offset, batches }
}

async function main() {
  let service
  let failed = false
  try {
    service = await startLocalService()
    const { offset, batches } = await run(service.base)
    console.log(`tick-stream integration: ok (clock offset ${offset.toFixed(1)} ms, ${batches} batches)`)
  } catch (error) {
    failed = true
    console.error('tick-stream integration: FAILED\n', error)
    if (service) console.error('--- local service output ---\n' + service.output())
  } finally {
    await service?.stop()
    if (service) fs.rmSync(service.dataDir, { recursive: true, force: true })
  }
  // The stream reconnects by design and never closes; end the process explicitly.
  process.exit(failed ? 1 : 0)
}

main()
