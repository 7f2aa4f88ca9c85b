// Liquidation map benchmark (prints figures, asserts nothing):
//  1. the data step of a 720 × 300 view with amounts: decode + validate + build the image's pixels;
//  2. one pointer move over the heatmap until the tooltip's cell is reported and its texts are built
//     (hit test, overlay frame on a recording canvas, inspection report, tooltip formatting).
// Both run under Node on the interface's own modules and then, when Debian's Chromium is there, inside
// it (its Base64 decoder, real canvases and pointer events; the page loads the same modules).
import { performance } from 'node:perf_hooks'
import fs from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { decodeMapView, isValidMapView } from '../ui/market/liquidation/mapView.js'
import { buildHeatPixels } from '../ui/market/liquidation/heatColours.js'
import { createHeatmapRenderer } from '../ui/market/liquidation/heatmapRenderer.js'
import { formatMapAmount, formatMapPrice, formatMapTime } from '../ui/market/liquidation/mapFormats.js'
import { strengthLabel } from '../ui/market/liquidation/mapLabels.js'

const COLS = 720
const ROWS = 300
const DATA_RUNS = 80
const POINTER_EVENTS = 5000

function largeView() {
  const cells = COLS * ROWS
  const heat = new Uint8Array(cells)
  const amounts = Buffer.alloc(cells * 4)
  let seed = 7
  for (let i = 0; i < cells; i += 1) {
    seed = (seed * 1103515245 + 12345) >>> 0
    const band = Math.abs((i % ROWS) - 150)
    heat[i] = band < 4 ? 0 : Math.min(255, ((seed >>> 24) * 40) / (band / 6 + 1))
    amounts.writeFloatLE(heat[i] * 12_345.5, i * 4)
  }
  const start = 1_765_000_000_000
  return {
    source: 'binance',
    symbol: 'BTCUSDT',
    window: '24h',
    cols: COLS,
    rows: ROWS,
    time_ms: Array.from({ length: COLS }, (_, i) => start + i * 120_000),
    price_edges: Array.from({ length: ROWS + 1 }, (_, i) => 110_000 - i * 80),
    mark_prices: Array.from({ length: COLS }, (_, i) => 98_000 + Math.sin(i / 50) * 800),
    heat_u8: Buffer.from(heat).toString('base64'),
    notional_f32le: amounts.toString('base64'),
    asof_ms: start + COLS * 120_000,
    observed_ms: start + COLS * 120_000,
    sample_every_ms: 120_000,
    tick_size: 0.1,
    mark_price: 98_000,
    status: 'ready',
    view_revision: '0123456789abcdef0123456789abcdef',
  }
}

function stats(samples) {
  const sorted = [...samples].sort((a, b) => a - b)
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
  return { median: at(0.5), p95: at(0.95), max: sorted.at(-1) }
}

function print(label, { median, p95, max }, unit, target) {
  const f = (v) => (unit === 'µs' ? (v * 1000).toFixed(1) : v.toFixed(2))
  console.log(`${label.padEnd(58)} median ${f(median)} ${unit}  p95 ${f(p95)} ${unit}  max ${f(max)} ${unit}  (target ${target})`)
}

function benchDataStep(view) {
  const samples = []
  for (let run = 0; run < DATA_RUNS; run += 1) {
    const fresh = { ...view } // the view test is remembered per object: a new object each time
    const started = performance.now()
    if (!isValidMapView(fresh)) throw new Error('benchmark view refused')
    buildHeatPixels(decodeMapView(fresh))
    samples.push(performance.now() - started)
  }
  return stats(samples.slice(5))
}

function recordingContext() {
  return new Proxy(
    {},
    {
      get(target, name) {
        if (name in target) return target[name]
        if (name === 'measureText') return (text) => ({ width: String(text).length * 6 })
        return () => {}
      },
      set(target, name, value) {
        target[name] = value
        return true
      },
    },
  )
}

function fakeCanvas() {
  const handlers = new Map()
  return {
    handlers,
    style: {},
    width: 0,
    height: 0,
    getContext: () => recordingContext(),
    addEventListener: (type, handler) => handlers.set(type, handler),
    removeEventListener: (type) => handlers.delete(type),
    getBoundingClientRect: () => ({ left: 0, top: 0 }),
    setPointerCapture: () => {},
  }
}

function benchPointer(view) {
  const frames = []
  globalThis.requestAnimationFrame = (callback) => frames.push(callback)
  globalThis.cancelAnimationFrame = () => {}
  globalThis.ImageData = class {
    constructor(data, width, height) {
      Object.assign(this, { data, width, height })
    }
  }
  globalThis.OffscreenCanvas = class {
    getContext() {
      return recordingContext()
    }
  }
  const flush = () => {
    while (frames.length) frames.shift()()
  }
  const base = fakeCanvas()
  const overlay = fakeCanvas()
  const wrapper = { clientWidth: 1500, clientHeight: 760 }
  let tooltip = ''
  const onInspect = (cell) => {
    if (!cell) return
    tooltip = [
      `${formatMapTime(cell.time)} · Binance`,
      `${formatMapPrice(cell.from, 0.1)} – ${formatMapPrice(cell.to, 0.1)}`,
      `估算金额 ${formatMapAmount(cell.notional)}`,
      `相对强度：${strengthLabel(cell.value)}`,
    ].join('\n')
  }
  const renderer = createHeatmapRenderer(base, overlay, wrapper, onInspect, (p) => formatMapPrice(p, 0.1), (t, short) =>
    formatMapTime(t, { short }),
  )
  renderer.setData(view)
  flush()
  const move = base.handlers.get('pointermove')
  const samples = []
  for (let i = 0; i < POINTER_EVENTS; i += 1) {
    const event = { clientX: 20 + ((i * 7) % 1200), clientY: 20 + ((i * 13) % 690), pointerType: 'mouse', pointerId: 1 }
    const started = performance.now()
    move(event)
    flush()
    samples.push(performance.now() - started)
  }
  renderer.destroy()
  if (!tooltip) throw new Error('no tooltip was produced')
  return stats(samples.slice(100))
}

