// The local service stops: the home screen keeps the last prices with their age labels and never
// calls them live; the service comes back: prices are live again without a reload.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { openBrowser, openSignedIn, registerThroughService, startService, uniqueEmail } from './harness.mjs'

describe('home screen while the service is away', () => {
  let service
  let browser
  let page

  before(async () => {
    service = await startService()
    browser = await openBrowser()
    page = browser.page
    const account = await registerThroughService(service.base, uniqueEmail('offline'))
    await openSignedIn(page, service.base, account)
    await page.getByRole('tab', { name: '热门' }).click()
    await page.locator('[data-role=stream-state]', { hasText: /^实时$/ }).waitFor({ timeout: 20_000 })
    await page.evaluate(() => {
      window.__samePage = true
    })
  })

  after(async () => {
    await browser?.close()
    await service?.stop()
  })

  const rowTexts = () =>
    page.locator('.quote-row').evaluateAll((rows) =>
      rows.map((row) => ({
        price: row.querySelector('[data-role=price]').textContent.trim(),
        label: row.querySelector('[data-role=freshness]')?.textContent.trim() ?? '',
      })),
    )

  test('stopping the service keeps every price with an age label, never as live', async () => {
    await service.stop()
    await page.locator('[data-role=stream-state]', { hasText: '非实时 · 显示最后报价' }).waitFor({ timeout: 10_000 })
    await page.waitForTimeout(2_500)
    const rows = await rowTexts()
    assert.equal(rows.length, 6)
    for (const row of rows) {
      assert.match(row.price, /\d/, 'the last price stays')
      assert.notEqual(row.label, '', 'every price carries its age or status')
      assert.match(row.label, /秒前|分钟前|报价延迟|最后报价|缓存报价/)
    }
    const overview = await page.locator('.overview-quote').textContent()
    assert.match(overview, /\d/)
    await page.locator('.overview-quote .freshness').waitFor({ timeout: 15_000 })
  })

  test('starting it again makes prices live again without a reload', async () => {
    service = await startService({ port: service.port, dataDir: service.dataDir })
    await page.locator('[data-role=stream-state]', { hasText: /^实时$/ }).waitFor({ timeout: 30_000 })
    await page.waitForFunction(() => document.querySelectorAll('.quote-row [data-role=freshness]').length === 0, null, {
      timeout: 10_000,
    })
    assert.equal(await page.evaluate(() => window.__samePage), true)
  })
})
