// The smart-money tab against the local service: every section shows service data with dollar amounts
// and relative times, the feed gains the action a wallet just took, leaving the tab stops its polling,
// a failing service keeps the records shown with their time, and English / Traditional Chinese.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { openSignedInBrowser } from './harness.mjs'
import { serviceApi } from '../support/localService.mjs'

const base = process.env.OMBRIX_E2E_BASE
const SMART_READS = /\/api\/v1\/smart-money\/(feed|discover|leaderboard|subs)/

describe('smart money screen', () => {
  let browser
  let page
  let account

  before(async () => {
    ;({ browser, page, account } = await openSignedInBrowser(base, 'smart'))
    await page.locator('.shell-frame').waitFor()
    await page.click('[data-tab=smart]')
    await page.locator('[data-screen=smart]').waitFor()
  })

  after(async () => {
    await browser?.close()
  })

  const screen = () => page.locator('[data-screen=smart]')

  test('clues, identity actions, the feed and the ranking show service data', async () => {
    await screen().getByRole('heading', { name: '聪明钱' }).waitFor()
    await screen().getByText('看见动作，追踪变化。').waitFor()
    await screen().locator('.ob-clue').first().waitFor()
    assert.match(await screen().getByRole('heading', { name: '正在发生' }).locator('..').textContent(), /\d+ 条/)
    const firstRow = screen().locator('.sm-action').first()
    await firstRow.waitFor()
    assert.match(await firstRow.textContent(), /\$[\d,.]+(万|亿)?/)
    assert.match(await firstRow.textContent(), /刚刚|\d+ 分钟前|\d+ 小时前/)
    assert.match(await screen().getByText(/^列表刷新 /).textContent(), /本地时间 UTC/)
    const rankRow = screen().locator('.sm-rank-row').first()
    await rankRow.waitFor()
    assert.match(await rankRow.textContent(), /个完整回合 · 胜率 \d+\.\d%/)
    assert.match(await rankRow.textContent(), /[+−]\$[\d,.]+/)
    await screen().getByRole('button', { name: '观察候选', exact: true }).click()
    await screen().getByText('按当前公开持仓观察 · 分来源展示，不是收益排名').waitFor()
    await screen().locator('.sm-rank-row', { hasText: '持仓采集' }).first().waitFor()
    await screen().getByRole('button', { name: '历史可核验', exact: true }).click()
  })

  test('a clue opens its detail with its member wallets; Escape closes it', async () => {
    await screen().locator('.ob-clue:not(.na-card)').first().click()
    const sheet = page.getByRole('dialog', { name: /观察详情$/ })
    await sheet.waitFor()
    assert.ok((await sheet.locator('.obs-member').count()) >= 2)
    assert.match(await sheet.textContent(), /新增(多|空)仓/)
    await page.keyboard.press('Escape')
    await sheet.waitFor({ state: 'detached' })
  })

  test('the filter narrows the feed and its summary says so', async () => {
    await screen().getByRole('button', { name: /^筛选/ }).click()
    const sheet = page.getByRole('dialog', { name: '筛选动作' })
    await sheet.getByPlaceholder('如 BTC、ETH').fill('eth')
    await sheet.getByLabel('仅开仓与加仓').check()
    assert.equal(await screen().locator('.sm-screen').getAttribute('data-update-lock'), 'true')
    await sheet.getByRole('button', { name: '应用筛选' }).click()
    await screen().getByRole('button', { name: '筛选 · 2' }).waitFor()
    await screen().getByText('ETH', { exact: true }).first().waitFor()
    await page.waitForFunction(() => {
      const rows = [...document.querySelectorAll('[data-screen=smart] .sm-action .sm-symbol')]
      return rows.length > 0 && rows.every((row) => row.textContent.trim() === 'ETH ↗')
    })
    await screen().getByRole('button', { name: /^筛选/ }).click()
    await page.getByRole('dialog', { name: '筛选动作' }).getByRole('button', { name: '重置' }).click()
    await page.getByRole('dialog', { name: '筛选动作' }).getByRole('button', { name: '应用筛选' }).click()
    await screen().getByRole('button', { name: '筛选', exact: true }).waitFor()
  })

  test('the feed gains the action a wallet just took', async () => {
    await screen().getByLabel('排序', { exact: true }).selectOption('latest')
    const firstId = await screen().locator('.sm-action').first().getAttribute('data-action-id')
    const row = await serviceApi(base, '/v1/smart-money/feed?limit=1&sort=latest', { token: account.token })
    const wallet = row.items[0]
    await serviceApi(base, '/dev/smart-money/act', { method: 'POST', body: { address: wallet.address, platform: wallet.platform } })
    await page.waitForFunction(
      (id) => document.querySelector('[data-screen=smart] .sm-action')?.getAttribute('data-action-id') !== id,
      firstId,
      { timeout: 30_000 },
    )
    await screen().getByLabel('排序', { exact: true }).selectOption('important')
  })

  test('another tab stops the screen polling; coming back resumes it', async () => {
    const reads = []
    const listener = (request) => SMART_READS.test(request.url()) && reads.push(request.url())
    await page.click('[data-tab=home]')
    await page.waitForTimeout(1000)
    page.on('request', listener)
    await page.waitForTimeout(12_000)
    assert.deepEqual(reads, [])
    await page.click('[data-tab=smart]')
    await page.waitForTimeout(6_000)
    page.off('request', listener)
    assert.ok(reads.length > 0, 'the screen reads again once visible')
  })

  test('a failing service keeps the records shown, with their time', async () => {
    const windowSelect = screen().getByLabel('观察窗口')
    await windowSelect.selectOption('240')
    await screen().locator('.ob-window', { hasText: '近4h' }).first().waitFor()
    await windowSelect.selectOption('60')
    const rowsBefore = await screen().locator('.sm-action').count()
    // The service stops answering: its smart-money reads and the dashboard feed that pre-delivers them.
    const down = (route) => route.abort('connectionrefused')
    await page.route('**/api/v1/smart-money/**', down)
    await page.route('**/api/v1/public-dashboard**', down)
    try {
      // A dashboard snapshot is reused for 40 s before the screen asks the service itself.
      await screen().getByText('更新暂不可用，已保留上次内容').waitFor({ timeout: 60_000 })
      assert.equal(await screen().locator('.sm-action').count(), rowsBefore)
      await screen().getByText(/^列表刷新 /).waitFor()
      // The 4-hour clues read a moment ago are kept, with their time, when their refresh fails.
      await page.waitForTimeout(5_500)
      await windowSelect.selectOption('240')
      await screen().getByText(/^刷新暂时未成功 · 显示 .+ 的线索$/).waitFor({ timeout: 20_000 })
      assert.ok((await screen().locator('.ob-window', { hasText: '近4h' }).count()) > 0)
    } finally {
      await page.unroute('**/api/v1/smart-money/**')
      await page.unroute('**/api/v1/public-dashboard**')
    }
    await screen().getByRole('button', { name: '重试' }).first().click()
    await screen().getByText(/^刷新暂时未成功/).waitFor({ state: 'detached', timeout: 20_000 })
    await windowSelect.selectOption('60')
  })

  // The language switch sits in the account menu of the desktop chrome.
  async function chooseLanguage(code) {
    await page.click('[data-testid=account-menu]')
    await page.selectOption('[data-testid=language]', code)
    await page.click('[data-testid=account-menu]')
  }

  test('English and Traditional Chinese', async () => {
    await chooseLanguage('en')
    await screen().getByRole('heading', { name: 'Smart Money' }).waitFor()
    await screen().getByText("What's happening").waitFor()
    await screen().getByText('Latest activity').waitFor()
    const english = await screen().locator('.sm-screen').innerText()
    const untranslated = english.split('\n').filter((line) => /[\u3400-\u9fff]/.test(line))
    assert.deepEqual(untranslated, [], untranslated.join(' | '))
    await chooseLanguage('zh-Hant')
    await screen().getByRole('heading', { name: '聰明錢' }).waitFor()
    await screen().getByText('正在發生').waitFor()
    await chooseLanguage('zh-Hans')
    await screen().getByRole('heading', { name: '聪明钱' }).waitFor()
  })
})
