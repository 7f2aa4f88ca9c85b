// The real on-demand resources, as the built interface loads them.
import { beforeEach, describe, expect, it, vi } from 'vitest'

beforeEach(() => {
  localStorage.clear()
  vi.resetModules()
  vi.doUnmock('../../../ui/i18n/en/index.js')
  vi.doUnmock('opencc-js/cn2t')
})

describe('real language resources', () => {
  it('converts to Traditional Chinese with the OpenCC phrase and character tables', async () => {
    const i18n = await import('../../../ui/i18n/index.js')
    await i18n.setLanguage('zh-Hant')
    expect(i18n.t('语言资源加载失败，请重试')).toBe('語言資源加載失敗，請重試')
    expect(i18n.t('头发 后台 面条')).toBe('頭髮 後臺 麪條')
    expect(i18n.t('BTCUSDT')).toBe('BTCUSDT')
  })

  it('loads the merged English dictionary', async () => {
    const i18n = await import('../../../ui/i18n/index.js')
    await i18n.setLanguage('en')
    expect(i18n.t('语言资源加载失败，请重试')).toBe('Could not load this language. Please retry.')
    expect(i18n.t(' 深色 ')).toBe(' Dark ')
  })
})
