// Loads a fresh copy of the i18n modules (their state lives at module level) with gated,
// controllable stand-ins for the two on-demand resources.
import { vi } from 'vitest'

export const FIXTURE_DICTIONARY = Object.freeze({
  重试: 'Retry',
  成交额: 'Turnover',
  首页: 'Home',
  秒: 's',
  多空: 'Long/short',
  多空比: 'Long/short ratio',
  验证码已发送至: 'A code was sent to ',
  更新于: 'Updated',
  行情: 'Markets',
  '涨跌幅(%)': 'Change (%)',
  '价格($)': 'Price ($)',
  持仓量: 'Open interest',
  '，': ', ',
  '：': ': ',
})

export function gate() {
  let open
  let fail
  const promise = new Promise((resolve, reject) => {
    open = resolve
    fail = reject
  })
  return { promise, open, fail }
}

// Simplified → Traditional stand-in: enough characters to see the conversion happen.
const TRADITIONAL = { 简: '簡', 体: '體', 试: '試', 额: '額', 页: '頁' }
export function fakeTraditional(text) {
  return [...text].map((ch) => TRADITIONAL[ch] ?? ch).join('')
}

// options.dictionaryGate / converterGate: awaited before the resource "arrives".
// options.converterFactory: replaces the Converter constructor (to count calls or fail).
export async function freshI18n(options = {}) {
  detachI18nListeners()
  vi.resetModules()
  vi.doMock('../../../ui/i18n/en/index.js', async () => {
    if (options.dictionaryGate) await options.dictionaryGate.promise
    return { default: options.dictionary ?? FIXTURE_DICTIONARY }
  })
  const Converter = options.converterFactory ?? vi.fn(() => fakeTraditional)
  vi.doMock('opencc-js/cn2t', async () => {
    if (options.converterGate) await options.converterGate.promise
    return { Converter }
  })
  const i18n = await import('../../../ui/i18n/index.js')
  return { i18n: recordingListeners(i18n), Converter }
}

// Window listeners added by a module copy outlive it; each fresh copy detaches the older ones.
const attached = []

function recordingListeners(i18n) {
  const prepare = i18n.prepareInterfaceLanguage
  return {
    ...i18n,
    prepareInterfaceLanguage() {
      const add = vi.spyOn(window, 'addEventListener')
      try {
        return prepare()
      } finally {
        for (const [type, listener] of add.mock.calls) attached.push([type, listener])
        add.mockRestore()
      }
    },
  }
}

export function detachI18nListeners() {
  for (const [type, listener] of attached.splice(0)) window.removeEventListener(type, listener)
}
