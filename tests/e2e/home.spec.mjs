// The home screen against the local service: live quotes with their freshness labels, the watchlist
// synced with the service, the global search and the overview panel's picker and analyse button.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { openSignedInBrowser } from './harness.mjs'
import { serviceApi } from '../support/localService.mjs'

const base = process.env.OMBRIX_E2E_BASE

// The price text of one quote row.
function rowPrice(page, symbol) {
  return page.locator(`.quote-row[data-symbol="${symbol}"] [data-role=price]`)
}

async function priceChanges(page, locator, withinMs = 6_000) {
  const first = await locator.textContent()
  const deadline = Date.now() + withinMs
  while (Date.now() < deadline) {
    await page.waitForTimeout(250)
    if ((await locator.textContent()) !== first) return true
  }
  return false
}

describe('home screen', () => {
  let browser
  let page
  let account

  before(async () => {
    ;({ browser, page, account } = await openSignedInBrowser(base, 'home'))
    await page.getByRole('heading', { name: '行情' }).waitFor()
  })

  after(async () => {
    await browser?.close()
  })

  test('a new account lands on the quote list with an empty watchlist and the BTC overview', async () => {
    for (const name of ['自选', '热门', '涨幅榜', '跌幅榜']) await page.getByRole('tab', { name }).waitFor()
    await page.getByRole('button', { name: /还没有自选币种/ }).waitFor()
    await page.getByRole('heading', { name: 'BTC 概览' }).waitFor()
    await page.locator('[data-role=overview-price]').filter({ hasText: /\d/ }).waitFor()
    for (const label of ['24h最高', '24h最低', '24h成交额']) await page.getByText(label, { exact: true }).first().waitFor()
    const chart = page.getByRole('img', { name: 'BTCUSDT近24小时趋势' })
    await chart.locator('canvas').first().waitFor()
    assert.equal(Math.round((await chart.locator('.overview-chart__canvas').boundingBox()).height), 145)
    await page.locator('.macro-item').nth(2).waitFor()
    assert.equal(await page.locator('.macro-item').count(), 3)
    await page.getByRole('button', { name: '完整日历 ›' }).waitFor()
  })

  test('popular coins show live prices that move, with logos and sparklines', async () => {
    await page.getByRole('tab', { name: '热门' }).click()
    const rows = page.locator('.quote-row')
    await rows.nth(5).waitFor()
    assert.deepEqual(
      await rows.evaluateAll((items) => items.map((item) => item.dataset.symbol)),
      ['BTCUSDT', 'ETHUSDT', 'SOLUSDT', 'BNBUSDT', 'XRPUSDT', 'DOGEUSDT'],
    )
    await page.locator('[data-role=stream-state]', { hasText: '实时' }).waitFor()
    await rowPrice(page, 'BTCUSDT').filter({ hasText: /\d/ }).waitFor()
    const moved = []
    for (const symbol of ['BTCUSDT', 'ETHUSDT', 'DOGEUSDT']) moved.push(await priceChanges(page, rowPrice(page, symbol)))
    assert.ok(moved.some(Boolean), 'a live price changes within seconds')
    assert.equal(await page.locator('.quote-row [data-role=freshness]').count(), 0, 'live prices carry no age label')
    assert.equal(await page.locator('.quote-row .coin-icon').count(), 6)
    await page.getByRole('img', { name: '近24小时每小时价格趋势' }).first().waitFor()
    // The caption names the contract, or the tracking label once smart money follows the coin.
    assert.match(await page.locator('.quote-row[data-symbol=BTCUSDT] .row-sub').textContent(), /BTC \/ USDT 永续|追踪池 · /)
  })

  test('the gainers and losers segments list at most 8 coins each', async () => {
    for (const name of ['涨幅榜', '跌幅榜']) {
      await page.getByRole('tab', { name }).click()
      await page.locator('.quote-row').first().waitFor()
      const count = await page.locator('.quote-row').count()
      assert.ok(count > 0 && count <= 8, `${name}: ${count} rows`)
    }
  })

  test('a star in the popular list adds the coin to the watchlist, on the service and after a reload', async () => {
    await page.getByRole('tab', { name: '热门' }).click()
    await page.getByRole('button', { name: '收藏 XRP' }).click()
    await page.getByRole('button', { name: '取消收藏 XRP' }).waitFor()
    await page.getByRole('tab', { name: '自选' }).click()
    await page.locator('.quote-row[data-symbol=XRPUSDT]').waitFor()
    const onService = async () => (await serviceApi(base, '/favorites', { token: account.token })).map((item) => item.symbol)
    for (let i = 0; i < 20 && !(await onService()).includes('XRPUSDT'); i += 1) await page.waitForTimeout(100)
    assert.deepEqual(await onService(), ['XRPUSDT'])

    await page.reload()
    await page.locator('.quote-row[data-symbol=XRPUSDT]').waitFor()

    await page.getByRole('button', { name: '取消收藏 XRP' }).click()
    await page.getByRole('button', { name: /还没有自选币种/ }).waitFor()
    for (let i = 0; i < 20 && (await onService()).length; i += 1) await page.waitForTimeout(100)
    assert.deepEqual(await onService(), [])
  })

  test('Ctrl+K opens the search; "eth" lists ETHUSDT, which opens the analysis tab on it', async () => {
    await page.keyboard.press('Control+k')
    const box = page.getByRole('searchbox', { name: '搜索币种' })
    await page.waitForFunction(() => document.activeElement?.classList.contains('chrome-search-input'))
    await page.getByText('热门币种').waitFor()
    await page.getByText('选择币种进入解盘').waitFor()
    await box.fill('eth')
    const pick = page.locator('.search-row[data-symbol=ETHUSDT] .search-pick')
    await pick.waitFor()
    const listed = await page.locator('.search-row').evaluateAll((rows) => rows.map((row) => row.dataset.symbol))
    assert.ok(listed.length <= 30 && listed.every((symbol) => symbol.includes('ETH')), listed.join(','))
    await pick.click()
    await page.waitForFunction(() => location.hash === '#/ai')
    await page.getByRole('tab', { name: /ETH/, selected: true }).waitFor()
    await page.locator('[data-tab=home]').click()
    await page.getByRole('heading', { name: '行情' }).waitFor()
  })

  test('Escape closes the search; the empty watchlist button searches in favourites mode', async () => {
    await page.getByRole('searchbox', { name: '搜索币种' }).click()
    await page.getByText('热门币种').waitFor()
    await page.keyboard.press('Escape')
    await page.locator('.search-panel').waitFor({ state: 'detached' })

    await page.getByRole('tab', { name: '自选' }).click()
    await page.getByRole('button', { name: /还没有自选币种/ }).click()
    await page.getByText('选择币种加入自选').waitFor()
    await page.getByRole('searchbox', { name: '搜索币种' }).fill('sol')
    await page.locator('.search-row[data-symbol=SOLUSDT] .search-pick').click()
    await page.locator('.search-panel').waitFor({ state: 'detached' })
    await page.locator('.quote-row[data-symbol=SOLUSDT]').waitFor()
    assert.equal(await page.evaluate(() => location.hash), '#/home')
  })

  test('the overview picker changes the symbol; the analyse button opens the analysis tab', async () => {
    await page.getByRole('button', { name: '切换概览币种' }).click()
    const input = page.getByRole('combobox', { name: '切换概览币种' })
    await input.fill('dog')
    await page.getByRole('option', { name: /DOGE/ }).first().waitFor()
    await input.press('Enter')
    await page.getByRole('heading', { name: 'DOGE 概览' }).waitFor()
    await page.getByRole('img', { name: 'DOGEUSDT近24小时趋势' }).waitFor()

    await page.locator('.quote-row[data-symbol=SOLUSDT] .row-main').click()
    await page.getByRole('heading', { name: 'SOL 概览' }).waitFor()

    await page.getByRole('button', { name: '打开解盘 →' }).click()
    await page.waitForFunction(() => location.hash === '#/ai')
    await page.getByRole('tab', { name: /SOL/, selected: true }).waitFor()
    await page.locator('[data-tab=home]').click()
  })
})
