// What the analysis chart shows and how it gets there: full loads, refreshes of the newest bars,
// paging back into history, and the live ticker and kline merges. Every asynchronous answer carries
// the chart key and a load sequence number and is dropped when either moved on, so a quick series of
// symbol or timeframe changes always ends on the last choice and never mixes two series.
//
// The session draws through a view object (chartView.js in the page, a fake in tests):
//   setRows(rows, range|null)  whole series; null range = default range
//   updateLast(row, animate)   the last bar only (same time or one new bar)
//   visibleRange()             logical range {from, to} or null
//   setRange(range)            logical range
//   setPrecision(decimals)     price format of the series
//   clear()                    no data
//   isLaidOut()                whether the chart has a size (hidden tabs do not)
//   redraw()                   request a redraw pass of the overlays and HTML layers
import { reactive } from 'vue'
import { candleStart, intervalSeconds as INTERVAL_SECONDS, seriesKey } from '../../market-data/candles.js'
import { klinesPath } from '../../market-data/klines.js'
import { pricePrecision } from '../../market-data/priceFormat.js'
import { isAbortError } from '../../core/requestErrors.js'
import {
  MAX_ROWS,
  applyLiveKlines,
  mergeByTime,
  mergeOlderPage,
  overlayLiveRows,
  rangeToViewport,
  viewportToRange,
} from './chartRows.js'

export const SNAPSHOT_USABLE_MS = 86_400_000
export const SNAPSHOT_FRESH_MS = 45_000
export const SNAPSHOT_REFRESH_AFTER_MS = 10_000
export const PAGE_SIZE = 500
export const PAGE_TRIGGER_BARS = 30
export const REFRESH_ROWS = 5
export const STALE_INTERVALS = 4
export const LIVE_TICKER_MAX_SKEW_SECONDS = 10
export const MARKET_INACTIVE = 'MARKET_INACTIVE'

export const TEXT = Object.freeze({
  notUpdated: '行情暂未更新，点击重试',
  loadFailed: 'K线加载失败（',
  unknown: '未知错误',
  retry: '），点击重试',
  stageRequest: '请求数据',
  stageCheck: '校验数据',
  stageDraw: 'K线落图',
})

function intervalLength(interval) {
  return INTERVAL_SECONDS[interval] ?? 3600
}

export class ChartSession {
  constructor(deps) {
    this.deps = deps
    this.view = deps.view
    this.state = reactive({
      ready: false,
      updating: false,
      error: '',
      inactive: '',
      switchingFrom: '',
      displayedKey: '',
      lastUpdate: 0,
      lastLoad: 0,
      paging: { loading: false, failed: false, boundary: false },
      revision: 0,
    })
    this.rows = []
    this.symbol = ''
    this.interval = ''
    this.seq = 0
    this.loadingKey = null
    this.loadController = null
    this.refreshController = null
    this.pageController = null
    this.appliedEvents = new Map()
    this.destroyed = false
  }

  get key() {
    return seriesKey(this.symbol, this.interval)
  }

  get intervalSeconds() {
    return intervalLength(this.interval)
  }

  isShowingKey() {
    return this.state.displayedKey === this.key && this.state.ready && this.rows.length > 0
  }

  nowSeconds() {
    return Math.floor(this.deps.now() / 1000)
  }

  // ---- switching ---------------------------------------------------------------------------

  // Switches to another chart key; with `load` false (a hidden screen) the candles are loaded later.
  setView(symbol, interval, { load = true } = {}) {
    if (symbol === this.symbol && interval === this.interval) return null
    const symbolChanged = symbol !== this.symbol
    this.saveMemories()
    this.abortAll()
    this.seq += 1
    this.symbol = symbol
    this.interval = interval
    this.appliedEvents.clear()
    Object.assign(this.state.paging, { loading: false, failed: false, boundary: false })
    if (symbolChanged || !this.rows.length) {
      if (symbolChanged) this.state.inactive = ''
      this.clear()
    } else {
      // A timeframe change keeps the old candles on screen until the new ones are drawn.
      this.state.updating = true
      this.state.switchingFrom = this.state.displayedKey.split(':')[1] ?? ''
    }
    return load ? this.fullLoad() : null
  }

