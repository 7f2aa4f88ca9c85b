// The home screen and the chrome in English and Traditional Chinese, in the dark and the light theme.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { openSignedInBrowser } from './harness.mjs'

const base = process.env.OMBRIX_E2E_BASE
const HAN = /[\u3400-\u9fff]/

describe('home screen languages and themes', () => {
  let browser
  let page

  before(async () => {
    ;({ browser, page } = await openSignedInBrowser(base, 'homelang'))
    await page.locator('.quote-card').waitFor()
  })

  after(async () => {
    await browser?.close()
  })

  async function reloadWith(language, theme) {
    await page.evaluate(
      ([lang, look]) => {
        localStorage.setItem('ombrix-interface-language', lang)
        localStorage.setItem('ombrix-interface-theme', look)
      },
      [language, theme],
    )
    await page.reload()
    await page.waitForFunction(([lang, look]) => document.documentElement.lang === lang && document.documentElement.dataset.theme === look, [
      language,
      theme,
    ])
  }

  test('English, dark: the quote list, overview, calendar and search read in English', async () => {
    await reloadWith('en', 'dark')
    await page.getByRole('heading', { name: 'Markets' }).waitFor()
    for (const name of ['Watchlist', 'Popular', 'Top gainers', 'Top losers']) await page.getByRole('tab', { name }).waitFor()
    await page.getByRole('heading', { name: 'BTC overview' }).waitFor()
    await page.getByRole('button', { name: 'Open analysis →' }).waitFor()
    await page.getByRole('heading', { name: 'Economic calendar' }).waitFor()
    await page.getByRole('tab', { name: 'Popular' }).click()
    await page.locator('.quote-row[data-symbol=BTCUSDT]', { hasText: 'Bitcoin' }).waitFor()
    await page.getByRole('button', { name: 'Favourite BTC' }).waitFor()
    await page.locator('[data-role=stream-state]', { hasText: 'Live' }).waitFor()
    const texts = await page.locator('.screen-home').evaluate((home) =>
      [...home.querySelectorAll('*')]
        .filter((element) => !element.closest('[data-service-text]') && element.checkVisibility())
        .flatMap((element) => [...element.childNodes].filter((node) => node.nodeType === 3).map((node) => node.textContent.trim())),
    )
    assert.deepEqual(texts.filter((text) => HAN.test(text)), [])
    const background = await page.locator('.quote-card').evaluate((card) => getComputedStyle(card).backgroundColor)
    assert.equal(background, 'rgb(23, 35, 30)')

    await page.keyboard.press('Control+k')
    await page.getByText('Popular symbols').waitFor()
    await page.getByText('Choose a symbol to open its analysis').waitFor()
    await page.keyboard.press('Escape')
  })

  test('Traditional Chinese, light: converted texts', async () => {
    await reloadWith('zh-Hant', 'light')
    await page.getByRole('heading', { name: '行情' }).waitFor()
    for (const name of ['自選', '熱門', '漲幅榜', '跌幅榜']) await page.getByRole('tab', { name }).waitFor()
    await page.getByRole('button', { name: '打開解盤 →' }).waitFor()
    await page.getByRole('heading', { name: '近期宏觀' }).waitFor()
    const background = await page.locator('.quote-card').evaluate((card) => getComputedStyle(card).backgroundColor)
    assert.equal(background, 'rgb(255, 255, 255)')
    await reloadWith('zh-Hans', 'light')
  })
})
