// The featured-news carousel: when it rotates and when it must not, how interactions and manual
// scrolling pause it, where the current slide goes when the stories change, which coins it keeps live
// (and only while active), and the live change chip.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick, reactive, shallowRef } from 'vue'
import { i18nPlugin } from '../../../ui/i18n/index.js'
import {
  changeText,
  chipCoin,
  featuredSymbols,
  followIndex,
  fullyInView,
  mayRotate,
  nearestSlide,
} from '../../../ui/market/scenes/featuredCarousel.js'

const live = vi.hoisted(() => ({ fresh: new Set(), calls: [] }))
vi.mock('../../../ui/market-data/tickStream.js', async () => {
  const { shallowRef: ref } = await import('vue')
  const quotes = ref({})
  return {
    liveQuotes: quotes,
    isLiveFresh: (symbol) => live.fresh.has(symbol),
    subscribeSymbols: (symbols, consumer, replace) => live.calls.push(['add', [...symbols], consumer, replace]),
    unsubscribeSymbols: (symbols, consumer) => live.calls.push(['remove', [...symbols], consumer]),
  }
})
const { liveQuotes } = await import('../../../ui/market-data/tickStream.js')
const { default: FeaturedNews } = await import('../../../ui/market/scenes/FeaturedNews.vue')

describe('mayRotate', () => {
  const ready = { active: true, hidden: false, dialogOpen: false, hovered: false, focused: false, count: 3, reducedMotion: false, now: 100, pauseUntil: 50, inView: true }
  it.each([
    ['everything allows it', {}, true],
    ['inactive', { active: false }, false],
    ['page hidden', { hidden: true }, false],
    ['news dialog open', { dialogOpen: true }, false],
    ['pointer hovering', { hovered: true }, false],
    ['focus inside', { focused: true }, false],
    ['a single story', { count: 1 }, false],
    ['reduced motion preferred', { reducedMotion: true }, false],
    ['still paused', { pauseUntil: 101 }, false],
    ['pause just ended', { pauseUntil: 100 }, true],
    ['not fully on screen', { inView: false }, false],
  ])('%s', (_, change, expected) => {
    expect(mayRotate({ ...ready, ...change })).toBe(expected)
  })
})

describe('carousel rules', () => {
  it.each([
    ['below the top bar, 70 px clear of the bottom', { top: 60, bottom: 630 }, true],
    ['bottom within the last 70 px', { top: 60, bottom: 631 }, false],
    ['top under the top bar', { top: 59, bottom: 400 }, false],
  ])('fully in view: %s', (_, rect, expected) => {
    expect(fullyInView(rect, 60, 700)).toBe(expected)
  })

  it('registers named coins as USDT pairs, without stablecoins, once each, at most 12', () => {
    const items = [
      { article: { coins: ['BTC', 'USDT', 'eth'] } },
      { article: { coins: ['USDC', 'BTC', 'SOL'] } },
      { article: {} },
      { article: { coins: Array.from({ length: 15 }, (_, i) => `C${i}`) } },
    ]
    const symbols = featuredSymbols(items)
    expect(symbols.slice(0, 3)).toEqual(['BTCUSDT', 'ETHUSDT', 'SOLUSDT'])
    expect(symbols).toHaveLength(12)
    expect(chipCoin({ article: { coins: ['USDT', 'usdc', 'doge'] } })).toBe('DOGE')
    expect(chipCoin({ article: { coins: ['USDT'] } })).toBeNull()
  })

  it.each([
    [0, '+0.00%'],
    [1.234, '+1.23%'],
    [-0.5, '-0.50%'],
    [null, null],
    ['x', null],
  ])('change %s reads %s', (value, text) => {
    expect(changeText(value)).toBe(text)
  })

  it.each([
    ['the slide under the scroll', 590, 600, 4, 1],
    ['clamped to the last slide', 9000, 600, 4, 3],
    ['no width yet', 300, 0, 4, 0],
  ])('nearest slide: %s', (_, left, width, count, index) => {
    expect(nearestSlide(left, width, count)).toBe(index)
  })

  it.each([
    ['follows its story by id', ['a', 'b', 'c'], ['x', 'c', 'b'], 2, 1],
    ['keeps the index when the story left', ['a', 'b', 'c'], ['x', 'y', 'z'], 1, 1],
    ['clamps to a shorter list', ['a', 'b', 'c'], ['x'], 2, 0],
    ['stays at 0 for an empty list', ['a'], [], 0, 0],
  ])('items change: %s', (_, before, after, index, expected) => {
    const wrap = (ids) => ids.map((id) => ({ id }))
    expect(followIndex(wrap(before), wrap(after), index)).toBe(expected)
  })
})

