// Switching the interface language changes every visible text: English leaves no Chinese behind, and
// Traditional Chinese shows exactly the OpenCC conversion of every Simplified text.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import * as OpenCC from 'opencc-js'
import { openSignedInBrowser } from './harness.mjs'

const base = process.env.OMBRIX_E2E_BASE
const toTraditional = OpenCC.Converter({ from: 'cn', to: 't' })
const HAN = /[\u3400-\u9fff]/

// Every text the user can see: text nodes of visible elements and the visible elements' labels.
// Figures that move with the market and texts that come from the service are left out.
function visibleTexts() {
  const texts = []
  const moving = (element) => element.closest('[data-live-text], [data-service-text]')
  const shown = (element) => element && !moving(element) && (element.tagName === 'OPTION' || element.checkVisibility())
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim()
    if (text && shown(node.parentElement) && !node.parentElement.closest('script, style')) texts.push(text)
  }
  for (const element of document.body.querySelectorAll('[placeholder], [aria-label], [title]')) {
    if (!shown(element)) continue
    for (const name of ['placeholder', 'aria-label', 'title']) {
      const value = element.getAttribute(name)?.trim()
      if (value) texts.push(value)
    }
  }
  return texts
}

describe('interface language', () => {
  let browser
  let page

  before(async () => {
    ;({ browser, page } = await openSignedInBrowser(base, 'lang'))
    await page.locator('.shell-frame').waitFor()
  })

  after(async () => {
    await browser?.close()
  })

  async function chooseLanguage(code) {
    await page.click('[data-testid=account-menu]')
    await page.selectOption('[data-testid=language]', code)
    await page.click('[data-testid=account-menu]')
    await page.waitForFunction((lang) => document.documentElement.lang === lang, code)
  }

  // The gate once its image code has arrived (before that it reads "加载中…").
  async function gateTexts() {
    await page.locator('.login-gate .captcha-btn img').waitFor()
    return page.evaluate(visibleTexts)
  }

  async function textsOfScreens() {
    const seen = []
    for (const tab of ['home', 'market', 'smart', 'ai']) {
      await page.click(`[data-tab=${tab}]`)
      await page.locator(`[data-screen=${tab}]`).waitFor()
      if (tab === 'home') await page.locator('.quote-list:not(.skeleton-list), .empty-watchlist').first().waitFor()
      if (tab === 'home') await page.locator('.macro-item, .macro-empty').first().waitFor()
      seen.push(...(await page.evaluate(visibleTexts)))
    }
    return seen
  }

  test('English and Traditional Chinese change every visible text of the frame and the sign-in gate', async () => {
    // A first round mounts every screen, so that what a screen adds to the frame (the analysis history in
    // the chrome) is there in every compared round.
    await textsOfScreens()
    const simplifiedShell = await textsOfScreens()
    assert.ok(simplifiedShell.some((text) => HAN.test(text)), 'the Simplified interface shows Chinese')

    await chooseLanguage('en')
    const englishShell = await textsOfScreens()
    assert.deepEqual(englishShell.filter((text) => HAN.test(text)), [])
    assert.ok(englishShell.includes('Smart Money'))

    await chooseLanguage('zh-Hant')
    const traditionalShell = await textsOfScreens()
    // Texts without Chinese (prices, figures the chart draws) move with the market between passes.
    const chinese = (texts) => texts.filter((text) => HAN.test(text))
    assert.deepEqual(chinese(traditionalShell), chinese(simplifiedShell).map((text) => toTraditional(text)))
    assert.notDeepEqual(chinese(traditionalShell), chinese(simplifiedShell))

    await chooseLanguage('zh-Hans')
    await page.click('[data-testid=account-menu]')
    await page.click('[data-testid=logout]')
    const simplifiedGate = await gateTexts()
    await page.evaluate(() => localStorage.setItem('ombrix-interface-language', 'en'))
    await page.reload()
    const englishGate = await gateTexts()
    assert.deepEqual(englishGate.filter((text) => HAN.test(text)), [])
    assert.ok(englishGate.includes('Sign in'))

    await page.evaluate(() => localStorage.setItem('ombrix-interface-language', 'zh-Hant'))
    await page.reload()
    await page.waitForFunction(() => document.querySelector('.auth-intro')?.textContent.includes('驗證'))
    assert.deepEqual(await gateTexts(), simplifiedGate.map((text) => toTraditional(text)))
  })
})
