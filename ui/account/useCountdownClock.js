// A clock for countdowns: `now` moves every second and whenever the page becomes visible again, so a
// countdown is right at once after the window was hidden.
import { onBeforeUnmount, onMounted, ref } from 'vue'

export const CLOCK_STEP_MS = 1000

export function useCountdownClock() {
  const now = ref(Date.now())
  let timer = null
  const tick = () => {
    now.value = Date.now()
  }
  onMounted(() => {
    timer = setInterval(tick, CLOCK_STEP_MS)
    document.addEventListener('visibilitychange', tick)
  })
  onBeforeUnmount(() => {
    clearInterval(timer)
    document.removeEventListener('visibilitychange', tick)
  })
  return { now, tick }
}