  clear() {
    this.rows = []
    this.state.ready = false
    this.state.displayedKey = ''
    this.state.switchingFrom = ''
    this.state.error = this.state.inactive
    this.view.clear()
    this.bump()
  }

  abortAll() {
    for (const name of ['loadController', 'refreshController', 'pageController']) {
      this[name]?.abort()
      this[name] = null
    }
    this.loadingKey = null
    this.state.paging.loading = false
  }

  bump() {
    this.state.revision += 1
    this.view.redraw()
  }

  // ---- memories ------------------------------------------------------------------------------

  currentViewport() {
    if (!this.isShowingKey()) return null
    return rangeToViewport(this.view.visibleRange(), this.rows, this.intervalSeconds, this.view.priceRange?.() ?? null)
  }

  saveMemories() {
    if (!this.isShowingKey()) return
    this.deps.remember(this.key, { viewport: this.currentViewport(), rows: this.rows, at: this.state.lastLoad })
  }

  // ---- drawing -------------------------------------------------------------------------------

  liveRowsFor(key) {
    if (!this.deps.isKlineFresh(this.symbol, this.interval)) return []
    return this.deps.liveKlineRows(key)
  }

  draw(rows, range, at) {
    const merged = overlayLiveRows(rows, this.liveRowsFor(this.key), this.intervalSeconds)
    this.rows = merged
    this.view.setPrecision(pricePrecision(merged[merged.length - 1].close, this.symbol))
    this.view.setRows(merged, range)
    Object.assign(this.state, {
      displayedKey: this.key,
      ready: true,
      switchingFrom: '',
      lastLoad: at ?? this.deps.now(),
      lastUpdate: at ?? this.deps.now(),
    })
    this.bump()
  }

  drawWithViewport(rows, viewport, at) {
    this.draw(rows, viewportToRange(viewport, rows, this.intervalSeconds), at)
  }

  // ---- full load -----------------------------------------------------------------------------

  async fullLoad({ force = false, keepRange = false } = {}) {
    if (this.destroyed || !this.symbol) return
    if (this.state.inactive && !force) return
    if (force) this.state.inactive = ''
    const key = this.key
    if (this.loadingKey === key) return
    this.deps.requestQuote?.()
    this.loadController?.abort()
    const seq = ++this.seq
    const showing = this.isShowingKey()
    const viewport = showing ? this.currentViewport() : this.deps.rememberedViewport(key)
    const entry = this.deps.rememberedRows(key) ?? this.deps.cachedCandles(key)
    const age = entry ? this.deps.now() - entry.at : NaN
    if (entry && age >= 0 && age < SNAPSHOT_USABLE_MS && entry.rows?.length) {
      if (!showing) this.drawWithViewport(entry.rows, viewport, entry.at)
      if (!force && age < SNAPSHOT_FRESH_MS) {
        this.state.updating = false
        if (age > SNAPSHOT_REFRESH_AFTER_MS) this.refresh()
        this.deps.prefetch?.(this.symbol, this.interval)
        return
      }
    }
    const controller = new AbortController()
    this.loadController = controller
    this.loadingKey = key
    if (this.rows.length) this.state.updating = true
    else this.state.ready = false
    this.state.error = ''
    let stage = TEXT.stageRequest
    try {
      const rows = await this.deps.loadCandles(this.symbol, this.interval, { signal: controller.signal })
      stage = TEXT.stageCheck
      if (this.destroyed || seq !== this.seq || key !== this.key) return
      if (!Array.isArray(rows) || !rows.length) throw new Error('empty klines')
      stage = TEXT.stageDraw
      if (this.isShowingKey()) {
        const range = this.view.visibleRange()
        const viewportNow = rangeToViewport(range, this.rows, this.intervalSeconds)
        const merged = this.deps.mergeCandles(this.rows, rows)
        this.draw(merged, keepRange || range ? viewportToRange(viewportNow, merged, this.intervalSeconds) : null)
      } else {
        this.drawWithViewport(rows, viewport)
      }
      this.saveMemories()
      this.deps.prefetch?.(this.symbol, this.interval)
    } catch (error) {
      if (controller.signal.aborted || isAbortError(error) || seq !== this.seq || key !== this.key) return
      if (this.handleInactive(error)) return
      this.state.error = this.rows.length
        ? TEXT.notUpdated
        : `${TEXT.loadFailed}${stage}：${error?.message || TEXT.unknown}${TEXT.retry}`
      if (!this.rows.length) this.state.ready = false
    } finally {
      if (seq === this.seq) {
        this.state.updating = false
        this.state.switchingFrom = ''
      }
      if (this.loadController === controller) {
        this.loadController = null
        this.loadingKey = null
      }
    }
  }

