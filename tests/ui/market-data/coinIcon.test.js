import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mountComponent } from './coinIconMount.js'

const service = vi.hoisted(() => ({ request: null }))
vi.mock('../../../ui/core/serviceClient.js', () => ({ serviceRequest: (...args) => service.request(...args) }))

let icons
let badge

beforeEach(async () => {
  vi.resetModules()
  localStorage.clear()
  service.request = vi.fn()
  icons = await import('../../../ui/market-data/coinIcons.js')
  badge = await import('../../../ui/market-data/coinBadge.js')
})

const CDN = 'https://bin.bnbstatic.com/static/assets/logos'

describe('logo table filter', () => {
  it.each([
    ['an https PNG on an allowed host', 'BTC', `${CDN}/BTC.png`, true],
    ['the second allowed host', 'ETH', 'https://public.bnbstatic.com/image/ETH.png', true],
    ['an explicit port 443', 'SOL', 'https://bin.bnbstatic.com:443/SOL.png', true],
    ['an http URL', 'BTC', 'http://bin.bnbstatic.com/BTC.png', false],
    ['port 8443', 'BTC', 'https://bin.bnbstatic.com:8443/BTC.png', false],
    ['a .jpg path', 'BTC', `${CDN}/BTC.jpg`, false],
    ['a PNG behind a query', 'BTC', `${CDN}/BTC.jpg?x=.png`, false],
    ['another host', 'BTC', 'https://evil.example/BTC.png', false],
    ['a look-alike host', 'BTC', 'https://bin.bnbstatic.com.evil.example/BTC.png', false],
    ['a user name', 'BTC', 'https://user:pw@bin.bnbstatic.com/BTC.png', false],
    ['a lower-case key', 'btc', `${CDN}/BTC.png`, false],
    ['a key of 33 characters', 'A'.repeat(33), `${CDN}/A.png`, false],
    ['not a URL', 'BTC', 'BTC.png', false],
  ])('%s', (_, key, url, kept) => {
    expect(Object.keys(icons.filterLogoTable({ [key]: url }))).toEqual(kept ? [key] : [])
  })
})

describe('logo host setting', () => {
  it('admits exactly the configured hosts', async () => {
    const settings = await import('../../../ui/market-data/coinLogoSettings.js')
    settings.setAllowedLogoHosts(['Logos.Example.org'])
    expect(icons.isAllowedLogoUrl('https://logos.example.org/BTC.png')).toBe(true)
    expect(icons.isAllowedLogoUrl(`${CDN}/BTC.png`)).toBe(false)
    settings.setAllowedLogoHosts([])
    expect(icons.isAllowedLogoUrl('https://logos.example.org/BTC.png')).toBe(false)
  })
})

describe('logo candidates', () => {
  it('tries a local icon first, then the service logo, without duplicates', async () => {
    expect(icons.coinIconCandidates('BTCUSDT')).toEqual(['icons/BTC.png'])
    service.request.mockResolvedValue({ logos: { BTC: `${CDN}/BTC.png`, ZZZNEW: `${CDN}/ZZZNEW.png`, BAD: 'http://x/y.png' } })
    await icons.refreshCoinIcons()
    expect(service.request).toHaveBeenCalledWith('/market/coin-icons')
    expect(icons.coinIconCandidates('BTCUSDT')).toEqual([`${CDN}/BTC.png`, 'icons/BTC.png'])
    expect(icons.coinIconCandidates('ZZZNEWUSDT')).toEqual([`${CDN}/ZZZNEW.png`])
    expect(icons.coinIconCandidates('UNKNOWNUSDT')).toEqual([])
    expect(JSON.parse(localStorage.getItem('ombrix_c_coin_icons')).data).toEqual({
      logos: { BTC: `${CDN}/BTC.png`, ZZZNEW: `${CDN}/ZZZNEW.png` },
    })
  })

  it('refreshes at most once an hour, shares a refresh in flight and retries after a failure', async () => {
    service.request.mockRejectedValueOnce(new Error('HTTP 502')).mockResolvedValue({ logos: {} })
    const first = icons.refreshCoinIcons()
    expect(icons.refreshCoinIcons()).toBe(first)
    await first
    await icons.refreshCoinIcons()
    await icons.refreshCoinIcons()
    expect(service.request).toHaveBeenCalledTimes(2)
  })

  it('starts from the cached table of the last 7 days', async () => {
    localStorage.setItem('ombrix_c_coin_icons', JSON.stringify({ ts: Date.now(), data: { logos: { DOGE: `${CDN}/DOGE.png` } } }))
    vi.resetModules()
    const fresh = await import('../../../ui/market-data/coinIcons.js')
    expect(fresh.coinIconCandidates('DOGEUSDT')[0]).toBe(`${CDN}/DOGE.png`)
  })
})

describe('initials badge', () => {
  it.each([
    ['BTCUSDT', 'BT', 'BTC'],
    ['1000PEPEUSDT', 'PE', 'PEPE'],
    ['1INCHUSDT', 'IN', 'INCH'],
    ['1000USDT', '?', '?'],
    ['币安人生USDT', '币安', '币安人生'],
  ])('%s shows %s', (symbol, initials, name) => {
    expect(badge.badgeInitials(symbol)).toBe(initials)
    expect(badge.badgeName(symbol)).toBe(name)
  })

  it('colours the badge from the name without its leading digits', () => {
    expect(badge.badgeColour('1000PEPEUSDT')).toBe(badge.badgeColour('PEPEUSDT'))
    const sum = [...'BTC'].reduce((total, char) => total + char.charCodeAt(0), 0)
    expect(badge.badgeColour('BTCUSDT')).toBe(`hsl(${(sum * 7) % 360}, 34%, 48%)`)
  })
})

describe('CoinIcon', () => {
  it('moves to the next candidate when an image fails and keeps the badge when all failed', async () => {
    service.request.mockResolvedValue({ logos: { BTC: `${CDN}/BTC.png` } })
    await icons.refreshCoinIcons()
    const { default: CoinIcon } = await import('../../../ui/market-data/CoinIcon.vue')
    const view = mountComponent(CoinIcon, { symbol: 'BTCUSDT' })
    const image = () => view.host.querySelector('img')
    expect(image().getAttribute('src')).toBe(`${CDN}/BTC.png`)
    expect(image().getAttribute('loading')).toBe('lazy')
    expect(image().getAttribute('decoding')).toBe('async')
    expect(image().getAttribute('referrerpolicy')).toBe('no-referrer')
    image().dispatchEvent(new Event('error'))
    await nextTick()
    expect(image().getAttribute('src')).toBe('icons/BTC.png')
    image().dispatchEvent(new Event('error'))
    await nextTick()
    expect(image()).toBeNull()
    expect(view.host.textContent.trim()).toBe('BT')
    view.unmount()
  })
})
