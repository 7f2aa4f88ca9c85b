// Builds the chart benchmark page, serves it on a loopback port, runs it in Debian's Chromium and
// prints the figures. Nothing here passes or fails on a number.
import http from 'node:http'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import { chromium } from 'playwright-core'

const here = path.dirname(fileURLToPath(import.meta.url))
const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrix-chart-bench-'))
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }

await build({ root: here, base: './', logLevel: 'warn', configFile: false, build: { outDir, emptyOutDir: true } })
const server = http.createServer((request, response) => {
  const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^\/+/, '') || 'index.html'
  const file = path.join(outDir, name)
  if (!file.startsWith(outDir) || !fs.existsSync(file)) {
    response.writeHead(404).end()
    return
  }
  response.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' })
  fs.createReadStream(file).pipe(response)
})
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--enable-precise-memory-info', '--js-flags=--expose-gc'],
})
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`)
  await page.waitForFunction(() => window.__benchResult, null, { timeout: 120_000 })
  const result = await page.evaluate(() => window.__benchResult)
  if (result.error) throw new Error(result.error)
  const ms = (v) => `${v.toFixed(3)} ms`
  console.log(`analysis chart, 6,000 candles + one analysis's overlays`)
  console.log(`  live tick update (script): median ${ms(result.tickMedianMs)}, p95 ${ms(result.tickP95Ms)}   (target < 1 ms)`)
  console.log(`  page back 1,000 candles:   ${ms(result.pageBackMs)} → ${result.pageRows} rows   (target < 16 ms)`)
  console.log(`    of which merging and converting the rows: ${ms(result.mergeMs)}; the library's setData of 6,000 bars alone: ${ms(result.setDataMs)}`)
  if (result.heapBeforeMB !== null) {
    console.log(`  heap before / after 10 interval switches: ${result.heapBeforeMB.toFixed(1)} MB / ${result.heapAfterMB.toFixed(1)} MB`)
  }
} finally {
  await browser.close()
  server.close()
  fs.rmSync(outDir, { recursive: true, force: true })
}
