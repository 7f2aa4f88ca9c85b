import { beforeEach, describe, expect, it, vi } from 'vitest'

const service = vi.hoisted(() => ({ handler: null, calls: [] }))

vi.mock('../../../ui/core/serviceClient.js', () => ({
  serviceRequest: (path, options = {}) => {
    service.calls.push(path)
    return service.handler(path, options)
  },
}))

const { mergeQuote, fetchTickerBatches, loadTickers, loadTicker } = await import('../../../ui/market-data/tickers.js')
const { gainersLosers, refreshGainersLosers, restoreGainersLosers } = await import('../../../ui/market-data/gainers.js')
const { currentQuoteSession } = await import('../../../ui/market-data/quoteSession.js')

const symbols = (count) => Array.from({ length: count }, (_, i) => `S${i}USDT`)

beforeEach(() => {
  service.calls.length = 0
  localStorage.clear()
})

describe('mergeQuote', () => {
  const rest = { symbol: 'BTCUSDT', price: 60000, changePct: 1, quoteVolume: 5e9, high24h: 61000, low24h: 59000, high: 1, low: 0.5, data_status: { contract_version: 1 } }

  it.each([
    ['no live record', rest, null, rest],
    ['no records', null, null, null],
    [
      'live wins for price, REST keeps turnover and range',
      rest,
      { symbol: 'BTCUSDT', price: 60500, changePct: 2, high24h: null },
      { ...rest, price: 60500, changePct: 2, data_status: null },
    ],
    [
      'a base of another symbol is ignored',
      { ...rest, symbol: 'ETHUSDT' },
      { symbol: 'BTCUSDT', price: 1, changePct: 0 },
      { symbol: 'BTCUSDT', price: 1, changePct: 0, data_status: null },
    ],
    [
      'a live range is kept',
      rest,
      { symbol: 'BTCUSDT', price: 2, high24h: 3, quoteVolume: 7, data_status: { contract_version: 1, state: 'ready' } },
      { ...rest, price: 2, high24h: 3, quoteVolume: 7, data_status: { contract_version: 1, state: 'ready' } },
    ],
  ])('%s', (_, base, live, expected) => {
    expect(mergeQuote(base, live)).toEqual(expected)
  })
})

describe('fetchTickerBatches', () => {
  it('makes batches of 20, 20 and 5 for 45 symbols and keeps the rest when one fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const seen = []
    const records = await fetchTickerBatches([...symbols(45), 'S0USDT'], async (batch) => {
      seen.push(batch.length)
      if (batch[0] === 'S20USDT') throw new Error('batch failed')
      return batch.map((symbol) => ({ symbol }))
    })
    expect(seen).toEqual([20, 20, 5])
    expect(records.map((record) => record.symbol).sort()).toEqual([...symbols(20), ...symbols(45).slice(40)].sort())
  })

  it('runs at most 3 batches at a time', async () => {
    let running = 0
    let peak = 0
    await fetchTickerBatches(symbols(200), async (batch) => {
      running += 1
      peak = Math.max(peak, running)
      await new Promise((resolve) => setTimeout(resolve, 1))
      running -= 1
      return batch.map((symbol) => ({ symbol }))
    })
    expect(peak).toBe(3)
  })

  it('throws the first error when every batch failed, and answers nothing for no symbols', async () => {
    let n = 0
    await expect(fetchTickerBatches(symbols(25), async () => { throw new Error(`fail ${++n}`) })).rejects.toThrow('fail 1')
    await expect(fetchTickerBatches([], async () => { throw new Error('never') })).resolves.toEqual([])
  })
})

describe('loadTickers', () => {
  it('shares identical requests in flight, encodes the symbols and stamps the records', async () => {
    service.handler = async (path) => [{ symbol: 'BTCUSDT', price: 1, age_seconds: 0, path }]
    const [a, b] = await Promise.all([loadTickers(['BTCUSDT', '比特币USDT']), loadTickers(['比特币USDT', 'BTCUSDT'])])
    expect(service.calls).toEqual([`/tickers?symbols=BTCUSDT,${encodeURIComponent('比特币USDT')}`])
    expect(a).toBe(b)
    expect(a[0]._quote_session).toBe(currentQuoteSession())
    expect(typeof a[0]._quote_received).toBe('number')
  })

  it('stamps each batch at its own receipt, not when the slowest batch settles', async () => {
    let now = 1000
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => now)
    const answers = []
    service.handler = (path) =>
      new Promise((resolve) => answers.push(() => resolve(path.slice(17).split(',').map((symbol) => ({ symbol, price: 1, age_seconds: 0 })))))
    const load = loadTickers(symbols(25))
    await vi.waitFor(() => expect(answers).toHaveLength(2))
    answers[0]()
    await new Promise((resolve) => setTimeout(resolve, 0))
    now = 31_000
    answers[1]()
    const records = await load
    const received = Object.fromEntries(records.map((record) => [record.symbol, record._quote_received]))
    expect(received.S0USDT).toBe(1000)
    expect(received.S19USDT).toBe(1000)
    expect(received.S20USDT).toBe(31_000)
    clock.mockRestore()
  })
})

describe('loadTicker', () => {
  it('asks for one encoded symbol and stamps the answer', async () => {
    service.handler = async () => ({ symbol: '币安人生USDT', price: 2, age_seconds: 1 })
    const record = await loadTicker('币安人生USDT')
    expect(service.calls).toEqual([`/ticker?symbol=${encodeURIComponent('币安人生USDT')}`])
    expect(record).toMatchObject({ price: 2, _quote_session: currentQuoteSession() })
  })
})

describe('gainers and losers', () => {
  it('keeps only ready or delayed quotes, stores the pair, and keeps it when a refresh fails', async () => {
    service.handler = async () => ({
      gainers: [
        { symbol: 'AUSDT', price: 1, age_seconds: 10 },
        { symbol: 'BUSDT', price: 1, age_seconds: 200 },
        { symbol: 'CUSDT', price: 1, status: 'stale', age_seconds: 1 },
        { symbol: 'DUSDT', price: null },
      ],
      losers: [{ symbol: 'EUSDT', price: 1, status: 'unknown' }],
    })
    await refreshGainersLosers()
    expect(gainersLosers.value.gainers.map((record) => record.symbol)).toEqual(['AUSDT', 'BUSDT'])
    expect(gainersLosers.value.losers).toEqual([])
    const envelope = JSON.parse(localStorage.getItem('ombrix_c_rank_v2'))
    expect(envelope.data.gainers).toHaveLength(2)

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    service.handler = async () => { throw new Error('down') }
    const shown = gainersLosers.value
    await refreshGainersLosers()
    expect(gainersLosers.value).toBe(shown)
    expect(warn).toHaveBeenCalled()

    gainersLosers.value = { gainers: [], losers: [] }
    expect(restoreGainersLosers().gainers).toHaveLength(2)
  })
})
