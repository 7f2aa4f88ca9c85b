// Lists that scroll inside their card do so only while the whole card is on screen below the top bar;
// otherwise the wheel and touch scroll the page. The cards of a root (marked `data-card`) are measured
// on page scroll and resize, at most once per animation frame.
import { onBeforeUnmount, reactive, watch } from 'vue'

export function cardFullyVisible(rect, topBarBottom, windowHeight) {
  if (!rect || rect.height <= 0) return false
  return rect.top >= topBarBottom && rect.bottom <= windowHeight
}

function topBarBottom() {
  return Math.max(0, globalThis.document?.querySelector('.chrome-header')?.getBoundingClientRect().bottom ?? 0)
}

// `root`: a ref to the element holding the cards; `active`: a getter. Answers a reactive table
// card name → whether its list may scroll inside it.
export function useCardScroll(root, active) {
  const scrollable = reactive(Object.create(null))
  let frame = 0

  function measure() {
    frame = 0
    const bar = topBarBottom()
    const height = globalThis.innerHeight ?? 0
    for (const card of root.value?.querySelectorAll('[data-card]') ?? []) {
      scrollable[card.dataset.card] = cardFullyVisible(card.getBoundingClientRect(), bar, height)
    }
  }
  function schedule() {
    if (frame || !active()) return
    frame = (globalThis.requestAnimationFrame ?? ((run) => setTimeout(run, 16)))(measure)
  }
  function listen(on) {
    const method = on ? 'addEventListener' : 'removeEventListener'
    globalThis.window?.[method]('scroll', schedule, { passive: true })
    globalThis.window?.[method]('resize', schedule)
  }

  watch(
    active,
    (isActive) => {
      listen(isActive)
      if (isActive) schedule()
    },
    { immediate: true },
  )
  onBeforeUnmount(() => listen(false))
  return { scrollable, remeasure: schedule }
}