  // The market of the current symbol is closed: the chart makes way for the service's message.
  handleInactive(error, symbol = this.symbol) {
    if (error?.code !== MARKET_INACTIVE || symbol !== this.symbol) return false
    const message = error.message || TEXT.unknown
    this.abortAll()
    this.state.inactive = message
    this.clear()
    this.state.error = message
    this.deps.onInactive?.(message)
    return true
  }

  // ---- refresh of the newest bars --------------------------------------------------------------

  async refresh() {
    if (this.refreshController || !this.isShowingKey() || !this.view.isLaidOut() || this.loadingKey === this.key) return
    const last = this.rows[this.rows.length - 1]
    if (last.time < this.nowSeconds() - STALE_INTERVALS * this.intervalSeconds) {
      this.fullLoad({ force: true, keepRange: true })
      return
    }
    const { symbol, interval, seq } = this
    const controller = new AbortController()
    this.refreshController = controller
    try {
      const answer = await this.deps.request(klinesPath(symbol, interval, REFRESH_ROWS), { signal: controller.signal })
      if (symbol !== this.symbol || interval !== this.interval || seq !== this.seq) return
      if (!Array.isArray(answer) || !answer.length || !this.isShowingKey()) return
      const incoming = overlayLiveRows(answer, this.liveRowsFor(this.key), this.intervalSeconds)
      this.applyNewest(incoming, () => mergeByTime(this.rows, incoming))
      this.state.error = ''
    } catch (error) {
      if (controller.signal.aborted || isAbortError(error)) return
      if (symbol !== this.symbol || interval !== this.interval) return
      if (!this.handleInactive(error, symbol)) this.state.error = TEXT.notUpdated
    } finally {
      if (this.refreshController === controller) this.refreshController = null
    }
  }

  // Applies newer rows from a refresh: redraws the whole series only when history changed,
  // otherwise moves the last candle; the view follows new bars only when it was at the end.
  applyNewest(incoming, merge) {
    const previous = this.rows
    const previousLast = previous[previous.length - 1]
    const { rows, dropped, changed } = merge()
    this.state.lastUpdate = this.deps.now()
    if (!changed.length) {
      this.state.lastLoad = this.deps.now()
      return
    }
    const added = rows.length - previous.length + dropped
    const range = this.view.visibleRange()
    const shift = (range && range.to >= previous.length - 1 - 2 ? added : 0) - dropped
    const historyChanged = changed.some((row) => row.time < previousLast.time)
    this.rows = rows
    if (dropped > 0 || historyChanged || added > 1) {
      this.view.setRows(rows, range ? { from: range.from + shift, to: range.to + shift } : null)
    } else {
      this.view.updateLast(rows[rows.length - 1], added === 0)
      if (range && shift) this.view.setRange({ from: range.from + shift, to: range.to + shift })
    }
    this.state.lastLoad = this.deps.now()
    this.saveMemories()
    this.bump()
  }