// ---- inside Chromium ----------------------------------------------------------------------------

const UI_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../ui')
const CHROMIUM = '/usr/bin/chromium'

function serveInterface() {
  const server = http.createServer((request, response) => {
    const file = path.join(UI_ROOT, path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)))
    if (!file.startsWith(UI_ROOT + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(request.url === '/' ? 200 : 404, { 'Content-Type': 'text/html' })
      response.end('<!doctype html><title>bench</title>')
      return
    }
    response.writeHead(200, { 'Content-Type': file.endsWith('.js') ? 'text/javascript' : 'application/octet-stream' })
    fs.createReadStream(file).pipe(response)
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)))
}

// Runs in the page: the same two measurements with the browser's canvases and events.
async function measureInPage({ view, runs, events }) {
  const { decodeMapView, isValidMapView } = await import('/market/liquidation/mapView.js')
  const { buildHeatPixels } = await import('/market/liquidation/heatColours.js')
  const { createHeatmapRenderer } = await import('/market/liquidation/heatmapRenderer.js')
  const { formatMapAmount, formatMapPrice, formatMapTime } = await import('/market/liquidation/mapFormats.js')
  const data = []
  const setData = []
  const frames = []
  window.requestAnimationFrame = (callback) => frames.push(callback)
  const flush = () => {
    while (frames.length) frames.shift()()
  }
  const wrapper = document.createElement('div')
  wrapper.style.cssText = 'position:relative;width:1500px;height:760px'
  const base = document.createElement('canvas')
  const overlay = document.createElement('canvas')
  wrapper.append(base, overlay)
  document.body.append(wrapper)
  let tooltip = ''
  const renderer = createHeatmapRenderer(base, overlay, wrapper, (cell) => {
    if (cell) tooltip = `${formatMapTime(cell.time)} ${formatMapPrice(cell.from, 0.1)} – ${formatMapPrice(cell.to, 0.1)} ${formatMapAmount(cell.notional)}`
  }, (p) => formatMapPrice(p, 0.1), (t, short) => formatMapTime(t, { short }))
  for (let run = 0; run < runs; run += 1) {
    const fresh = { ...view }
    let started = performance.now()
    if (!isValidMapView(fresh)) throw new Error('refused')
    buildHeatPixels(decodeMapView(fresh))
    data.push(performance.now() - started)
    const other = { ...view }
    started = performance.now()
    renderer.setData(other)
    setData.push(performance.now() - started)
  }
  flush()
  const rect = base.getBoundingClientRect()
  const moves = []
  for (let i = 0; i < events; i += 1) {
    const event = new PointerEvent('pointermove', {
      clientX: rect.left + 20 + ((i * 7) % 1200),
      clientY: rect.top + 20 + ((i * 13) % 690),
      pointerType: 'mouse',
      pointerId: 1,
    })
    const started = performance.now()
    base.dispatchEvent(event)
    flush()
    moves.push(performance.now() - started)
  }
  let started = performance.now()
  for (let i = 0; i < 50; i += 1) {
    renderer.resetView()
    flush()
  }
  const baseFrame = (performance.now() - started) / 50
  renderer.destroy()
  return { data, setData, moves, baseFrame, tooltip }
}

async function benchInChromium(view) {
  let chromium
  try {
    ;({ chromium } = await import('playwright-core'))
  } catch {
    return console.log('(Chromium figures skipped: playwright-core missing)')
  }
  if (!fs.existsSync(CHROMIUM)) return console.log('(Chromium figures skipped: no /usr/bin/chromium)')
  const server = await serveInterface()
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu'] })
  try {
    const page = await browser.newPage()
    await page.goto(`http://127.0.0.1:${server.address().port}/`)
    const result = await page.evaluate(measureInPage, { view, runs: 40, events: 3000 })
    if (!result.tooltip) throw new Error('no tooltip in the page')
    print('Chromium: decode + validate + build image (data step)', stats(result.data.slice(3)), 'ms', '≤ 8 ms')
    print('Chromium: renderer setData (data step + image upload)', stats(result.setData.slice(3)), 'ms', '—')
    print('Chromium: pointer move → overlay frame and tooltip cell', stats(result.moves.slice(100)), 'µs', '≤ 1 ms')
    console.log(`${'Chromium: one base frame (prepared image, axes, lines)'.padEnd(58)} mean ${result.baseFrame.toFixed(2)} ms`)
  } finally {
    await browser.close()
    server.close()
  }
}

const view = largeView()
console.log(`liquidation map ${COLS} × ${ROWS}: heat ${view.heat_u8.length} chars, amounts ${view.notional_f32le.length} chars`)
print('Node: decode + validate + build image (data step)', benchDataStep(view), 'ms', '≤ 8 ms')
print('Node: pointer move → tooltip cell reported and formatted', benchPointer(view), 'µs', '≤ 1 ms')
await benchInChromium(view)
