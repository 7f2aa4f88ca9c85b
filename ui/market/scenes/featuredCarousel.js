// Rules of the featured-news carousel: when it may rotate, which coins it keeps live, which slide a
// manual scroll lands on and how a coin's live change reads.
export const ROTATION_CHECK_MS = 1_000
export const ROTATION_GAP_MS = 12_000
export const INTERACTION_PAUSE_MS = 20_000
export const SCROLL_SETTLE_MS = 90
export const BOTTOM_MARGIN_PX = 70
export const FEATURED_CONSUMER = 'featured-news'
const MAX_LIVE_COINS = 12
const QUOTE_ASSETS = new Set(['USDT', 'USDC'])

// Whether the carousel may advance now. `state`: active, hidden (page), dialogOpen, hovered, focused,
// count, reducedMotion, now, pauseUntil, inView.
export function mayRotate(state) {
  if (!state.active || state.hidden || state.dialogOpen || state.hovered || state.focused) return false
  if (state.count < 2 || state.reducedMotion || state.now < state.pauseUntil) return false
  return Boolean(state.inView)
}

// Fully on screen: below the top bar and at least 70 px above the window's bottom.
export function fullyInView(rect, topBarBottom, windowHeight) {
  if (!rect) return false
  return rect.top >= topBarBottom && rect.bottom <= windowHeight - BOTTOM_MARGIN_PX
}

function coinsOf(item) {
  const coins = item?.article?.coins
  return Array.isArray(coins) ? coins.filter((coin) => typeof coin === 'string' && coin && !QUOTE_ASSETS.has(coin.toUpperCase())) : []
}

// The symbols the carousel registers with the tick stream: the coins named in the articles, without
// USDT and USDC, as USDT pairs, each once, at most 12.
export function featuredSymbols(items) {
  const symbols = new Set()
  for (const item of Array.isArray(items) ? items : []) {
    for (const coin of coinsOf(item)) {
      if (symbols.size >= MAX_LIVE_COINS) return [...symbols]
      symbols.add(`${coin.toUpperCase()}USDT`)
    }
  }
  return [...symbols]
}

// The coin of a slide's chip: the article's first coin other than USDT and USDC.
export function chipCoin(item) {
  return coinsOf(item)[0]?.toUpperCase() ?? null
}

// "+1.23%" / "-0.40%"; null when the change is not a number.
export function changeText(change) {
  const value = Number(change)
  if (change === null || change === undefined || change === '' || !Number.isFinite(value)) return null
  return `${value >= 0 ? '+' : ''}${value.toFixed(2)}%`
}

// The slide nearest to a scroll offset.
export function nearestSlide(scrollLeft, slideWidth, count) {
  if (!(slideWidth > 0) || count < 1) return 0
  return Math.min(count - 1, Math.max(0, Math.round(scrollLeft / slideWidth)))
}

// Where the current slide goes when the items change: it follows its item by id, else the index stays
// (clamped to the new list).
export function followIndex(previousItems, nextItems, index) {
  const id = previousItems?.[index]?.id
  const at = id === undefined ? -1 : nextItems.findIndex((item) => item.id === id)
  if (at >= 0) return at
  return Math.min(Math.max(0, index), Math.max(0, nextItems.length - 1))
}
