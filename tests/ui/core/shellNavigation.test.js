import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'

vi.mock('../../../ui/core/tradableSymbols.js', () => ({ tradableSymbols: vi.fn() }))
vi.mock('../../../ui/core/candlePrefetch.js', () => ({ prefetchCandles: vi.fn(), prefetchTimeframe: () => '15m' }))
vi.mock('../../../ui/core/session.js', () => ({ accountEmail: () => 'ada@example.com' }))

const { tradableSymbols } = await import('../../../ui/core/tradableSymbols.js')
const { shell, screenInstances } = await import('../../../ui/core/shellState.js')
const nav = await import('../../../ui/core/navigation.js')
const { recoverPage } = await import('../../../ui/core/pageRecovery.js')
const { HANDOFF_KEY, evaluateHandoff } = await import('../../../ui/core/reloadHandoff.js')

const EVM = '0x' + 'ab'.repeat(20)
const settle = () => new Promise((resolve) => setTimeout(resolve, 30))

function onHashChange() {
  nav.applyRoute(location.hash)
}

beforeEach(() => {
  history.replaceState(null, '', '/#/home')
  Object.assign(shell, {
    tab: 'home',
    marketScene: 'main',
    wallet: null,
    detailOrigin: 'home',
    symbol: 'BTCUSDT',
    signedIn: true,
    backStack: [],
    scrollMemory: {},
    toast: '',
    navGeneration: 0,
    bootGeneration: 1,
  })
  tradableSymbols.mockResolvedValue(new Set(['BTCUSDT', 'ETHUSDT', '1000PEPEUSDT', ...Array.from({ length: 20 }, (_, i) => `C${i}USDT`)]))
  window.addEventListener('hashchange', onHashChange)
})

afterEach(() => {
  window.removeEventListener('hashchange', onHashChange)
  window.__ombrixPendingMutations = 0
})

describe('coin navigation', () => {
  test('kpepe opens the coin tab for 1000PEPEUSDT and remembers where it came from', async () => {
    shell.tab = 'market'
    expect(await nav.goCoin('kpepe')).toBe(true)
    expect(shell.tab).toBe('coin')
    expect(shell.symbol).toBe('1000PEPEUSDT')
    expect(shell.detailOrigin).toBe('market')
    expect(location.hash).toBe('#/coin/1000PEPEUSDT')
    expect(shell.backStack).toEqual([expect.objectContaining({ tab: 'market', symbol: 'BTCUSDT' })])
  })

  test.each([
    ['a symbol outside the tradable set', 'DOGE', '该平台资产暂未匹配可用的币安合约，可查看原始来源'],
    ['a name that cannot be a symbol', 'not a coin!', '该资产暂未匹配可用的币安合约行情'],
  ])('%s shows a toast and stays', async (_, name, message) => {
    expect(await nav.goCoin(name)).toBe(false)
    expect(shell.toast).toBe(message)
    expect(shell.tab).toBe('home')
    expect(shell.backStack).toHaveLength(0)
  })

  test('an unreadable contract list shows its toast', async () => {
    tradableSymbols.mockRejectedValueOnce(new Error('offline'))
    expect(await nav.goCoin('ETH')).toBe(false)
    expect(shell.toast).toBe('暂时无法读取合约列表，请重试')
  })

  test('a navigation that started later wins over a slow contract list', async () => {
    let release
    tradableSymbols.mockReturnValueOnce(new Promise((resolve) => (release = resolve)))
    const slow = nav.goCoin('ETH')
    await settle()
    nav.navigate('smart')
    release(new Set(['ETHUSDT']))
    expect(await slow).toBe(false)
    expect(shell.tab).toBe('smart')
  })

  test('sixteen detail openings keep the last 15 places', async () => {
    for (let index = 0; index < 16; index += 1) await nav.goCoin(`C${index}`)
    expect(shell.backStack).toHaveLength(15)
    expect(shell.backStack[0].symbol).toBe('C0USDT')
    expect(shell.backStack[14].symbol).toBe('C14USDT')
  })

  test('back returns through the history to the place before', async () => {
    window.scrollTo(0, 0)
    await nav.goCoin('ETH')
    await nav.goCoin('BTC')
    expect(shell.backStack.map((entry) => entry.symbol)).toEqual(['BTCUSDT', 'ETHUSDT'])
    nav.back()
    await settle()
    expect(shell.tab).toBe('coin')
    expect(shell.symbol).toBe('ETHUSDT')
    nav.back()
    await settle()
    expect(shell.tab).toBe('home')
    expect(shell.backStack).toHaveLength(0)
  })

  test('back with an empty stack goes to the origin of the detail page', () => {
    shell.tab = 'coin'
    shell.detailOrigin = 'smart'
    nav.back()
    expect(shell.tab).toBe('smart')
    shell.tab = 'wallet'
    nav.back()
    expect(shell.tab).toBe('smart')
    shell.tab = 'ai'
    nav.back()
    expect(shell.tab).toBe('home')
  })
})

