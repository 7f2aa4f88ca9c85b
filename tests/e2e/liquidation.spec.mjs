// The liquidation map journey: open it for BTCUSDT from the market screen, check the drawn heat against
// the service's own grid (a few cells' colours, so fonts never matter), inspect with the mouse, the wheel
// and the keyboard, switch range and symbol, reload (the cached view shows at once, then refreshes) and
// meet a damaged view, which shows the error state and never a half-drawn map.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { openBrowser, openSignedIn, registerThroughService, uniqueEmail } from './harness.mjs'

const base = process.env.OMBRIX_E2E_BASE

// The colour scale, written out from its definition: seven stops, value 0 has its own colour.
const STOPS = [
  [15, 35, 40],
  [19, 64, 78],
  [25, 101, 109],
  [44, 142, 117],
  [113, 177, 89],
  [200, 199, 78],
  [245, 224, 124],
]
function colourOf(value) {
  if (value === 0) return [16, 30, 32]
  const position = Math.min(value / 255, 0.999) * 6
  const i = Math.floor(position)
  return STOPS[i].map((channel, k) => Math.round(channel + (STOPS[i + 1][k] - channel) * (position - i)))
}

async function damage(source, symbol, window, mode) {
  const response = await fetch(`${base}/api/dev/liquidation/damage`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ source, symbol, window, mode }),
  })
  assert.equal(response.status, 200)
}

// The plot rectangle and the visible range of a view drawn unzoomed in a wrapper of this size.
function layout(view, width, height) {
  const compact = width < 520
  const left = compact ? 5 : 12
  const right = width - (compact ? 55 : 68) - (compact ? 28 : 65) - 8
  const top = 14
  const bottom = height - 28
  const t0 = Math.min(view.view_from_ms ?? view.time_ms[0], view.time_ms[0])
  const t1 = Math.max(view.view_to_ms ?? view.time_ms.at(-1), view.time_ms.at(-1))
  const p1 = view.price_edges[0]
  const p0 = view.price_edges.at(-1)
  return {
    x: (t) => left + ((t - t0) / (t1 - t0)) * (right - left),
    y: (p) => top + ((p1 - p) / (p1 - p0)) * (bottom - top),
    left,
    right,
    top,
    bottom,
  }
}

// Cells spread over the plot, away from grid lines and the price lines. A pixel at a cell's centre may
// show a neighbouring cell after scaling, so each cell carries the values of its 3 × 3 neighbourhood.
function sampleCells(view, width, height, wanted = 12) {
  const heat = Buffer.from(view.heat_u8, 'base64')
  const { cols, rows, time_ms: times, price_edges: edges } = view
  const at = (c, r) => heat[c * rows + r]
  const plot = layout(view, width, height)
  const gridYs = [0, 1, 2, 3, 4, 5].map((k) => plot.top + (k * (plot.bottom - plot.top)) / 5)
  const gridXs = [0, 1, 2, 3, 4].map((k) => plot.left + (k * (plot.right - plot.left)) / 4)
  const lastMarkY = plot.y(view.mark_prices.at(-1))
  const far = (list, v, d) => list.every((u) => Math.abs(u - v) > d)
  const cells = []
  for (let c = 3; c < cols - 3; c += 11) {
    if (view.gaps?.slice(c - 2, c + 3).some(Boolean)) continue
    const markYs = view.mark_prices.slice(c - 2, c + 3).map((p) => plot.y(p))
    for (let r = 2; r < rows - 2; r += 7) {
      const x = (plot.x(times[c]) + plot.x(times[c + 1])) / 2
      const y = (plot.y(edges[r]) + plot.y(edges[r + 1])) / 2
      if (!far(gridXs, x, 3) || !far(gridYs, y, 3) || !far(markYs, y, 5) || Math.abs(y - lastMarkY) < 4) continue
      const around = []
      for (let dc = -1; dc <= 1; dc += 1) for (let dr = -1; dr <= 1; dr += 1) around.push(at(c + dc, r + dr))
      cells.push({ c, r, value: at(c, r), around, x, y })
    }
  }
  const spread = (list, count) => list.filter((_, i) => i % Math.max(1, Math.floor(list.length / count)) === 0).slice(0, count)
  const bright = spread(cells.filter((cell) => cell.value > 100), wanted / 2)
  return [...bright, ...spread(cells.filter((cell) => cell.value <= 100), wanted - bright.length)]
}

