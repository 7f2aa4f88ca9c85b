// The session check against a service that does not answer and one that is down: the recovery panel
// shows after 8 s, keeps the sign-in, and "重试连接" enters the application once the service is back.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import { openBrowser, openSignedIn, registerThroughService, startService, uniqueEmail } from './harness.mjs'

describe('connection recovery', () => {
  let service
  let browser
  let page
  let account

  before(async () => {
    // A private service: this test stops and restarts it.
    service = await startService()
    account = await registerThroughService(service.base, uniqueEmail('recover'))
    browser = await openBrowser()
    page = browser.page
  })

  after(async () => {
    await browser?.close()
    await service?.stop()
    if (service) fs.rmSync(service.dataDir, { recursive: true, force: true })
  })

  test('a service that does not answer shows the recovery panel after 8 s', async () => {
    await page.route('**/api/auth/me', () => {
      // never answered: the service hangs
    })
    const started = Date.now()
    await openSignedIn(page, service.base, account)
    const reloaded = Date.now()
    await page.locator('.boot-screen', { hasText: '正在恢复工作区…' }).waitFor()
    const panel = page.locator('.recovery-panel[role=status]')
    await panel.waitFor({ timeout: 20_000 })
    assert.ok(Date.now() - reloaded >= 7_900, `panel after ${Date.now() - reloaded} ms`)
    assert.match(await panel.textContent(), /暂时无法连接账户/)
    assert.match(await panel.textContent(), /登录信息已保留，请检查网络后重试。/)
    assert.equal(await page.evaluate(() => localStorage.getItem('ombrix_token')), account.token)
    assert.ok(started <= reloaded)
    await page.unroute('**/api/auth/me')
  })

  test('while the service is down retry keeps the panel; once it is back retry connects', async () => {
    await service.stop()
    const retry = page.locator('.recovery-panel button')
    await Promise.all([
      page.waitForEvent('requestfailed', (request) => request.url().endsWith('/api/auth/me')),
      retry.click(),
    ])
    await page.waitForFunction(() => {
      const button = document.querySelector('.recovery-panel button')
      return button && !button.disabled && button.textContent.includes('重试连接')
    })
    assert.equal(await page.locator('.shell-frame').count(), 0)

    service = await startService({ port: service.port, dataDir: service.dataDir })
    await retry.click()
    await page.locator('.shell-frame').waitFor()
    assert.equal(await page.locator('.recovery-panel').count(), 0)
  })
})
