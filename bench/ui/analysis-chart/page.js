// The analysis chart's drawing stack (chart view, session, structure overlay) on Lightweight Charts
// in a real browser, with candles generated in the page instead of a service: figures for a live
// tick, a page of 1,000 older candles, and the heap before and after ten timeframe switches.
import { ChartView } from '../../../ui/analysis/chart/chartView.js'
import { ChartSession } from '../../../ui/analysis/chart/chartSession.js'
import { defaultRange, mergeOlderPage, toSeriesData } from '../../../ui/analysis/chart/chartRows.js'
import { mergeCandles } from '../../../ui/market-data/candleCache.js'
import { chooseDrawings } from '../../../ui/analysis/overlays/structureDrawings.js'
import { StructureOverlay } from '../../../ui/analysis/overlays/structurePrimitive.js'

const HOUR = 3600
const NOW = Math.floor(Date.now() / 1000)
const LAST = NOW - (NOW % HOUR)

function candles(count, end, step = HOUR, seed = 1) {
  let price = 30000 * seed
  const rows = []
  for (let i = count - 1; i >= 0; i -= 1) {
    const open = price
    const close = open * (1 + Math.sin(i * 0.37 + seed) * 0.004)
    rows.push({ time: end - i * step, open, high: Math.max(open, close) * 1.002, low: Math.min(open, close) * 0.998, close, volume: 100 + (i % 50) })
    price = close
  }
  return rows
}

function analysisFor(rows) {
  const at = (back) => rows[rows.length - 1 - back]
  const paths = Array.from({ length: 12 }, (_, i) => ({
    points: [0, 1, 2].map((k) => ({ time: at(200 - i * 15 - k * 5).time, price: at(200 - i * 15 - k * 5).close, label: `P${i}${k}` })),
    state: i % 2 ? 'confirmed' : 'pending',
    label: `笔${i}`,
  }))
  return {
    school: '缠论',
    packet: {
      school: '缠论',
      drawings: {
        version: 'vendim-reference-1',
        timeframe: '1h',
        paths,
        regions: [0, 1, 2, 3].map((i) => ({ from_time: at(120 - i * 20).time, to_time: at(100 - i * 20).time, high: at(110).high * 1.01, low: at(110).low * 0.99, label: `中枢${i}`, state: 'confirmed' })),
        levels: [0, 1, 2, 3].map((i) => ({ price: at(0).close * (1 + (i - 1.5) * 0.01), label: `L${i}`, state: 'confirmed' })),
        markers: Array.from({ length: 10 }, (_, i) => ({ time: at(i * 9).time, price: at(i * 9).high, label: `M${i}` })),
      },
    },
  }
}

const element = document.getElementById('chart')
const series = { '1h': candles(6000, LAST), '4h': candles(6000, LAST - (LAST % 14400), 14400, 1.1) }
const older = candles(1000, series['1h'][0].time - HOUR, HOUR, 0.9)
let chosen = chooseDrawings(analysisFor(series['1h']))

const view = new ChartView(element, {
  palette: { text: '#7e8c80', grid: '#edf0f5', background: '#ffffff' },
  onRedraw: () => {},
  canAnimate: () => false,
  defaultRange: (count) => defaultRange(count, 1200, 70),
})
const session = new ChartSession({
  view,
  loadCandles: async (symbol, interval) => series[interval].slice(),
  request: async () => older,
  cachedCandles: () => null,
  mergeCandles,
  remember: () => {},
  rememberedRows: () => null,
  rememberedViewport: () => null,
  isKlineFresh: () => true,
  liveKlineRows: () => [],
  now: () => Date.now(),
})
const overlay = new StructureOverlay({
  view,
  inputs: () =>
    session.isShowingKey()
      ? { chosen, joint: false, interval: session.interval, intervalSeconds: session.intervalSeconds, rows: session.rows, key: session.key, obstacles: [], lastClose: session.rows.at(-1).close }
      : null,
})
view.series.attachPrimitive(overlay)

const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)]

async function run() {
  await session.setView('BTCUSDT', '1h')
  await frame()
  // One live kline per tick: the session's merge, the series update and the overlay's update pass.
  const tick = []
  let last = session.rows.at(-1)
  for (let i = 0; i < 400; i += 1) {
    const close = last.close * (1 + (i % 7 - 3) * 0.0001)
    const live = { ...last, close, high: Math.max(last.high, close), low: Math.min(last.low, close), ts: Date.now() / 1000, event_ms: Date.now() * 10 + i }
    const start = performance.now()
    session.applyLiveKlines([live])
    overlay.updateAllViews()
    tick.push(performance.now() - start)
    last = session.rows.at(-1)
    if (i % 20 === 0) await frame()
  }
  // Paging back 1,000 candles into a 6,000-row chart that holds 5,000.
  session.rows = session.rows.slice(1000)
  view.setRows(session.rows, { from: 5, to: 120 })
  await frame()
  // Our share: merging the page and converting the rows for the library.
  const mergeStart = performance.now()
  toSeriesData(mergeOlderPage(session.rows, older).rows)
  const merge = performance.now() - mergeStart
  const pageStart = performance.now()
  await session.pageBack({ retry: true })
  const page = performance.now() - pageStart
  // The library's own share: handing it the same 6,000 bars again.
  const setDataStart = performance.now()
  view.series.setData(view.series.data().slice())
  const setData = performance.now() - setDataStart
  await frame()
  const pageRows = session.rows.length
  // Heap before and after ten timeframe switches.
  globalThis.gc?.()
  await frame()
  const before = performance.memory?.usedJSHeapSize ?? null
  for (let i = 0; i < 10; i += 1) {
    await session.setView('BTCUSDT', i % 2 ? '1h' : '4h')
    await frame()
  }
  await session.setView('BTCUSDT', '1h')
  await frame()
  globalThis.gc?.()
  await frame()
  const after = performance.memory?.usedJSHeapSize ?? null
  return {
    tickMedianMs: median(tick),
    tickP95Ms: tick.slice().sort((a, b) => a - b)[Math.floor(tick.length * 0.95)],
    pageBackMs: page,
    setDataMs: setData,
    mergeMs: merge,
    pageRows,
    heapBeforeMB: before && before / 1048576,
    heapAfterMB: after && after / 1048576,
  }
}

run().then(
  (result) => {
    window.__benchResult = result
  },
  (error) => {
    window.__benchResult = { error: String(error?.stack ?? error) }
  },
)
