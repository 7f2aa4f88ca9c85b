// The analysis chart on Lightweight Charts: one main pane with the candlestick series, the library's
// own price scale hidden (an HTML axis replaces it), times shifted to read UTC+8, a manual price range
// through the series' autoscale provider, the last candle's tween, and coalesced redraw passes.
// Structure overlays and, later, drawings and indicators attach to the series and chart held here.
import { createChart, CrosshairMode, LineStyle, TickMarkType } from 'lightweight-charts'
import { toSeriesBar, toSeriesData } from './chartRows.js'
import { CandleTween } from './candleTween.js'

export const CANDLE_COLORS = Object.freeze({ up: '#2EBD85', down: '#F6465D', priceLine: '#858E9B' })
export const TIME_BORDER_COLOR = '#E8EDF3'

// The time scale's border: the fixed light line on the light theme, the grid colour on the dark one.
export function timeBorderColour(palette) {
  return palette.background === '#ffffff' ? TIME_BORDER_COLOR : palette.grid
}
const RIGHT_OFFSET_BARS = 4

const two = (n) => String(n).padStart(2, '0')

// "26年03月05日 14:00" of a displayed time (already UTC+8), read in UTC; "26-03-05 14:00" in English.
export function crosshairTimeText(displayed, language = 'zh-Hans') {
  const d = new Date(displayed * 1000)
  const [yy, mm, dd] = [two(d.getUTCFullYear() % 100), two(d.getUTCMonth() + 1), two(d.getUTCDate())]
  const hm = `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`
  // i18n-ignore: the date pattern of the Chinese interfaces
  return language === 'en' ? `${yy}-${mm}-${dd} ${hm}` : `${yy}年${mm}月${dd}日 ${hm}`
}

const tickFormatters = new Map()
function tickFormatter(locale, type) {
  const key = `${locale}:${type}`
  let formatter = tickFormatters.get(key)
  if (!formatter) {
    const options = { timeZone: 'UTC' }
    if (type === TickMarkType.Year) options.year = 'numeric'
    else if (type === TickMarkType.Month) options.month = 'short'
    else if (type === TickMarkType.DayOfMonth) options.day = 'numeric'
    else Object.assign(options, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })
    if (type === TickMarkType.TimeWithSeconds) options.second = '2-digit'
    formatter = new Intl.DateTimeFormat(locale, options)
    tickFormatters.set(key, formatter)
  }
  return formatter
}

function chartOptions(palette, locale, language) {
  return {
    layout: {
      background: { color: 'transparent' },
      textColor: palette.text,
      fontSize: 9,
      attributionLogo: false,
    },
    grid: { vertLines: { color: palette.grid, visible: true }, horzLines: { color: palette.grid, visible: true } },
    rightPriceScale: { visible: false },
    leftPriceScale: { visible: false },
    timeScale: {
      visible: true,
      borderColor: timeBorderColour(palette),
      timeVisible: true,
      minimumHeight: 20,
      rightOffset: RIGHT_OFFSET_BARS,
      fixLeftEdge: true,
      shiftVisibleRangeOnNewBar: false,
      tickMarkFormatter: (time, type) => tickFormatter(locale, type).format(new Date(time * 1000)),
    },
    localization: { locale, timeFormatter: (time) => crosshairTimeText(time, language) },
    crosshair: {
      mode: CrosshairMode.Normal,
      horzLine: { labelVisible: false },
      vertLine: { labelVisible: true },
    },
    trackingMode: { exitMode: 0 },
    handleScroll: { vertTouchDrag: false },
  }
}

export class ChartView {
  constructor(element, { palette, locale = 'zh-CN', language = 'zh-Hans', onRedraw, onRangeChange, onCrosshair, canAnimate, defaultRange }) {
    this.element = element
    this.canAnimate = canAnimate ?? (() => true)
    this.defaultRange = defaultRange ?? (() => null)
    this.onRedraw = onRedraw
    this.manualPrice = null
    this.frame = 0
    this.rowCount = 0
    this.chart = createChart(element, chartOptions(palette, locale, language))
    this.series = this.chart.addCandlestickSeries({
      upColor: CANDLE_COLORS.up,
      downColor: CANDLE_COLORS.down,
      wickUpColor: CANDLE_COLORS.up,
      wickDownColor: CANDLE_COLORS.down,
      borderVisible: false,
      priceLineVisible: true,
      priceLineColor: CANDLE_COLORS.priceLine,
      priceLineStyle: LineStyle.Dashed,
      lastValueVisible: false,
      autoscaleInfoProvider: (original) => this.autoscale(original),
    })
    this.series.priceScale().applyOptions({ scaleMargins: { top: 0.12, bottom: 0.1 } })
    this.tween = new CandleTween((bar) => {
      this.series.update(toSeriesBar(bar))
      this.redraw()
    })
    this.rangeHandler = (range) => {
      onRangeChange?.(range)
      this.redraw()
    }
    this.crosshairHandler = (param) => {
      onCrosshair?.(param)
      this.redraw()
    }
    this.chart.timeScale().subscribeVisibleLogicalRangeChange(this.rangeHandler)
    this.chart.subscribeCrosshairMove(this.crosshairHandler)
  }

