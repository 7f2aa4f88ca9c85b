// Market screen journeys against the local service: the news tab and the reader (a full article, its
// links leaving the app, the hostile development article rendering inert), the archive paging back, the
// macro calendar from the home overview and back, the data overview's modules and the home broadcast.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { openSignedInBrowser } from './harness.mjs'

const base = process.env.OMBRIX_E2E_BASE

describe('market screen', () => {
  let browser
  let page

  before(async () => {
    ;({ browser, page } = await openSignedInBrowser(base, 'market'))
    await page.setViewportSize({ width: 1440, height: 900 })
    await page.locator('.shell-frame').waitFor()
  })

  after(async () => {
    await browser?.close()
  })

  const reader = () => page.getByRole('dialog')

  async function openMarket() {
    await page.click('[data-tab=market]')
    await page.getByRole('tab', { name: '快讯' }).waitFor()
  }

  test('the home broadcast shows what is happening and opens a news article', async () => {
    const card = page.getByRole('region', { name: '正在发生' })
    await card.waitFor()
    const feature = card.locator('.feature')
    await feature.waitFor({ timeout: 20_000 })
    const heading = await feature.locator('.heading').textContent()
    assert.ok(heading.trim().length > 0)
    const kind = await feature.locator('.tag').textContent()
    await feature.click()
    if (/政策|安全|行业|宏观|事件|爆仓/.test(kind)) {
      await reader().waitFor()
      await page.keyboard.press('Escape')
      await reader().waitFor({ state: 'detached' })
    }
  })

  test('the news tab lists stories and the reader shows the full article with outside links', async () => {
    await openMarket()
    await page.getByRole('heading', { name: '重点快讯' }).waitFor()
    const timeline = page.locator('.timeline .row')
    await timeline.first().waitFor()
    assert.ok((await timeline.count()) >= 3)
    // The first real article (the development service puts its hostile article first).
    const row = timeline.filter({ hasNotText: '开发用' }).first()
    const title = (await row.locator('b').textContent()).trim()
    await row.click()
    await reader().getByRole('heading', { name: title }).waitFor()
    await reader().getByRole('heading', { name: '要点' }).waitFor()
    assert.ok((await reader().locator('.news-body li').count()) >= 3)
    const link = reader().locator('.news-body a').first()
    assert.match(await link.getAttribute('href'), /^https:\/\//)
    const [popup] = await Promise.all([page.context().waitForEvent('page'), link.click()])
    assert.match(popup.url(), /^https:\/\/newswire\.example\.com\/|^about:blank|^chrome-error/)
    await popup.close()
    assert.equal(new URL(page.url()).origin, new URL(base).origin)
    await page.keyboard.press('Escape')
    await reader().waitFor({ state: 'detached' })
  })

  test('the top-stories carousel moves by its buttons, the arrow keys and its dots, exposing one slide', async () => {
    const carousel = page.getByRole('region', { name: '重点快讯' })
    await carousel.getByRole('group').first().waitFor()
    const counter = page.locator('.news-tab .heading .muted').first()
    const count = Number((await counter.textContent()).split('/')[1])
    assert.ok(count >= 3, 'the local service features several stories')
    const shown = async () => {
      const slides = carousel.getByRole('group')
      assert.equal(await slides.count(), 1)
      return slides.first().getAttribute('aria-label')
    }
    const settles = async (label) => {
      await page.waitForFunction((text) => document.querySelector('.news-tab .heading .muted')?.textContent.trim() === text, label)
      assert.equal(await shown(), label)
      // The track has scrolled the current slide into the carousel's frame.
      const frame = await carousel.boundingBox()
      await page.waitForFunction(() => {
        const track = document.querySelector('.featured .track')
        const slide = track?.querySelector('.slide:not([inert])')
        return slide && Math.abs(slide.getBoundingClientRect().left - track.getBoundingClientRect().left) < 2
      })
      const box = await carousel.getByRole('group').first().boundingBox()
      assert.ok(box.x >= frame.x - 1 && box.x + box.width <= frame.x + frame.width + 1)
    }
    // The pointer rests on the carousel from here on, so it never rotates by itself under the test.
    await carousel.hover()
    await carousel.getByRole('button', { name: `1 / ${count}` }).click()
    await settles(`1 / ${count}`)
    await carousel.getByRole('button', { name: '下一条' }).click()
    await settles(`2 / ${count}`)
    await carousel.getByRole('group').first().getByRole('button', { name: /阅读详情/ }).focus()
    await page.keyboard.press('ArrowRight')
    await settles(`3 / ${count}`)
    // A key pressed inside a slide hands focus back to the track.
    assert.ok(await page.evaluate(() => document.activeElement?.classList.contains('track')))
    for (let step = 0; step < 3; step += 1) await page.keyboard.press('ArrowLeft')
    await settles(`${count} / ${count}`)
    await carousel.getByRole('button', { name: `1 / ${count}` }).click()
    await settles(`1 / ${count}`)
    // A sideways wheel over the track settles on the slide it stops nearest to.
    const track = await carousel.locator('.track').boundingBox()
    await page.mouse.move(track.x + track.width / 2, track.y + track.height / 2)
    await page.mouse.wheel(track.width * 1.1, 0)
    await settles(`2 / ${count}`)
    await carousel.getByRole('button', { name: `1 / ${count}` }).click()
    await settles(`1 / ${count}`)
    const title = (await carousel.getByRole('group').first().locator('.slide-title').textContent()).trim()
    await carousel.getByRole('group').first().getByRole('button', { name: /阅读详情/ }).click()
    await reader().getByRole('heading', { name: title }).waitFor()
    await page.keyboard.press('Escape')
    await reader().waitFor({ state: 'detached' })
  })

  test('a hostile article shows as text and runs nothing', async () => {
    await page.getByRole('button', { name: '全部快讯 ›' }).click()
    await page.getByRole('heading', { name: '全部快讯', level: 3 }).waitFor()
    await page.getByRole('button', { name: '刷新', exact: true }).click()
    await page.getByRole('button', { name: /开发用：含恶意标记的测试快讯/ }).click()
    await reader().getByText('以上内容都应只显示为文字或无害标记。').waitFor()
    await page.waitForTimeout(500)
    const ran = await page.evaluate(() => window.__ombrixHostileRan ?? null)
    assert.equal(ran, null)
    const body = reader().locator('.news-body')
    assert.equal(await body.locator('script, iframe, object, embed, svg script').count(), 0)
    const active = await reader().locator('*').evaluateAll((elements) =>
      elements.flatMap((element) =>
        [...element.attributes]
          .filter((attribute) => /^on/i.test(attribute.name) || /^\s*javascript:/i.test(attribute.value))
          .map((attribute) => `${element.tagName} ${attribute.name}=${attribute.value}`),
      ),
    )
    assert.deepEqual(active, [])
    const styles = await body.locator('[style]').count()
    assert.equal(styles, 0)
    await page.keyboard.press('Escape')
  })

  test('the archive pages back without repeating items', async () => {
    const rows = page.locator('.archive .row')
    const first = await rows.count()
    assert.ok(first >= 20)
    await page.getByRole('button', { name: '加载更早的快讯' }).click()
    await page.waitForFunction((count) => document.querySelectorAll('.archive .row').length > count, first)
    const titles = await rows.evaluateAll((list) => list.map((row) => row.textContent))
    assert.equal(new Set(titles).size, titles.length)
    await page.getByRole('button', { name: '返回市场' }).click()
    await page.getByRole('heading', { name: '重点快讯' }).waitFor()
  })

  test('the data overview shows sentiment, long/short, flows, liquidations and trades', async () => {
    await page.getByRole('tab', { name: '数据' }).click()
    const gauge = page.getByRole('img', { name: /^市场情绪 \d+，/ })
    await gauge.waitFor()
    const ratios = page.getByRole('region', { name: '多空比' })
    await ratios.getByText(/^多\d+\.\d%$/).first().waitFor()
    const shares = await ratios.locator('li').first().innerText()
    const [long, short] = [...shares.matchAll(/(\d+\.\d)%/g)].map((match) => Number(match[1]))
    assert.ok(Math.abs(long + short - 100) < 0.3, shares)
    const liquidations = page.getByRole('region', { name: '爆仓动态' })
    await liquidations.locator('tbody tr').first().waitFor({ timeout: 15_000 })
    assert.match(await liquidations.locator('tbody tr').first().innerText(), /(多单|空单)爆仓[\s\S]*(万|亿|\d)\s*USD/)
    await liquidations.getByRole('button', { name: '统计' }).click()
    await liquidations.getByText(/^24小时爆仓$/).waitFor()
    const trades = page.getByRole('region', { name: '大额异动' })
    await trades.locator('tbody tr').first().waitFor({ timeout: 15_000 })
    const flows = page.getByRole('region', { name: '资金方向' })
    await flows.getByText(/个来源 · /).first().waitFor()
    await ratios.getByRole('button', { name: '!' }).or(ratios.getByRole('button', { name: '多空比数据含义' })).first().click()
    await reader().getByText(/已接入 \d+ 家，当前可用 \d+ 家/).waitFor()
    await page.keyboard.press('Escape')
    // The liquidation map view and back keep the overview.
    await page.getByRole('tab', { name: '清算图' }).click()
    await page.getByTestId('liquidation-map').waitFor()
    await page.getByRole('tab', { name: '数据概览' }).click()
    await gauge.waitFor()
  })

  test('the news tab keeps its scroll position across tab switches', async () => {
    // The tabs are switched without scrolling them into view, as from a pinned header.
    const tab = (name) => page.getByRole('tab', { name })
    await tab('快讯').dispatchEvent('click')
    await page.evaluate(() => window.scrollTo(0, 300))
    const kept = await page.evaluate(() => window.scrollY)
    assert.ok(kept > 0)
    await tab('数据').dispatchEvent('click')
    await page.waitForFunction(() => window.scrollY === 0)
    await page.evaluate(() => window.scrollTo(0, 40))
    await tab('快讯').dispatchEvent('click')
    await page.waitForFunction((y) => Math.abs(window.scrollY - y) < 2, kept)
    await tab('数据').dispatchEvent('click')
    await page.waitForFunction(() => Math.abs(window.scrollY - 40) < 2)
    await tab('快讯').dispatchEvent('click')
  })

  test('完整日历 from the home overview opens the calendar and back returns home at the same scroll', async () => {
    await page.click('[data-tab=home]')
    await page.getByRole('button', { name: '完整日历 ›' }).waitFor()
    await page.evaluate(() => window.scrollTo(0, 120))
    const homeScroll = await page.evaluate(() => window.scrollY)
    await page.getByRole('button', { name: '完整日历 ›' }).click()
    await page.getByRole('heading', { name: '宏观日历', level: 3 }).waitFor()
    await page.getByText('公布时间为北京时间；无具体时刻的美联储会议按美东日期列出。').waitFor()
    const rows = page.locator('.calendar .row')
    await rows.first().waitFor()
    assert.match(await rows.first().innerText(), /前值[\s\S]*预期/)
    // The newest result is pinned on top with its actual next to the forecast, as the service published it.
    const answer = await page.evaluate(async () => (await fetch('/api/v1/news/macro?limit=20')).json())
    const published = answer.items
      .filter((event) => event.status === 'published' && Date.parse(event.pin_until) > Date.now())
      .sort((a, b) => Date.parse(b.published_at) - Date.parse(a.published_at))[0]
    assert.ok(published, 'the service always keeps its latest result pinned')
    const pinned = rows.filter({ hasText: published.title }).filter({ hasText: published.date_cn }).filter({ hasText: '已公布' }).first()
    const values = await pinned.innerText()
    assert.match(values, new RegExp(`预期\\s*${published.forecast.replace('.', '\\.')}`))
    assert.match(values, new RegExp(`实际\\s*${published.actual.replace('.', '\\.')}`))
    const upcoming = rows.filter({ hasNotText: '已公布' }).filter({ hasNotText: '待同步' }).first()
    assert.match(await upcoming.innerText(), /(高|中)$/)
    assert.doesNotMatch(await upcoming.innerText(), /实际/)
    await rows.first().click()
    await reader().getByText('市场预期与参考预测分别标注；未获取到的数值显示为 —。').waitFor()
    await page.keyboard.press('Escape')
    await page.getByRole('button', { name: '返回市场' }).click()
    await page.getByRole('button', { name: '完整日历 ›' }).waitFor()
    await page.waitForFunction((y) => Math.abs(window.scrollY - y) < 2, homeScroll)
  })

  test('the home broadcast moves on by itself once it is on screen and left alone', async () => {
    await page.click('[data-tab=home]')
    const card = page.getByRole('region', { name: '正在发生' })
    const feature = card.locator('.feature .heading')
    await feature.waitFor()
    await card.evaluate((element) => element.scrollIntoView({ block: 'center' }))
    await page.mouse.move(2, 2)
    const first = await feature.textContent()
    await page.waitForFunction(
      (text) => document.querySelector('.broadcast .feature .heading')?.textContent !== text,
      first,
      { timeout: 40_000 },
    )
  })
})