  // ---- live updates -------------------------------------------------------------------------

  // A fresh ticker of the symbol while the kline stream is quiet: the last candle follows the price.
  applyTicker(quote) {
    if (!this.isShowingKey() || this.deps.isKlineFresh(this.symbol, this.interval)) return
    const last = this.rows[this.rows.length - 1]
    const nowSeconds = this.nowSeconds()
    if (last.time !== candleStart(nowSeconds, this.interval)) {
      this.refresh()
      return
    }
    const price = Number(quote?.price)
    if (!(price > 0) || !(Math.abs(nowSeconds - Number(quote?.ts)) <= LIVE_TICKER_MAX_SKEW_SECONDS)) return
    const next = { ...last, high: Math.max(last.high, price), low: Math.min(last.low, price), close: price }
    this.rows = this.rows.slice(0, -1).concat(next)
    this.view.updateLast(next, true)
    this.state.lastUpdate = this.deps.now()
    this.bump()
  }

  // The live klines of the chart's series changed.
  applyLiveKlines(liveRows) {
    if (!this.isShowingKey() || !liveRows.length) return
    const previousLength = this.rows.length
    const result = applyLiveKlines(this.rows, liveRows, {
      intervalSeconds: this.intervalSeconds,
      nowSeconds: this.nowSeconds(),
      applied: this.appliedEvents,
    })
    if (result.fresh) {
      this.state.lastUpdate = this.deps.now()
      this.state.error = ''
    }
    if (result.gap) this.refresh()
    if (!result.changed) return
    const range = this.view.visibleRange()
    const shift = (range && range.to >= previousLength - 1 - 2 ? result.appended : 0) - result.dropped
    this.rows = result.rows
    if (result.redrawAll) {
      this.view.setRows(this.rows, range ? { from: range.from + shift, to: range.to + shift } : null)
    } else {
      this.view.updateLast(this.rows[this.rows.length - 1], result.appended === 0)
      if (range && shift) this.view.setRange({ from: range.from + shift, to: range.to + shift })
    }
    this.bump()
  }

  // ---- paging back into history ---------------------------------------------------------------

  async pageBack({ retry = false, active = true } = {}) {
    const paging = this.state.paging
    if (!active || !this.isShowingKey() || paging.loading || paging.boundary) return
    if (paging.failed && !retry) return
    const range = this.view.visibleRange()
    if (!retry && (!range || range.from > PAGE_TRIGGER_BARS)) return
    if (this.rows.length >= MAX_ROWS) {
      paging.boundary = true
      return
    }
    const { symbol, interval, seq } = this
    const controller = new AbortController()
    this.pageController = controller
    paging.loading = true
    paging.failed = false
    try {
      const path = klinesPath(symbol, interval, PAGE_SIZE, this.rows[0].time)
      const answer = await this.deps.request(path, { signal: controller.signal })
      if (symbol !== this.symbol || interval !== this.interval || seq !== this.seq || !this.isShowingKey()) return
      const merged = mergeOlderPage(this.rows, Array.isArray(answer) ? answer : [])
      if (merged.boundary) {
        paging.boundary = true
        return
      }
      // Keeping the same bars in view: every position moves right by the number of added rows.
      const now = this.view.visibleRange()
      this.rows = merged.rows
      this.view.setRows(this.rows, now ? { from: now.from + merged.added, to: now.to + merged.added } : null)
      this.saveMemories()
      this.bump()
    } catch (error) {
      if (controller.signal.aborted || isAbortError(error)) return
      if (symbol === this.symbol && interval === this.interval && seq === this.seq) paging.failed = true
    } finally {
      if (this.pageController === controller) {
        this.pageController = null
        paging.loading = false
      }
    }
  }

  // ---- lifecycle ------------------------------------------------------------------------------

  hide() {
    this.seq += 1
    this.loadController?.abort()
    this.refreshController?.abort()
  }

  destroy() {
    this.saveMemories()
    this.destroyed = true
    this.abortAll()
  }
}