const story = (id, coins = []) => ({ id: `news:${id}`, kind: 'news', category: 'industry', title: `标题 ${id}`, at: Date.parse('2026-05-14T01:30:00Z'), article: { id, source: '律动', coins, summary: `摘要 ${id}` } })

function mount(initial) {
  const props = reactive({ items: [], active: true, index: 0, dialogOpen: false, loading: false, ...initial })
  props['onUpdate:index'] = (value) => (props.index = value)
  const host = document.createElement('div')
  document.body.appendChild(host)
  const app = createApp({ render: () => h(FeaturedNews, props) }).use(i18nPlugin)
  app.mount(host)
  return {
    host,
    props,
    root: () => host.querySelector('.featured'),
    unmount() {
      app.unmount()
      host.remove()
    },
  }
}

describe('FeaturedNews', () => {
  let view
  beforeEach(() => {
    vi.useFakeTimers({ now: Date.parse('2026-05-14T02:00:00Z') })
    live.calls.length = 0
    live.fresh.clear()
  })
  afterEach(() => {
    view?.unmount()
    view = null
    vi.useRealTimers()
    vi.unstubAllGlobals()
    vi.restoreAllMocks()
  })

  it('rotates first after 12 s, then every 12 s, cyclically', async () => {
    view = mount({ items: [story(1), story(2), story(3)] })
    await vi.advanceTimersByTimeAsync(11_000)
    expect(view.props.index).toBe(0)
    await vi.advanceTimersByTimeAsync(1_000)
    expect(view.props.index).toBe(1)
    await vi.advanceTimersByTimeAsync(24_000)
    expect(view.props.index).toBe(0)
  })

  it.each([
    ['inactive', { active: false }],
    ['the news dialog is open', { dialogOpen: true }],
  ])('does not rotate while %s', async (_, change) => {
    view = mount({ items: [story(1), story(2)], ...change })
    await vi.advanceTimersByTimeAsync(60_000)
    expect(view.props.index).toBe(0)
  })

  it('does not rotate while the page is hidden', async () => {
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden')
    view = mount({ items: [story(1), story(2)] })
    await vi.advanceTimersByTimeAsync(60_000)
    expect(view.props.index).toBe(0)
  })

  it('a pointer resting on it (on a device that hovers) stops rotation; leaving pauses 20 s', async () => {
    vi.stubGlobal('matchMedia', (query) => ({ matches: query === '(hover: hover)' }))
    view = mount({ items: [story(1), story(2)] })
    view.root().dispatchEvent(new Event('pointerenter'))
    await vi.advanceTimersByTimeAsync(40_000)
    expect(view.props.index).toBe(0)
    view.root().dispatchEvent(new Event('pointerleave'))
    await vi.advanceTimersByTimeAsync(19_000)
    expect(view.props.index).toBe(0)
    await vi.advanceTimersByTimeAsync(1_000)
    expect(view.props.index).toBe(1)
  })

  it('arrow keys move one slide and pause rotation for 20 s', async () => {
    view = mount({ items: [story(1), story(2), story(3)] })
    await vi.advanceTimersByTimeAsync(5_000)
    view.root().dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }))
    await nextTick()
    expect(view.props.index).toBe(2)
    await vi.advanceTimersByTimeAsync(19_000)
    expect(view.props.index).toBe(2)
    await vi.advanceTimersByTimeAsync(1_000)
    expect(view.props.index).toBe(0)
  })

  it('never rotates or shows controls with a single story', async () => {
    view = mount({ items: [story(1)] })
    await vi.advanceTimersByTimeAsync(30_000)
    expect(view.props.index).toBe(0)
    expect(view.host.querySelector('.controls')).toBeNull()
  })

  it('a manual scroll settles on the nearest slide 90 ms after it stops', async () => {
    view = mount({ items: [story(1), story(2), story(3)] })
    const track = view.host.querySelector('.track')
    Object.defineProperty(track, 'clientWidth', { value: 500, configurable: true })
    track.scrollLeft = 480
    track.dispatchEvent(new Event('scroll'))
    await vi.advanceTimersByTimeAsync(50)
    track.scrollLeft = 980
    track.dispatchEvent(new Event('scroll'))
    await vi.advanceTimersByTimeAsync(80)
    expect(view.props.index).toBe(0)
    await vi.advanceTimersByTimeAsync(10)
    expect(view.props.index).toBe(2)
    // ...and pauses rotation for 20 s
    await vi.advanceTimersByTimeAsync(19_000)
    expect(view.props.index).toBe(2)
  })

  it('a wheel during the carousel\'s own scroll hands the track to the user', async () => {
    view = mount({ items: [story(1), story(2), story(3)] })
    const track = view.host.querySelector('.track')
    Object.defineProperty(track, 'clientWidth', { value: 500, configurable: true })
    track.scrollTo = () => {}
    view.host.querySelector('[aria-label="下一条"]').click()
    await nextTick()
    await nextTick()
    expect(view.props.index).toBe(1)
    track.dispatchEvent(new Event('wheel'))
    track.scrollLeft = 1000
    track.dispatchEvent(new Event('scroll'))
    await vi.advanceTimersByTimeAsync(90)
    expect(view.props.index).toBe(2)
  })

  it('a dot chosen while a manual scroll settles wins over the settling', async () => {
    view = mount({ items: [story(1), story(2), story(3)] })
    const track = view.host.querySelector('.track')
    Object.defineProperty(track, 'clientWidth', { value: 500, configurable: true })
    track.scrollTo = () => {}
    track.scrollLeft = 1000
    track.dispatchEvent(new Event('scroll'))
    await vi.advanceTimersByTimeAsync(90)
    expect(view.props.index).toBe(2)
    track.dispatchEvent(new Event('wheel'))
    track.dispatchEvent(new Event('scroll'))
    view.host.querySelectorAll('.dot')[0].click()
    await vi.advanceTimersByTimeAsync(200)
    expect(view.props.index).toBe(0)
  })

  it('stories rebuilt with the same ids leave a manual scroll alone', async () => {
    view = mount({ items: [story(1), story(2), story(3)] })
    const track = view.host.querySelector('.track')
    Object.defineProperty(track, 'clientWidth', { value: 500, configurable: true })
    track.scrollLeft = 1000
    track.dispatchEvent(new Event('scroll'))
    view.props.items = [story(1), story(2), story(3)]
    await nextTick()
    await nextTick()
    expect(track.scrollLeft).toBe(1000)
    await vi.advanceTimersByTimeAsync(90)
    expect(view.props.index).toBe(2)
  })

  it('only the current slide is exposed; each is labelled with its number and the count', async () => {
    view = mount({ items: [story(1), story(2), story(3)], index: 1 })
    await nextTick()
    const slides = [...view.host.querySelectorAll('.slide')]
    expect(slides.map((slide) => slide.getAttribute('aria-label'))).toEqual(['1 / 3', '2 / 3', '3 / 3'])
    expect(slides.map((slide) => slide.hasAttribute('inert'))).toEqual([true, false, true])
    expect(slides.map((slide) => slide.getAttribute('aria-hidden'))).toEqual(['true', null, 'true'])
  })

  it('follows the current story when the stories change', async () => {
    view = mount({ items: [story(1), story(2), story(3)], index: 1 })
    view.props.items = [story(0), story(1), story(2)]
    await nextTick()
    await nextTick()
    expect(view.props.index).toBe(2)
  })

  it('registers the named coins only while active and releases them when removed', async () => {
    view = mount({ items: [story(1, ['BTC', 'USDT']), story(2, ['ETH'])], active: false })
    expect(live.calls).toEqual([])
    view.props.active = true
    await nextTick()
    expect(live.calls.at(-1)).toEqual(['add', ['BTCUSDT', 'ETHUSDT'], 'featured-news', true])
    view.props.items = [story(3, ['SOL'])]
    await nextTick()
    expect(live.calls.slice(-2)).toEqual([
      ['remove', ['BTCUSDT', 'ETHUSDT'], 'featured-news'],
      ['add', ['SOLUSDT'], 'featured-news', true],
    ])
    view.props.active = false
    await nextTick()
    expect(live.calls.at(-1)).toEqual(['remove', ['SOLUSDT'], 'featured-news'])
    view.props.active = true
    await nextTick()
    view.unmount()
    view = null
    expect(live.calls.at(-1)).toEqual(['remove', ['SOLUSDT'], 'featured-news'])
  })

  it('shows the live change chip only while the stream is fresh for the coin', async () => {
    liveQuotes.value = { BTCUSDT: { symbol: 'BTCUSDT', changePct: -1.5 } }
    view = mount({ items: [story(1, ['USDT', 'BTC'])] })
    await nextTick()
    expect(view.host.querySelector('.chip')).toBeNull()
    live.fresh.add('BTCUSDT')
    await vi.advanceTimersByTimeAsync(1_000)
    const chip = view.host.querySelector('.chip')
    expect(chip.textContent.trim()).toBe('BTC -1.50%')
    expect(chip.classList.contains('down')).toBe(true)
    live.fresh.clear()
    await vi.advanceTimersByTimeAsync(1_000)
    expect(view.host.querySelector('.chip')).toBeNull()
  })

  it('without stories offers a refresh', async () => {
    const retry = vi.fn()
    view = mount({ items: [], loading: false, onRetry: retry })
    expect(view.host.textContent).toContain('暂时没有新的重点消息。')
    view.host.querySelector('button').click()
    expect(retry).toHaveBeenCalled()
  })
})
