// The analysis workspace's chart against the local service: candles that appear and follow the tick
// stream, paging back into history without a gap or a duplicate at the seam, quick timeframe and
// symbol switches that end on the last choice, the saved PNG, and after an analysis its structure
// drawn at the prices the price axis maps them to, with the plan cards beside it.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import { openSignedInBrowser } from './harness.mjs'
import { decodePng } from './analysis-chart-pixels.mjs'
import { chooseDrawings, drawingsForTimeframe } from '../../ui/analysis/overlays/structureDrawings.js'

const base = process.env.OMBRIX_E2E_BASE
const HOUR_MS = 3_600_000
const LEVELS_DRAWN = 4
// The overlay's line colour.
const OVERLAY_RGB = [0x87, 0x60, 0xb6]

// "26-03-05 14:00" of the read-out (UTC+8) as ms; only differences matter.
function readoutTimeMs(text) {
  const match = /(\d{2})-(\d{2})-(\d{2}) (\d{2}):(\d{2})/.exec(text)
  assert.ok(match, `a read-out time in ${JSON.stringify(text)}`)
  const [, yy, mm, dd, hh, mi] = match.map(Number)
  return Date.UTC(2000 + yy, mm - 1, dd, hh, mi)
}

describe('analysis chart', () => {
  let browser
  let page
  let chart
  let account

  before(async () => {
    ;({ browser, page, account } = await openSignedInBrowser(base, 'chart'))
    await page.getByRole('button', { name: '解盘', exact: true }).click()
    chart = page.getByRole('region', { name: 'K线图' })
    await chart.waitFor()
  })

  after(async () => {
    await browser?.close()
  })

  const readout = () => chart.getByTestId('chart-readout')
  const wrap = () => chart.locator('#aiChartWrap')

  async function waitForSeries(symbol, interval) {
    await page.waitForFunction(
      ({ key }) => document.querySelector('#aiChartWrap')?.dataset.displayed === key,
      { key: `${symbol}:${interval}` },
      { timeout: 20_000 },
    )
    await assertNotBusy()
  }

  async function assertNotBusy() {
    await page.waitForFunction(() => document.querySelector('#aiChartWrap')?.getAttribute('aria-busy') === 'false')
  }

  // Moves the pointer across a horizontal band of the chart and collects the read-out's bar times.
  async function hoveredBarTimes(fromX, toX, step = 3) {
    const box = await wrap().boundingBox()
    const y = box.y + box.height * 0.5
    const times = []
    for (let x = fromX; x <= toX; x += step) {
      await page.mouse.move(box.x + x, y)
      const text = await readout().locator('.time').textContent()
      const ms = readoutTimeMs(text)
      if (times.at(-1) !== ms) times.push(ms)
    }
    await page.mouse.move(box.x + box.width + 40, box.y - 40)
    return times
  }

  function assertConsecutive(times, stepMs) {
    assert.ok(times.length >= 5, `enough bars hovered (${times.length})`)
    for (let i = 1; i < times.length; i += 1) {
      assert.equal(times[i] - times[i - 1], stepMs, `bars ${i - 1} and ${i} are one interval apart`)
    }
  }

  test('BTCUSDT 1h: candles appear and the last one follows the ticks', async () => {
    await chart.getByRole('button', { name: '1H', exact: true }).click()
    await waitForSeries('BTCUSDT', '1h')
    const closeText = () => readout().locator('span', { hasText: '收' }).locator('b').textContent()
    const first = await closeText()
    await page.waitForFunction(
      (before) => {
        const spans = [...document.querySelectorAll('[data-testid=chart-readout] span')]
        const close = spans.find((span) => span.textContent.trim().startsWith('收'))
        return close && close.querySelector('b').textContent !== before
      },
      first,
      { timeout: 20_000 },
    )
    await chart.getByText('实时行情').waitFor({ timeout: 20_000 })
  })

  test('a new candle starts at the interval boundary without a reload', async () => {
    await chart.getByRole('button', { name: /更多|1m/ }).first().click()
    await page.getByRole('menuitemradio', { name: '1分钟' }).click()
    await waitForSeries('BTCUSDT', '1m')
    const lastBar = async () => readoutTimeMs(await readout().locator('.time').textContent())
    const start = await lastBar()
    await page.waitForFunction(
      (before) => {
        const text = document.querySelector('[data-testid=chart-readout] .time')?.textContent ?? ''
        const match = /(\d{2})-(\d{2})-(\d{2}) (\d{2}):(\d{2})/.exec(text)
        return match && Date.UTC(2000 + +match[1], +match[2] - 1, +match[3], +match[4], +match[5]) > before
      },
      start,
      { timeout: 75_000 },
    )
    assert.equal((await lastBar()) - start, 60_000)
    assert.equal(await wrap().getAttribute('data-displayed'), 'BTCUSDT:1m')
  })

  test('dragging left pages back into history without a gap or a duplicate at the seam', async () => {
    await chart.getByRole('button', { name: '1H', exact: true }).click()
    await waitForSeries('BTCUSDT', '1h')
    const box = await wrap().boundingBox()
    const klinesBefore = []
    page.on('request', (request) => {
      if (request.url().includes('/api/klines') && request.url().includes('before=')) klinesBefore.push(request.url())
    })
    // Drag the candles to the right (looking further back) until an older page was requested.
    for (let attempt = 0; attempt < 12 && klinesBefore.length === 0; attempt += 1) {
      await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.5)
      await page.mouse.down()
      await page.mouse.move(box.x + box.width * 0.8, box.y + box.height * 0.5, { steps: 8 })
      await page.mouse.up()
      await page.waitForTimeout(150)
    }
    assert.ok(klinesBefore.length > 0, 'an older page was requested')
    const seam = Number(new URL(klinesBefore[0]).searchParams.get('before'))
    await chart.getByTestId('chart-status').filter({ hasNotText: '正在加载历史' }).waitFor()
    await page.waitForFunction(() => !document.querySelector('[data-testid=chart-status]')?.textContent.includes('正在加载历史'))
    // Paging starts a few bars before the oldest bar comes into view, so the seam may sit just outside the
    // plot: hover across it, and drag the bars by the missing distance until the seam is among them.
    const seamShown = (seam + 8 * 3600) * 1000
    let times = await hoveredBarTimes(6, box.width - 80)
    for (let attempt = 0; attempt < 4 && !(times[0] < seamShown && times.at(-1) > seamShown); attempt += 1) {
      const barWidth = (box.width - 86) / Math.max(times.length - 1, 1)
      const barsAway = times[0] >= seamShown ? (times[0] - seamShown) / HOUR_MS + 5 : (seamShown - times.at(-1)) / HOUR_MS + 5
      const shift = Math.sign(times[0] - seamShown + 1) * Math.min(barsAway * barWidth, box.width * 0.6)
      const y = box.y + box.height * 0.5
      const fromX = box.x + box.width * (shift > 0 ? 0.2 : 0.8)
      await page.mouse.move(fromX, y)
      await page.mouse.down()
      await page.mouse.move(fromX + shift, y, { steps: 8 })
      await page.mouse.up()
      await page.waitForFunction(() => !document.querySelector('[data-testid=chart-status]')?.textContent.includes('正在加载历史'))
      times = await hoveredBarTimes(6, box.width - 80)
    }
    assertConsecutive(times, HOUR_MS)
    assert.ok(times.includes(seamShown) && times.includes(seamShown - HOUR_MS), 'the hovered bars span the seam')
  })

  test('quick timeframe and symbol switches end on the last choice and never mix series', async () => {
    for (const label of ['4H', '1D', '15m', '1H', '4H', '15m', '1D']) {
      await chart.getByRole('button', { name: label, exact: true }).click()
    }
    await chart.getByRole('button', { name: '4H', exact: true }).click()
    await waitForSeries('BTCUSDT', '4h')
    assert.equal(await chart.getByRole('button', { name: '4H', exact: true }).getAttribute('aria-pressed'), 'true')
    const box = await wrap().boundingBox()
    const times = await hoveredBarTimes(box.width * 0.3, box.width * 0.7, 4)
    assertConsecutive(times, 4 * HOUR_MS)
    for (const time of times) assert.equal(new Date(time).getUTCHours() % 4, 0, 'every bar is a 4h bar')
  })

  test('the chart saves as a PNG download in the browser', async () => {
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      chart.getByRole('button', { name: '保存图片' }).click(),
    ])
    assert.match(download.suggestedFilename(), /^Ombrix-View-BTCUSDT-4h-\d{8}-\d{4}\.png$/)
    const bytes = fs.readFileSync(await download.path())
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
    assert.ok(bytes.length > 5000, 'the image holds the chart')
  })

  test('quick symbol switches end on the last symbol', async () => {
    const eth = await (await fetch(`${base}/api/ticker?symbol=ETHUSDT`)).json()
    for (const symbol of ['ETHUSDT', 'SOLUSDT', 'BTCUSDT', 'DOGEUSDT', 'ETHUSDT']) {
      await page.evaluate((hash) => (location.hash = hash), `#/coin/${symbol}`)
    }
    await page.waitForFunction(() => document.querySelector('#aiChartWrap')?.dataset.displayed?.startsWith('ETHUSDT:'), null, {
      timeout: 20_000,
    })
    await assertNotBusy()
    const box = await wrap().boundingBox()
    const closes = []
    for (let x = box.width * 0.2; x <= box.width * 0.8; x += 40) {
      await page.mouse.move(box.x + x, box.y + box.height / 2)
      const text = await readout().locator('span', { hasText: '收' }).locator('b').textContent()
      closes.push(Number(text.replace(/,/g, '')))
    }
    await page.mouse.move(box.x + box.width + 40, box.y - 40)
    for (const close of closes) {
      assert.ok(Math.abs(close / eth.price - 1) < 0.3, `bar close ${close} belongs to ETHUSDT (${eth.price})`)
    }
    await page.getByRole('button', { name: '解盘', exact: true }).click()
    await page.evaluate(() => (location.hash = '#/coin/BTCUSDT'))
    await page.getByRole('button', { name: '解盘', exact: true }).click()
    await page.waitForFunction(() => document.querySelector('#aiChartWrap')?.dataset.displayed?.startsWith('BTCUSDT:'))
  })

  // How many pixels of the pane have exactly the colour (the grid lines of the theme's palette).
  async function pixelsOfColour(rgb) {
    const image = decodePng(await chart.locator('#aiChart').screenshot())
    let count = 0
    for (let i = 0; i < image.data.length; i += 4) {
      if (image.data[i] === rgb[0] && image.data[i + 1] === rgb[1] && image.data[i + 2] === rgb[2]) count += 1
    }
    return count
  }

  // The theme switch sits in the account menu; a picker left open by an earlier step takes the first click.
  async function chooseTheme(value) {
    const select = page.locator('select[data-testid=theme]:visible')
    for (let attempt = 0; attempt < 3 && (await select.count()) === 0; attempt += 1) {
      await page.keyboard.press('Escape')
      await page.click('[data-testid=account-menu]')
      await page.waitForTimeout(200)
    }
    await select.selectOption(value)
    await page.click('[data-testid=account-menu]')
  }

  test('the chart palette follows the theme live', async () => {
    const LIGHT_GRID = [0xed, 0xf0, 0xf5]
    const DARK_GRID = [0x2a, 0x38, 0x32]
    await chooseTheme('light')
    await page.waitForTimeout(300)
    assert.ok((await pixelsOfColour(LIGHT_GRID)) > 500, 'light grid lines')
    await chooseTheme('dark')
    await page.waitForTimeout(300)
    assert.ok((await pixelsOfColour(DARK_GRID)) > 500, 'dark grid lines')
    assert.equal(await pixelsOfColour(LIGHT_GRID), 0, 'no light grid line left')
    await chooseTheme('light')
  })

  // The price axis's labels give the price → y mapping the user reads; the image gives the line.
  async function levelRowsAndAxis() {
    const image = decodePng(await chart.locator('#aiChart').screenshot())
    const rows = []
    for (let y = 0; y < image.height; y += 1) {
      let hits = 0
      for (let x = 0; x < image.width; x += 1) {
        const i = (y * image.width + x) * 4
        if (OVERLAY_RGB.every((value, k) => Math.abs(image.data[i + k] - value) <= 16)) hits += 1
      }
      if (hits >= image.width * 0.25) rows.push(y)
    }
    const ticks = await page.evaluate(() =>
      [...document.querySelectorAll('#aiChartWrap .axis-tick')].map((tick) => ({
        price: Number(tick.textContent.replace(/,/g, '')),
        y: parseFloat(tick.style.top),
      })),
    )
    return { rows, ticks, height: image.height }
  }

  function expectedY(ticks, price) {
    assert.ok(ticks.length >= 2, 'the price axis shows ticks')
    const [a, b] = [ticks[0], ticks.at(-1)]
    return a.y + ((price - a.price) * (b.y - a.y)) / (b.price - a.price)
  }

  function assertLevelsDrawn({ rows, ticks, height }, prices) {
    let checked = 0
    for (const price of prices) {
      const y = expectedY(ticks, price)
      if (y < 8 || y > height - 8) continue
      checked += 1
      assert.ok(
        rows.some((row) => Math.abs(row - Math.round(y)) <= 1),
        `a level line at y ${y.toFixed(1)} for ${price} (rows ${rows.join(', ')})`,
      )
    }
    return checked
  }

  test('after an analysis its levels sit where the price scale maps their prices, and the plan cards show', async () => {
    await chart.getByRole('button', { name: '1H', exact: true }).click()
    await waitForSeries('BTCUSDT', '1h')
    const asked = page.waitForRequest((request) => request.url().endsWith('/api/panjie/analyze'))
    await page.getByRole('button', { name: '✦ 开始 AI 解盘' }).click()
    const { request_id: requestId } = (await asked).postDataJSON()
    const drawingSwitch = page.getByRole('checkbox', { name: '结构绘图' })
    await drawingSwitch.waitFor({ timeout: 30_000 })
    // The same answer as the page got, read back through the service's recovery endpoint.
    const poll = await fetch(`${base}/api/panjie/requests/analyze/${requestId}`, {
      headers: { authorization: `Bearer ${account.token}` },
    })
    const record = (await poll.json()).result
    const chosen = chooseDrawings({ school: record.packet.school, packet: record.packet })
    const drawings = drawingsForTimeframe(chosen, '1h')
    assert.ok(drawings, 'the analysis has drawings for the chart timeframe')
    const prices = drawings.levels.slice(-LEVELS_DRAWN).map((level) => Number(level.price))
    assert.ok(prices.length > 0, 'the analysis gives levels')
    await page.waitForTimeout(300)
    assert.ok(assertLevelsDrawn(await levelRowsAndAxis(), prices) > 0, 'at least one level lies inside the pane')

    // Stretching the price axis moves every line to the price's new y.
    const box = await wrap().boundingBox()
    await page.mouse.move(box.x + box.width - 20, box.y + box.height * 0.4)
    await page.mouse.down()
    await page.mouse.move(box.x + box.width - 20, box.y + box.height * 0.4 - 120, { steps: 6 })
    await page.mouse.up()
    await page.waitForTimeout(300)
    assertLevelsDrawn(await levelRowsAndAxis(), prices)
    await chart.getByRole('button', { name: '恢复比例' }).click()

    // Switched off, the structure leaves the chart.
    await drawingSwitch.uncheck()
    await page.waitForTimeout(300)
    assert.deepEqual((await levelRowsAndAxis()).rows, [])
    await drawingSwitch.check()

    // Plan cards: prices in the BTCUSDT format (one decimal, thousands separators), stable while ticks arrive.
    assert.ok(record.analysis.execution_plan, 'the answer carries an execution plan')
    {
      const card = page.getByRole('article', { name: '当前参考方案' })
      await card.waitFor()
      const text = await card.textContent()
      assert.match(text, /当前动作/)
      assert.match(text, /止损与失效\s*\d{1,3}(,\d{3})*\.\d(?!\d)/)
      await page.waitForTimeout(2000)
      assert.equal(await card.textContent(), text)
    }
  })
})
