// Wallets from the smart-money tab against the local service: following survives a reload and can be
// undone; a wallet opens from the ranking, from the feed and from a pasted address; its public source
// opens outside over HTTPS; an alert is set, listed, fired by the wallet's next action, shown as unread
// and removed.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { openSignedInBrowser } from './harness.mjs'
import { serviceApi } from '../support/localService.mjs'

const base = process.env.OMBRIX_E2E_BASE
const SOURCE_HOSTS = new Set([
  'api.prod.paradex.trade',
  'api.pacifica.fi',
  'backend-arbitrum.gains.trade',
  'backend-base.gains.trade',
  'backend-polygon.gains.trade',
  'api.veranta.xyz',
  'snowtrace.io',
  'app.hyperliquid.xyz',
  'app.lighter.xyz',
  'arbiscan.io',
  'www.mintscan.io',
])

describe('smart-money wallets', () => {
  let browser
  let page
  let account

  before(async () => {
    ;({ browser, page, account } = await openSignedInBrowser(base, 'wallet'))
    await page.locator('.shell-frame').waitFor()
    await page.click('[data-tab=smart]')
    await page.locator('[data-screen=smart] .sm-rank-row').first().waitFor()
  })

  after(async () => {
    await browser?.close()
  })

  const smart = () => page.locator('[data-screen=smart]')
  const wallet = () => page.locator('[data-screen=wallet]')

  async function backToSmart() {
    await wallet().getByRole('button', { name: '返回上一页' }).click()
    await smart().waitFor()
    await page.waitForFunction(() => location.hash === '#/smart')
  }

  test('following from the ranking survives a reload; unfollowing can be undone', async () => {
    const row = smart().locator('.sm-rank-row').first()
    const address = await row.locator('.mono').textContent()
    await row.getByRole('button', { name: '+ 关注' }).click()
    await smart().getByText('已关注钱包').waitFor()
    await row.getByRole('button', { name: '取消关注' }).waitFor()

    await page.reload()
    await page.click('[data-tab=smart]')
    await smart().getByRole('tab', { name: /我的关注/ }).click()
    await smart().getByText('已关注 1 个钱包').waitFor()
    const card = smart().locator('.sm-follow-card', { hasText: address })
    await card.waitFor()
    await card.getByRole('button', { name: '取消关注' }).click()
    await smart().getByText('已取消关注').waitFor()
    await smart().getByText('已关注 0 个钱包').waitFor()
    await smart().getByRole('button', { name: '撤销' }).click()
    await smart().getByText('已关注 1 个钱包').waitFor()
    await smart().locator('.sm-follow-card', { hasText: address }).getByRole('button', { name: '取消关注' }).click()
    await smart().getByText('关注你想持续观察的钱包').waitFor()
    const subs = await serviceApi(base, '/v1/smart-money/subs', { token: account.token })
    assert.deepEqual(subs, [])
    await smart().getByRole('tab', { name: '发现' }).click()
  })

  test('a ranking row opens the wallet page; its public source opens outside over HTTPS', async () => {
    await page.evaluate(() => {
      window.__opened = []
      window.open = (url) => window.__opened.push(String(url))
    })
    await smart().getByRole('button', { name: '历史可核验', exact: true }).click()
    const row = smart().locator('.sm-rank-row').first()
    const address = (await row.locator('.mono').textContent()).trim()
    await row.click()
    await wallet().waitFor()
    await wallet().getByRole('heading', { name: /地址详情|公开金库详情/ }).waitFor()
    await wallet().getByText(address).first().waitFor()
    await wallet().getByRole('heading', { name: '当前持仓' }).waitFor()
    await wallet().getByRole('heading', { name: '动作时间线' }).waitFor()
    await wallet().getByRole('heading', { name: '持仓故事' }).waitFor()
    if (/#\/wallet\/hyperliquid\//.test(await page.evaluate(() => location.hash))) {
      await wallet().getByText('累计交易盈亏').waitFor()
      await wallet().getByRole('img', { name: '按交易结束日期显示的累计盈亏曲线，含金额刻度和零线' }).waitFor()
    }
    await wallet().getByRole('link', { name: '公开来源 ↗' }).click()
    const opened = await page.evaluate(() => window.__opened)
    assert.equal(opened.length, 1)
    const url = new URL(opened[0])
    assert.equal(url.protocol, 'https:')
    assert.ok(SOURCE_HOSTS.has(url.host), url.host)
    await backToSmart()
  })

  test('a feed row and a pasted address open their wallets; a short address is refused', async () => {
    const row = smart().locator('.sm-action').first()
    await row.waitFor()
    const title = (await row.locator('.sm-title').textContent()).trim()
    await row.click()
    await wallet().getByRole('heading', { name: '当前持仓' }).waitFor()
    const hash = await page.evaluate(() => location.hash)
    const [, platform, address] = /^#\/wallet\/([^/]+)\/(.+)$/.exec(hash)
    assert.ok(title.length > 0)
    await backToSmart()

    const search = smart().getByRole('searchbox', { name: '搜索币种或完整钱包地址' })
    await search.fill('0x' + '1'.repeat(39))
    await smart().getByRole('button', { name: '查看', exact: true }).click()
    await smart().getByText('请输入完整的钱包地址').waitFor()

    await search.fill(decodeURIComponent(address))
    await smart().getByRole('button', { name: '查看', exact: true }).click()
    await wallet().getByRole('heading', { name: '当前持仓' }).waitFor()
    assert.match(await page.evaluate(() => location.hash), new RegExp(`^#/wallet/[a-z_]+/${address}$`))
    assert.ok(platform)
    await backToSmart()
  })

  test('an alert is set, listed, fired by the wallet acting, shown as unread and removed', async () => {
    const first = (await serviceApi(base, '/v1/smart-money/feed?limit=1&sort=latest', { token: account.token })).items[0]
    await page.evaluate(({ platform, address }) => {
      location.hash = `#/wallet/${platform}/${address}`
    }, first)
    await wallet().getByRole('heading', { name: '当前持仓' }).waitFor()
    await wallet().getByRole('button', { name: '+ 关注' }).click()
    await wallet().getByText('已关注钱包').waitFor()
    await wallet().getByRole('button', { name: '✓ 已关注' }).waitFor()

    await wallet().getByRole('button', { name: '重要动作提醒设置 ›' }).click()
    const sheet = page.getByRole('dialog', { name: '重要动作提醒' })
    const amount = sheet.getByLabel('最小动作金额（USD）')
    assert.equal(await amount.inputValue(), '10000')
    await amount.fill('')
    await sheet.getByRole('button', { name: '保存设置' }).click()
    await sheet.getByText('请填写有效的金额').waitFor()
    await amount.fill('5000')
    await sheet.getByLabel('减仓').uncheck()
    await sheet.getByLabel('清仓').uncheck()
    await sheet.getByRole('button', { name: '保存设置' }).click()
    await sheet.waitFor({ state: 'detached' })

    await backToSmart()
    await smart().getByRole('tab', { name: /我的关注/ }).click()
    const card = smart().locator('.sm-follow-card').first()
    await card.getByRole('button', { name: /重要动作提醒/ }).click()
    const listed = page.getByRole('dialog', { name: '重要动作提醒' })
    assert.equal(await listed.getByLabel('最小动作金额（USD）').inputValue(), '5000')
    assert.equal(await listed.getByLabel('减仓').isChecked(), false)
    assert.equal(await listed.getByLabel('加仓').isChecked(), true)
    await listed.getByRole('button', { name: '关闭提醒设置' }).click()
    await card.getByText('已读').waitFor()

    // The wallet acts: the service counts it against the alert and the app shows it as unread.
    await serviceApi(base, '/dev/smart-money/act', { method: 'POST', body: { address: first.address, platform: first.platform } })
    // A value read less than 5 s ago is reused; the refresh after that asks the service.
    await page.waitForTimeout(5_500)
    await smart().getByRole('button', { name: '刷新' }).click()
    await card.getByText('1 条新动作').waitFor()
    await smart().getByRole('button', { name: '查看关注更新' }).getByText('1').waitFor()
    await smart().getByText('1 条重要动作未读，点击查看对应地址。').waitFor()

    // Opening the wallet marks its actions as read.
    const seenPosted = page.waitForResponse((response) => response.url().endsWith('/api/v1/smart-money/subs/seen') && response.ok())
    await card.getByRole('button', { name: '查看更新 ›' }).click()
    await wallet().getByRole('heading', { name: '当前持仓' }).waitFor()
    await seenPosted
    await backToSmart()
    await smart().getByRole('tab', { name: /我的关注/ }).click()
    await smart().getByRole('button', { name: '刷新' }).click()
    await smart().locator('.sm-follow-card').first().getByText('已读').waitFor()

    await smart().locator('.sm-follow-card').first().getByRole('button', { name: '取消关注' }).click()
    await smart().getByText('关注你想持续观察的钱包').waitFor()
    assert.deepEqual(await serviceApi(base, '/v1/smart-money/subs', { token: account.token }), [])
  })
})
