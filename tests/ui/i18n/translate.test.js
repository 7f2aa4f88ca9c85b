import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createApp, h, nextTick } from 'vue'
import { fakeTraditional, freshI18n, gate } from './freshI18n.js'

beforeEach(() => {
  localStorage.clear()
})

afterEach(() => {
  localStorage.clear()
})

describe('translate in English', () => {
  let t
  beforeEach(async () => {
    const { i18n } = await freshI18n()
    await i18n.setLanguage('en')
    t = i18n.t
  })

  it.each([
    ['whole key', '重试', 'Retry'],
    ['surrounding spaces survive', ' 重试 ', ' Retry '],
    ['single-character key looked up whole', '秒', 's'],
    ['recent minutes', '近15分钟', 'Last 15 min'],
    ['recent hours', '近4小时', 'Last 4 h'],
    ['recent days', '近30天', 'Last 30 days'],
    ['magnitude before key', '成交额 2.5 亿', 'Turnover 250M'],
    ['ten-thousands without space', '成交额 1.2万', 'Turnover 12K'],
    ['grouped magnitude', '成交额 12,345.678万', 'Turnover 123.46M'],
    ['negative magnitude', '持仓量 -3亿', 'Open interest -300M'],
    ['month and day', '更新于 3月5日', 'Updated Mar 5'],
    ['two-digit month and padded day', '更新于 12月05日', 'Updated Dec 5'],
    ['fragment ending in a space joins the value', '验证码已发送至a@b.com', 'A code was sent to a@b.com'],
    ['longest key wins', '多空比 1.35', 'Long/short ratio 1.35'],
    ['pattern characters in keys', 'BTC 涨跌幅(%)', 'BTC Change (%)'],
    ['dollar sign in an English value', 'ETH 价格($)', 'ETH Price ($)'],
    ['several fragments', '首页 行情 成交额 3万', 'Home Markets Turnover 30K'],
    [
      'update notice',
      '有新版本 1.4.10，可前往官网下载；当前任务不会自动中断。',
      'Version 1.4.10 is available from the website. Your work will not be interrupted.',
    ],
  ])('%s', (_, source, english) => {
    expect(t(source)).toBe(english)
  })

  it.each([
    ['an uncovered word', '成交额 暴涨'],
    ['a single-character key inside a sentence', '5秒'],
    ['a month out of range', '更新于 13月5日'],
    ['a date with a year', '更新于 2026年3月5日'],
    ['a recent window with an unknown unit', '近15周'],
  ])('%s leaves the whole text in Chinese', (_, source) => {
    expect(t(source)).toBe(source)
  })

  it('passes values without Chinese through unchanged', () => {
    const record = { a: 1 }
    expect(t(42)).toBe(42)
    expect(t(null)).toBe(null)
    expect(t(undefined)).toBe(undefined)
    expect(t(record)).toBe(record)
    expect(t('BTCUSDT 1.5%')).toBe('BTCUSDT 1.5%')
  })

  it('gives the same answer from the memo', () => {
    expect(t('成交额 2.5 亿')).toBe('Turnover 250M')
    expect(t('成交额 2.5 亿')).toBe('Turnover 250M')
    expect(t('成交额 暴涨')).toBe('成交额 暴涨')
  })

  it('keeps translating correctly past the memo limit', () => {
    for (let i = 0; i < 2600; i += 1) t(`成交额 ${i}万`)
    expect(t('成交额 7万')).toBe('Turnover 70K')
    expect(t('重试')).toBe('Retry')
  })
})

describe('translate before and after resources arrive', () => {
  it('shows the source in Simplified Chinese whatever is loaded', async () => {
    const { i18n } = await freshI18n()
    await i18n.setLanguage('en')
    await i18n.setLanguage('zh-Hans')
    expect(i18n.t('重试')).toBe('重试')
  })

  it('Traditional texts stay Simplified until the converter arrives, then switch on screen', async () => {
    localStorage.setItem('ombrix-interface-language', 'zh-Hant')
    const converterGate = gate()
    const { i18n } = await freshI18n({ converterGate })
    const host = document.createElement('div')
    const app = createApp({ render: () => h('p', [i18n.t('重试'), ' ', h('b', i18n.t('成交额'))]) })
    app.use(i18n.i18nPlugin).mount(host)
    const preparing = i18n.prepareInterfaceLanguage()
    expect(host.textContent).toBe('重试 成交额')

    converterGate.open()
    await expect(preparing).resolves.toBe(true)
    await nextTick()
    expect(host.textContent).toBe(`${fakeTraditional('重试')} ${fakeTraditional('成交额')}`)
    app.unmount()
  })

  it('$t in templates follows a language switch', async () => {
    const { i18n } = await freshI18n()
    const host = document.createElement('div')
    const app = createApp({
      render() {
        return h('button', { title: this.$t('首页') }, this.$t(' 重试 '))
      },
    })
    app.use(i18n.i18nPlugin).mount(host)
    expect(host.innerHTML).toBe('<button title="首页"> 重试 </button>')

    await i18n.setLanguage('en')
    await nextTick()
    expect(host.innerHTML).toBe('<button title="Home"> Retry </button>')

    await i18n.setLanguage('zh-Hans')
    await nextTick()
    expect(host.innerHTML).toBe('<button title="首页"> 重试 </button>')
    app.unmount()
  })
})