describe('routes at run time', () => {
  test('a lower-case coin route is ignored, the upper-case one opens the coin tab', () => {
    nav.applyRoute('#/coin/btcusdt')
    expect(shell.tab).toBe('home')
    nav.applyRoute('#/coin/ETHUSDT')
    expect(shell.tab).toBe('coin')
    expect(shell.symbol).toBe('ETHUSDT')
    expect(shell.mounted.ai).toBe(true)
  })

  test('navigate empties the back stack and writes the route', async () => {
    await nav.goCoin('ETH')
    nav.navigate('market')
    expect(shell.backStack).toHaveLength(0)
    expect(location.hash).toBe('#/market')
  })

  test('a wallet opens only for a valid pair', async () => {
    expect(await nav.openWallet({ platform: 'dydx', address: EVM })).toBe(false)
    expect(shell.tab).toBe('home')
    expect(await nav.openWallet({ platform: 'gmx', address: EVM })).toBe(true)
    expect(location.hash).toBe(`#/wallet/gmx/${EVM}`)
    nav.selectWalletSource({ platform: 'ostium', address: EVM })
    expect(location.hash).toBe(`#/wallet/ostium/${EVM}`)
    nav.selectWalletSource({ platform: 'ostium', address: '0x' + 'cd'.repeat(20) })
    expect(shell.wallet.address).toBe(EVM)
  })

  test('the account tab returns to the place it was opened from', () => {
    shell.tab = 'market'
    shell.marketScene = 'news'
    nav.openAccount('security')
    expect(shell.tab).toBe('mine')
    expect(shell.accountSection).toBe('security')
    nav.backFromAccount()
    expect(shell.tab).toBe('market')
    expect(shell.marketScene).toBe('news')
  })

  test('the calendar returns to the tab it was opened from', () => {
    shell.tab = 'home'
    nav.openCalendar()
    expect(shell.tab).toBe('market')
    expect(location.hash).toBe('#/market/calendar')
    nav.leaveMarketScene()
    expect(shell.tab).toBe('home')
  })

  test('analyze with a timeframe asks the analysis screen once it exists', async () => {
    const setPeriod = vi.fn()
    screenInstances.ai = null
    nav.analyze({ symbol: 'ETHUSDT', timeframe: '4h' })
    expect(shell.tab).toBe('ai')
    await settle()
    screenInstances.ai = { setPeriod }
    await new Promise((resolve) => setTimeout(resolve, 120))
    expect(setPeriod).toHaveBeenCalledWith('4h')
    screenInstances.ai = null
  })
})

describe('page recovery', () => {
  test('a write in flight blocks the reload with a toast', () => {
    window.__ombrixPendingMutations = 1
    const reload = vi.fn()
    expect(recoverPage(reload)).toBe(false)
    expect(reload).not.toHaveBeenCalled()
    expect(shell.toast).toBe('请先处理正在进行的任务或未发送的提问，再重新打开')
  })

  test('an unsent question on the analysis screen blocks the reload', () => {
    document.body.innerHTML = '<section data-screen="ai"><div data-unsent-draft="true"></div></section>'
    const reload = vi.fn()
    expect(recoverPage(reload)).toBe(false)
    document.body.innerHTML = ''
  })

  test('otherwise the place is handed over to the reloaded page', () => {
    shell.symbol = 'ETHUSDT'
    shell.tab = 'market'
    screenInstances.ai = { updateContext: () => ({ timeframe: '1h', symbol: 'ETHUSDT' }) }
    const reload = vi.fn()
    expect(recoverPage(reload)).toBe(true)
    expect(reload).toHaveBeenCalledOnce()
    expect(JSON.parse(sessionStorage.getItem(HANDOFF_KEY))).toMatchObject({
      symbol: 'ETHUSDT',
      owner: 'ada@example.com',
      context: { tab: 'market', timeframe: '1h', scrollY: 0 },
    })
    screenInstances.ai = null
  })

  test('an invalid current symbol hands over the last valid one, so the record still counts', () => {
    shell.symbol = 'SOLUSDT'
    shell.symbol = 'sol/usdt'
    shell.tab = 'ai'
    const reload = vi.fn()
    expect(recoverPage(reload)).toBe(true)
    const record = JSON.parse(sessionStorage.getItem(HANDOFF_KEY))
    expect(record.symbol).toBe('SOLUSDT')
    const restored = evaluateHandoff(record, { owner: 'ada@example.com', isReload: true, now: record.at })
    expect(restored).toMatchObject({ symbol: 'SOLUSDT', context: { tab: 'ai' } })
  })
})
