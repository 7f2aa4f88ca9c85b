import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeTraditional, freshI18n, gate } from './freshI18n.js'

const LANGUAGE_KEY = 'ombrix-interface-language'

beforeEach(() => {
  localStorage.clear()
  document.documentElement.removeAttribute('lang')
})

afterEach(() => {
  vi.restoreAllMocks()
  localStorage.clear()
})

describe('set language', () => {
  it('applies the language to the page, storage and texts', async () => {
    const { i18n } = await freshI18n()
    await expect(i18n.setLanguage('zh-Hant')).resolves.toBe(true)
    expect(i18n.currentLanguage.value).toBe('zh-Hant')
    expect(document.documentElement.lang).toBe('zh-Hant')
    expect(localStorage.getItem(LANGUAGE_KEY)).toBe('zh-Hant')
    expect(i18n.t('简体重试')).toBe(fakeTraditional('简体重试'))
  })

  it.each(['fr', 'zh-CN', '', null, 42])('ignores the unknown value %j', async (value) => {
    const { i18n } = await freshI18n()
    await expect(i18n.setLanguage(value)).resolves.toBe(false)
    expect(i18n.currentLanguage.value).toBe('zh-Hans')
    expect(localStorage.getItem(LANGUAGE_KEY)).toBeNull()
  })

  it.each([
    ['the dictionary finishes last', ['converter', 'dictionary']],
    ['the converter finishes last', ['dictionary', 'converter']],
  ])('English then Traditional in quick succession ends in Traditional when %s', async (_, order) => {
    const gates = { dictionary: gate(), converter: gate() }
    const { i18n } = await freshI18n({ dictionaryGate: gates.dictionary, converterGate: gates.converter })
    const toEnglish = i18n.setLanguage('en')
    const toTraditional = i18n.setLanguage('zh-Hant')
    for (const name of order) {
      gates[name].open()
      await new Promise((resolve) => setTimeout(resolve, 0))
    }
    expect(await toEnglish).toBe(false)
    expect(await toTraditional).toBe(true)
    expect(i18n.currentLanguage.value).toBe('zh-Hant')
    expect(document.documentElement.lang).toBe('zh-Hant')
    expect(localStorage.getItem(LANGUAGE_KEY)).toBe('zh-Hant')
    expect(i18n.t('重试')).toBe(fakeTraditional('重试'))
  })

  it('a switch back to Simplified wins over a slower English load', async () => {
    const dictionaryGate = gate()
    const { i18n } = await freshI18n({ dictionaryGate })
    const toEnglish = i18n.setLanguage('en')
    await i18n.setLanguage('zh-Hans')
    dictionaryGate.open()
    expect(await toEnglish).toBe(false)
    expect(i18n.currentLanguage.value).toBe('zh-Hans')
    expect(i18n.t('重试')).toBe('重试')
  })

  it('a failed load keeps the language, reports the failure and is retried next time', async () => {
    let calls = 0
    const converterFactory = vi.fn(() => {
      calls += 1
      if (calls === 1) throw new Error('chunk missing')
      return fakeTraditional
    })
    const { i18n } = await freshI18n({ converterFactory })
    const failure = await i18n.setLanguage('zh-Hant').catch((error) => error)
    expect(failure).toBeInstanceOf(Error)
    expect(failure.message).toBe('语言资源加载失败，请重试')
    expect(i18n.currentLanguage.value).toBe('zh-Hans')
    expect(localStorage.getItem(LANGUAGE_KEY)).toBeNull()

    await expect(i18n.setLanguage('zh-Hant')).resolves.toBe(true)
    expect(i18n.currentLanguage.value).toBe('zh-Hant')
    expect(converterFactory).toHaveBeenCalledTimes(2)
  })

  it('a failure of a superseded switch is not reported', async () => {
    const converterFactory = vi.fn(() => {
      throw new Error('chunk missing')
    })
    const converterGate = gate()
    const { i18n } = await freshI18n({ converterFactory, converterGate })
    const toTraditional = i18n.setLanguage('zh-Hant')
    await i18n.setLanguage('en')
    converterGate.open()
    await expect(toTraditional).resolves.toBe(false)
    expect(i18n.currentLanguage.value).toBe('en')
  })

  it('concurrent switches share one load and the resource is loaded once per page', async () => {
    const converterGate = gate()
    const { i18n, Converter } = await freshI18n({ converterGate })
    const first = i18n.setLanguage('zh-Hant')
    const second = i18n.setLanguage('zh-Hant')
    converterGate.open()
    await Promise.all([first, second])
    await i18n.setLanguage('zh-Hans')
    await i18n.setLanguage('zh-Hant')
    expect(Converter).toHaveBeenCalledTimes(1)
    expect(Converter).toHaveBeenCalledWith({ from: 'cn', to: 't' })
  })

  it('still switches when storage refuses the write', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError')
    })
    const { i18n } = await freshI18n()
    await expect(i18n.setLanguage('en')).resolves.toBe(true)
    expect(i18n.t('重试')).toBe('Retry')
  })

  it.each([
    ['en', { numbers: 'en-US', dates: 'en-GB' }],
    ['zh-Hant', { numbers: 'zh-TW', dates: 'zh-TW' }],
    ['zh-Hans', { numbers: 'zh-CN', dates: 'zh-CN' }],
  ])('locales for %s', async (language, locales) => {
    const { i18n } = await freshI18n()
    await i18n.setLanguage(language)
    expect(i18n.interfaceLocales()).toEqual(locales)
  })
})

describe('stored language', () => {
  it.each([
    ['en', 'en'],
    ['zh-Hant', 'zh-Hant'],
    ['klingon', 'zh-Hans'],
    ['EN', 'zh-Hans'],
  ])('stored %j reads as %j', async (stored, expected) => {
    localStorage.setItem(LANGUAGE_KEY, stored)
    const { i18n } = await freshI18n()
    expect(i18n.currentLanguage.value).toBe(expected)
  })

  it('an unreadable storage gives the default', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError')
    })
    const { i18n } = await freshI18n()
    expect(i18n.currentLanguage.value).toBe('zh-Hans')
  })
})