describe('liquidation map', () => {
  let browser
  let page
  const views = new Map() // view key -> newest full view the page received

  before(async () => {
    browser = await openBrowser()
    page = browser.page
    await page.setViewportSize({ width: 1600, height: 1000 })
    page.on('response', async (response) => {
      if (!response.url().includes('/api/market/liquidation/map?')) return
      try {
        const view = await response.json()
        const whole = view.heat_u8 && Buffer.from(view.heat_u8, 'base64').length === view.cols * view.rows
        if (whole) views.set(`${view.source}:${view.symbol}:${view.window}`, view)
      } catch {
        // a response the page abandoned
      }
    })
    const account = await registerThroughService(base, uniqueEmail('liq'))
    await openSignedIn(page, base, account)
    await page.locator('.shell-frame').waitFor()
  })

  after(async () => {
    await browser?.close()
  })

  const map = () => page.getByTestId('liquidation-map')
  const canvas = () => map().getByRole('img', { name: /清算热力图/ })
  const tooltip = () => page.getByTestId('map-tooltip')
  const badge = () => map().getByRole('status').filter({ hasText: /切换中|上次快照|更新延迟/ })

  async function openMap() {
    await page.click('[data-tab=market]')
    await page.getByRole('tab', { name: '数据' }).click()
    await page.getByRole('tab', { name: '清算图' }).click()
    await map().waitFor()
  }

  async function waitDrawn(key) {
    await map().getByText('单格最高').waitFor()
    const deadline = Date.now() + 20_000
    while (!views.has(key) && Date.now() < deadline) await page.waitForTimeout(100)
    assert.ok(views.has(key), `the page received ${key}`)
    await badge().waitFor({ state: 'detached' })
    await page.waitForTimeout(150) // the next animation frame paints
  }

  async function pixels(points) {
    return canvas().evaluate((element, list) => {
      const ratio = element.width / element.clientWidth
      const context = element.getContext('2d')
      return list.map(({ x, y }) => [...context.getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data.slice(0, 3)])
    }, points)
  }

  async function canvasSize() {
    return canvas().evaluate((element) => ({ width: element.clientWidth, height: element.clientHeight }))
  }

  async function canvasPicture() {
    return canvas().evaluate((element) => element.toDataURL())
  }

  async function assertHeatMatches(key) {
    const view = views.get(key)
    const { width, height } = await canvasSize()
    const cells = sampleCells(view, width, height)
    assert.ok(cells.length >= 8, `enough cells to sample (${cells.length})`)
    assert.ok(cells.some((cell) => cell.value > 100), 'some sampled cells are bright')
    const seen = await pixels(cells)
    const distance = (a, b) => Math.max(...a.map((channel, k) => Math.abs(channel - b[k])))
    cells.forEach((cell, i) => {
      const off = Math.min(...cell.around.map((value) => distance(colourOf(value), seen[i])))
      assert.ok(off <= 4, `cell ${cell.c}/${cell.r} value ${cell.value}: expected ${colourOf(cell.value)}, saw ${seen[i]}`)
    })
    return cells
  }

  test('opens for BTCUSDT and draws the service grid cell for cell', async () => {
    await openMap()
    await map().getByRole('button', { name: '选择币种' }).filter({ hasText: 'BTC / USDT' }).waitFor()
    await waitDrawn('binance:BTCUSDT:24h')
    assert.equal(views.get('binance:BTCUSDT:24h').cols, 720)
    assert.equal(views.get('binance:BTCUSDT:24h').rows, 300)
    await assertHeatMatches('binance:BTCUSDT:24h')
    await map().getByText('单格最高').waitFor()
    await map().getByText('↑ 上方空单潜在清算区').waitFor()
  })

  test('hover shows the band, time and amount; the wheel zooms around the pointer; a double click resets', async () => {
    const box = await canvas().boundingBox()
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.4)
    await tooltip().waitFor()
    const text = await tooltip().innerText()
    assert.match(text, /Binance/)
    assert.match(text, /[\d,.]+ – [\d,.]+/)
    assert.match(text, /估算金额 .*USDT/)
    assert.match(text, /相对强度：(无明显热区|高|中|低)/)
    assert.match(await map().locator('.map-card__foot').innerText(), /分布：/)

    const before = await canvasPicture()
    await page.mouse.wheel(0, -400)
    await page.waitForTimeout(200)
    assert.notEqual(await canvasPicture(), before, 'the wheel zoomed in')
    await page.mouse.dblclick(box.x + box.width * 0.6, box.y + box.height * 0.4)
    await page.waitForTimeout(200)
    assert.equal(await canvasPicture(), before, 'a double click shows the whole map again')
    await page.mouse.move(box.x + box.width + 40, box.y - 40)
    await tooltip().waitFor({ state: 'detached' })
  })

  test('the keyboard inspects cell by cell and zooms', async () => {
    await canvas().focus()
    await page.keyboard.press('ArrowLeft')
    await tooltip().getByText('已固定').waitFor()
    const first = await tooltip().innerText()
    await page.keyboard.press('ArrowUp')
    await page.keyboard.press('ArrowUp')
    // The tooltip follows the inspected cell at the next frame.
    let higher = first
    for (let frame = 0; frame < 100 && higher === first; frame += 1) {
      await page.waitForTimeout(20)
      higher = await tooltip().innerText()
    }
    assert.notEqual(higher, first)
    const low = (text) => Number(/([\d,.]+) – /.exec(text)[1].replace(/,/g, ''))
    assert.ok(low(higher) > low(first), 'Up moves to a higher band')
    const before = await canvasPicture()
    await page.keyboard.press('+')
    await page.waitForTimeout(200)
    assert.notEqual(await canvasPicture(), before)
    await page.keyboard.press('0')
    await page.keyboard.press('Escape')
    await tooltip().waitFor({ state: 'detached' })
  })

  test('switching range and symbol draws the new selection', async () => {
    await map().getByRole('button', { name: '6小时' }).click()
    await waitDrawn('binance:BTCUSDT:6h')
    await assertHeatMatches('binance:BTCUSDT:6h')

    await map().getByRole('button', { name: '选择币种' }).click()
    await page.getByRole('combobox', { name: '搜索币种或交易对' }).fill('ETH')
    const first = page.getByRole('listbox').getByRole('option').first()
    await first.waitFor()
    assert.match(await first.innerText(), /ETH/)
    await page.keyboard.press('Enter')
    await map().getByRole('button', { name: '选择币种' }).filter({ hasText: 'ETH / USDT' }).waitFor()
    await waitDrawn('binance:ETHUSDT:6h')
    await assertHeatMatches('binance:ETHUSDT:6h')

    await map().getByRole('button', { name: '24小时' }).click()
    await waitDrawn('binance:ETHUSDT:24h')
  })

  test('after a reload the cached view shows at once, then the fresh one replaces it', async () => {
    let release
    const held = new Promise((resolve) => (release = resolve))
    const passing = []
    const hold = (route) => {
      const passed = held.then(() => route.continue())
      passing.push(passed)
      return passed
    }
    await page.route('**/api/market/liquidation/map?*', hold)
    await page.reload()
    await page.locator('.shell-frame').waitFor()
    await openMap()
    await map().getByRole('button', { name: '选择币种' }).filter({ hasText: 'ETH / USDT' }).waitFor()
    // Nothing has come from the service yet, and the map is already drawn from the stored view.
    await map().getByText('上次快照 · 正在更新').waitFor()
    await page.waitForTimeout(150)
    await assertHeatMatches('binance:ETHUSDT:24h')
    const answered = page.waitForResponse((response) => response.url().includes('symbol=ETHUSDT&window=24h'))
    release()
    await Promise.all(passing)
    await page.unroute('**/api/market/liquidation/map?*', hold)
    const answer = await (await answered).json()
    // The request named the stored revision: either unchanged, or a newer grid that is then drawn.
    await badge().waitFor({ state: 'detached' })
    await page.waitForTimeout(150)
    if (answer.unchanged !== true) await assertHeatMatches('binance:ETHUSDT:24h')
  })

  test('a damaged view shows the error state and no map; a good one draws again', async () => {
    await damage('binance', 'ETHUSDT', '3d', 'truncated')
    await map().getByRole('button', { name: '3天' }).click()
    const alert = map().getByRole('alert')
    await alert.getByText('清算图数据不完整，请重试').waitFor()
    await page.waitForTimeout(150)
    const { width, height } = await canvasSize()
    const points = [0.2, 0.4, 0.6, 0.8].flatMap((fx) => [0.25, 0.5, 0.75].map((fy) => ({ x: width * fx * 0.8, y: height * fy })))
    for (const colour of await pixels(points)) assert.deepEqual(colour, [16, 30, 32], 'nothing of a map is drawn')

    await damage('binance', 'ETHUSDT', '3d', 'nan')
    await alert.getByRole('button', { name: '刷新数据' }).click()
    await alert.getByText('清算图数据不完整，请重试').waitFor()

    await damage('binance', 'ETHUSDT', '3d', 'off')
    await map().getByRole('button', { name: '刷新数据' }).click()
    await waitDrawn('binance:ETHUSDT:3d')
    await assertHeatMatches('binance:ETHUSDT:3d')
  })
})
