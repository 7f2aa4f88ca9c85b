// Who wants what from the tick stream: symbol sets and at most one candle series per consumer.
// The stream subscribes to the union of all registrations.
import { intervalSeconds, seriesKey } from './candles.js'
import { isValidSymbol } from './symbols.js'

export const MAX_SUBSCRIBED_SYMBOLS = 300
export const DEFAULT_SYMBOL_CONSUMER = 'legacy'
export const DEFAULT_KLINE_CONSUMER = 'chart'

// Accepts one symbol or any iterable of symbols.
function symbolList(symbols) {
  if (typeof symbols === 'string') return [symbols]
  return [...(symbols ?? [])]
}

export class TickRegistrations {
  #symbols = new Map()
  #klines = new Map()

  // Adds the symbols to the consumer's set, or with `replace` makes the set exactly them.
  // Answers whether the set changed (its size changed or it gained a member).
  addSymbols(symbols, consumer, replace) {
    const previous = this.#symbols.get(consumer) ?? new Set()
    const next = replace ? new Set() : new Set(previous)
    for (const symbol of symbolList(symbols).filter(isValidSymbol)) next.add(symbol)
    const gained = [...next].some((symbol) => !previous.has(symbol))
    if (next.size === 0) this.#symbols.delete(consumer)
    else this.#symbols.set(consumer, next)
    return gained || next.size !== previous.size
  }

  // Removes the symbols; drops the consumer when its set becomes empty. Answers whether the
  // consumer had a set at all.
  removeSymbols(symbols, consumer) {
    const set = this.#symbols.get(consumer)
    if (!set) return false
    for (const symbol of symbolList(symbols)) set.delete(symbol)
    if (set.size === 0) this.#symbols.delete(consumer)
    return true
  }

  // Sets the consumer's series to the one pair, or removes the consumer. Answers whether the
  // consumer's list changed.
  setKline(symbol, interval, enabled, consumer) {
    const previous = this.#klines.get(consumer)
    if (!enabled) return this.#klines.delete(consumer)
    if (!isValidSymbol(symbol) || !Object.hasOwn(intervalSeconds, interval)) return false
    if (previous && previous.symbol === symbol && previous.interval === interval) return false
    this.#klines.set(consumer, { symbol, interval })
    return true
  }

  // The whole wanted set: symbols in registration order without duplicates (at most 300), and one
  // pair per series, a later duplicate replacing the earlier in its place.
  message() {
    const symbols = new Set()
    for (const set of this.#symbols.values()) {
      for (const symbol of set) symbols.add(symbol)
    }
    const klines = new Map()
    for (const pair of this.#klines.values()) klines.set(seriesKey(pair.symbol, pair.interval), { ...pair })
    return { symbols: [...symbols].slice(0, MAX_SUBSCRIBED_SYMBOLS), klines: [...klines.values()] }
  }
}
