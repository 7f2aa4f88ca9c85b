// The analysis workspace against the local service: an analysis with its paced progress and minimum
// display time, recovery of an answer whose stream was cut, a joint-timeframe school serving every
// timeframe, the history after a reload (and never for another account), and streamed follow-ups.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { openBrowser, openSignedIn, registerThroughService, uniqueEmail } from './harness.mjs'
import { serviceApi } from '../support/localService.mjs'

const base = process.env.OMBRIX_E2E_BASE

async function openAnalysis(page, symbol) {
  await page.goto(`${base}/#/coin/${symbol}`)
  await page.getByRole('navigation').getByRole('button', { name: '解盘', exact: true }).click()
  await page.getByRole('button', { name: '选择视角' }).waitFor()
}

async function chooseSchool(page, school) {
  await page.getByRole('button', { name: '选择视角' }).click()
  await page.getByRole('listbox', { name: '选择分析视角' }).getByRole('option', { name: school }).click()
}

async function chooseTimeframe(page, label) {
  await page.getByRole('group', { name: '解盘周期' }).getByRole('button', { name: label, exact: true }).click()
}

const screenRoot = (page) => page.locator('[data-screen="ai"] .ai-view')
const reportText = (page) => page.locator('.ai-side .report-card .report').innerText()

async function analyseAndWait(page) {
  const started = Date.now()
  await page.getByRole('button', { name: /开始 AI 解盘|解盘完成/ }).click()
  await page.getByRole('button', { name: '✓ 解盘完成' }).waitFor({ timeout: 60_000 })
  return Date.now() - started
}