  applyLanguage(locale, language) {
    this.chart.applyOptions({
      localization: { locale, timeFormatter: (time) => crosshairTimeText(time, language) },
      timeScale: { tickMarkFormatter: (time, type) => tickFormatter(locale, type).format(new Date(time * 1000)) },
    })
  }

  applyPalette(palette) {
    this.chart.applyOptions({
      layout: { textColor: palette.text },
      grid: { vertLines: { color: palette.grid }, horzLines: { color: palette.grid } },
      timeScale: { borderColor: timeBorderColour(palette) },
    })
    this.redraw()
  }

  autoscale(original) {
    const base = original()
    if (!this.manualPrice) return base
    return { ...(base ?? {}), priceRange: { minValue: this.manualPrice.minValue, maxValue: this.manualPrice.maxValue } }
  }

  // ---- the session's view interface ----------------------------------------------------------

  setRows(rows, range) {
    this.tween.reset(rows[rows.length - 1] ?? null)
    this.rowCount = rows.length
    this.series.setData(toSeriesData(rows))
    this.setRange(range ?? this.defaultRange(rows.length))
    this.redraw()
  }

  updateLast(row, animate) {
    this.tween.push(row, animate && this.canAnimate())
    this.redraw()
  }

  visibleRange() {
    const range = this.chart.timeScale().getVisibleLogicalRange()
    return range ? { from: range.from, to: range.to } : null
  }

  setRange(range) {
    if (range && Number.isFinite(range.from) && Number.isFinite(range.to) && range.to > range.from) {
      this.chart.timeScale().setVisibleLogicalRange(range)
    }
  }

  setPrecision(decimals) {
    this.series.applyOptions({ priceFormat: { type: 'price', precision: decimals, minMove: 10 ** -decimals } })
  }

  clear() {
    this.tween.reset(null)
    this.rowCount = 0
    this.series.setData([])
    this.redraw()
  }

  isLaidOut() {
    return this.element.clientWidth > 0 && this.element.clientHeight > 0
  }

  priceRange() {
    return this.manualPrice ? { manual: true, ...this.manualPrice } : null
  }

  setManualPrice(range) {
    this.manualPrice = range
    this.chart.applyOptions({})
    this.series.applyOptions({})
    this.redraw()
  }

  // ---- coordinates ---------------------------------------------------------------------------

  paneSize() {
    const size = this.chart.paneSize()
    return { width: size.width, height: size.height }
  }

  priceToY(price) {
    return this.series.priceToCoordinate(price)
  }

  yToPrice(y) {
    return this.series.coordinateToPrice(y)
  }

  positionToX(position) {
    return this.chart.timeScale().logicalToCoordinate(position)
  }

  displayedTimeToX(displayed) {
    return this.chart.timeScale().timeToCoordinate(displayed)
  }

  displayedClose() {
    return this.tween.displayed?.close ?? null
  }

  // ---- redraws -------------------------------------------------------------------------------

  redraw() {
    if (this.frame || typeof requestAnimationFrame !== 'function') return
    this.frame = requestAnimationFrame(() => {
      this.frame = 0
      this.onRedraw?.()
    })
  }

  resize(width, height) {
    this.chart.resize(width, height)
    this.redraw()
  }

  screenshot() {
    return this.chart.takeScreenshot()
  }

  destroy() {
    if (this.frame) cancelAnimationFrame(this.frame)
    this.tween.stop()
    this.chart.timeScale().unsubscribeVisibleLogicalRangeChange(this.rangeHandler)
    this.chart.unsubscribeCrosshairMove(this.crosshairHandler)
    this.chart.remove()
  }
}
