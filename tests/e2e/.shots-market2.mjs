import { openBrowser, registerThroughService, openSignedIn, uniqueEmail, startService } from './harness.mjs'
const service = await startService()
const base = service.base
const account = await registerThroughService(base, uniqueEmail('shots'))
const out = '/tmp/market2-shots'
try {
  for (const theme of ['light', 'dark']) {
    for (const [w, h] of [[1280, 800], [1920, 1080]]) {
      for (const lang of (w === 1280 ? ['zh-CN', 'en'] : ['zh-CN'])) {
        const browser = await openBrowser()
        const page = browser.page
        await page.setViewportSize({ width: w, height: h })
        await page.goto(`${base}/`)
        await page.evaluate(({ theme, lang }) => {
          localStorage.setItem('ombrix-interface-theme', theme)
          localStorage.setItem('ombrix-interface-language', lang)
        }, { theme, lang })
        await openSignedIn(page, base, account)
        await page.locator('.shell-frame').waitFor()
        await page.click('[data-tab=market]')
        await page.locator('.featured .slide').first().waitFor()
        await page.waitForTimeout(1500)
        const tag = `${theme}-${w}-${lang}`
        await page.screenshot({ path: `${out}/news-${tag}.png` })
        await page.locator('.market-tabs button').nth(1).click()
        await page.locator('.fear-gauge').waitFor({ timeout: 15000 })
        await page.waitForTimeout(3500)
        await page.screenshot({ path: `${out}/data-${tag}.png` })
        await page.evaluate(() => window.scrollTo(0, 400))
        await page.waitForTimeout(300)
        await page.screenshot({ path: `${out}/data-scrolled-${tag}.png` })
        await page.locator('.market-tabs button').nth(0).click()
        await page.locator('.news-tab .link-btn').nth(2).click().catch(() => page.locator('.news-tab .link-btn').last().click())
        await page.locator('.calendar .row').first().waitFor()
        await page.waitForTimeout(500)
        await page.screenshot({ path: `${out}/calendar-${tag}.png` })
        await browser.close()
      }
    }
  }
} finally {
  await service.stop?.()
  service.kill?.()
}