describe('analysis requests', () => {
  let browser
  let page
  let account

  before(async () => {
    account = await registerThroughService(base, uniqueEmail('analysis'))
    browser = await openBrowser()
    page = browser.page
    await openSignedIn(page, base, account)
    await page.locator('.shell-frame').waitFor()
  })

  after(async () => {
    await browser?.close()
  })

  let firstReport = ''

  test('ETHUSDT 4h 缠论: paced progress, the work-in-flight mark, then the answer after 8 s', async () => {
    await openAnalysis(page, 'ETHUSDT')
    await chooseSchool(page, '缠论')
    await chooseTimeframe(page, '4小时')
    const bodies = []
    page.on('request', (request) => {
      if (request.url().endsWith('/api/panjie/analyze')) bodies.push(request.postDataJSON())
    })
    const started = Date.now()
    await page.getByRole('button', { name: '✦ 开始 AI 解盘' }).click()
    await page.getByRole('button', { name: '正在读取行情' }).waitFor()
    assert.equal(await screenRoot(page).getAttribute('data-update-lock'), 'true')
    await page.getByRole('status').filter({ hasText: /已用时 \d+ 秒/ }).first().waitFor()
    await page.getByRole('button', { name: '正在分析结构' }).waitFor({ timeout: 10_000 })
    assert.ok(Date.now() - started >= 1900, 'the second step shows only after 2 s')
    await page.getByRole('button', { name: '✓ 解盘完成' }).waitFor({ timeout: 30_000 })
    assert.ok(Date.now() - started >= 7900, `applied after ${Date.now() - started} ms`)
    assert.equal(bodies.length, 1)
    assert.deepEqual(
      { ...bodies[0], request_id: typeof bodies[0].request_id },
      { symbol: 'ETHUSDT', force: false, school: '缠论', timeframe: '4h', progress: true, auto_timeframe: true, request_id: 'string' },
    )
    firstReport = await reportText(page)
    assert.match(firstReport, /笔/)
    assert.match(firstReport, /仅供参考，不构成投资建议。/)
    assert.doesNotMatch(firstReport, /风险提示/)
    assert.equal(await screenRoot(page).getAttribute('data-update-lock'), 'false')
    assert.equal(await page.locator('.ai-side .report-card').count(), 1)
  })

  test('a stream cut mid-way is recovered by polling and shown once, identical to the uncut answer', async () => {
    await serviceApi(base, '/dev/fault', { method: 'POST', body: { path: '/api/panjie/analyze', mode: 'cut', after_lines: 3 } })
    const polls = []
    page.on('request', (request) => {
      if (request.url().includes('/api/panjie/requests/analyze/')) polls.push(request.url())
    })
    const elapsed = await analyseAndWait(page)
    assert.ok(polls.length >= 1, 'the answer came from the recovery poll')
    assert.ok(elapsed >= 7900)
    assert.equal(await page.locator('.ai-side .report-card').count(), 1)
    assert.equal(await reportText(page), firstReport)
  })

  test('a joint-timeframe school: one ICT/SMC analysis serves 15m, 1h, 4h and 1d', async () => {
    await chooseSchool(page, 'ICT/SMC')
    await chooseTimeframe(page, '1小时')
    await analyseAndWait(page)
    const report = await reportText(page)
    assert.match(report, /ICT\/SMC · 盘面解读/)
    assert.match(report, /顺势破位|转向破位|订单块区域|流动性/)
    let analyses = 0
    page.on('request', (request) => {
      if (request.url().endsWith('/api/panjie/analyze')) analyses += 1
    })
    for (const label of ['15分钟', '4小时', '日线', '1小时']) {
      await chooseTimeframe(page, label)
      assert.equal(await reportText(page), report, `answer kept on ${label}`)
    }
    assert.equal(analyses, 0)
    await chooseSchool(page, '缠论')
    await chooseTimeframe(page, '4小时')
    assert.equal(await reportText(page), firstReport, 'the 缠论 answer comes back from memory')
  })

  test('follow-up: the answer streams in; a second question waits while one runs', async () => {
    const lengths = []
    const watcher = setInterval(async () => {
      const text = await page.locator('.followup .message.ai .md').last().innerText().catch(() => '')
      lengths.push(text.length)
    }, 120)
    await page.getByRole('button', { name: '现在怎么做？' }).click()
    await page.getByRole('status').filter({ hasText: /准备回复|正在解答|整理回复|保存回复/ }).first().waitFor()
    const composer = page.getByRole('textbox', { name: '追问内容' })
    await composer.fill('什么情况下当前判断会失效？')
    assert.equal(await page.getByRole('button', { name: '发送' }).isDisabled(), true)
    assert.equal(await screenRoot(page).getAttribute('data-unsent-draft'), 'true')
    await page.locator('.followup .pending').waitFor({ state: 'detached', timeout: 20_000 })
    clearInterval(watcher)
    const answer = await page.locator('.followup .message.ai .md').last().innerText()
    assert.match(answer, /缠论视角/)
    const partial = new Set(lengths.filter((n) => n > 0 && n < answer.length))
    assert.ok(partial.size >= 2, `streamed in pieces: ${[...partial].join(',')}`)
    assert.equal(await composer.inputValue(), '什么情况下当前判断会失效？')
    await page.getByRole('button', { name: '发送' }).click()
    await page.locator('.followup .message.user').nth(1).waitFor()
    await page.locator('.followup .pending').waitFor({ state: 'detached', timeout: 20_000 })
    assert.match(await page.locator('.followup .message.ai .md').last().innerText(), /判断失效条件/)
    assert.equal(await screenRoot(page).getAttribute('data-unsent-draft'), 'false')
  })

  test('an analysis that finishes after the user moved on is saved, announced and opened from the notice', async () => {
    await chooseSchool(page, '江恩')
    await chooseTimeframe(page, '1小时')
    await page.getByRole('button', { name: '✦ 开始 AI 解盘' }).click()
    await page.getByRole('button', { name: '正在读取行情' }).waitFor()
    await chooseSchool(page, '威科夫')
    await page.getByText('ETH · 江恩 · 1小时 仍在解盘，完成后保存到记录').waitFor()
    assert.equal(await screenRoot(page).getAttribute('data-update-lock'), 'true')
    const notice = page.locator('.notice').filter({ hasText: 'ETH · 江恩 · 1小时 解盘已完成' })
    await notice.waitFor({ timeout: 30_000 })
    assert.equal(await page.locator('.ai-side .report-card').count(), 0, 'the answer is not shown on the other view')
    await notice.getByRole('button', { name: '查看结果' }).click()
    const detail = page.getByRole('dialog', { name: '解盘详情' })
    await detail.locator('.report').waitFor()
    assert.match(await detail.locator('.report').innerText(), /1×1|角度线|江恩/)
    await detail.getByRole('button', { name: '关闭' }).click()
  })

  test('after a reload the history lists the analysis with the same text; another account never sees it', async () => {
    // Closing the detail steps back out of the dialog's history entry; a reload issued before that step
    // lands would be cancelled by it.
    await page.waitForFunction(() => !history.state?.__ombrixDialog)
    await page.reload()
    await openAnalysis(page, 'ETHUSDT')
    const panel = page.getByRole('region', { name: '解盘记录' })
    const entry = panel.getByRole('button').filter({ hasText: '缠论' }).first()
    await entry.waitFor()
    assert.ok((await panel.getByRole('button').filter({ hasText: 'ICT/SMC' }).count()) >= 1)
    await entry.click()
    const detail = page.getByRole('dialog', { name: '解盘详情' })
    await detail.locator('.report').waitFor()
    assert.equal(await detail.locator('.report').innerText(), firstReport)
    await detail.getByRole('button', { name: '关闭' }).click()

    const { items } = await serviceApi(base, '/panjie/history?limit=50', { token: account.token })
    assert.ok(items.length >= 3)
    const other = await registerThroughService(base, uniqueEmail('analysis-other'))
    const theirs = await serviceApi(base, '/panjie/history?limit=50', { token: other.token })
    assert.deepEqual(theirs.items, [])
    await assert.rejects(serviceApi(base, `/panjie/history/${items[0].id}`, { token: other.token }), /404/)

    const second = await openBrowser()
    try {
      await openSignedIn(second.page, base, other)
      await second.page.locator('.shell-frame').waitFor()
      await openAnalysis(second.page, 'ETHUSDT')
      await second.page.getByText('解盘完成后，记录会显示在这里。').waitFor()
    } finally {
      await second.close()
    }
  })
})
