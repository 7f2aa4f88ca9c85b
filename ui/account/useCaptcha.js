// The image code (captcha) of a form: single-use, reloaded after every attempt that spent it. Only the
// answer of the newest load is applied, and nothing after the form was removed.
import { onBeforeUnmount, ref } from 'vue'
import { fetchCaptcha } from './authRequests.js'

export function useCaptcha({ onFailure } = {}) {
  const id = ref('')
  const image = ref('')
  const loading = ref(false)
  let loadNumber = 0
  let mounted = true

  async function reload() {
    loadNumber += 1
    const number = loadNumber
    loading.value = true
    id.value = ''
    image.value = ''
    try {
      const answer = await fetchCaptcha()
      if (!mounted || number !== loadNumber) return false
      id.value = String(answer?.captcha_id ?? '')
      image.value = String(answer?.image ?? '')
      return true
    } catch (error) {
      if (mounted && number === loadNumber) onFailure?.(error)
      return false
    } finally {
      if (mounted && number === loadNumber) loading.value = false
    }
  }

  onBeforeUnmount(() => {
    mounted = false
    loadNumber += 1
  })

  return { id, image, loading, reload }
}
