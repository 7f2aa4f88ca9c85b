// On-demand language resources: the English dictionary and the Simplified-to-Traditional
// converter. Each is split into its own chunk, loaded at most once per page (a failed load is
// forgotten so the next request retries), and shared by concurrent callers.
import { ref } from 'vue'

// Incremented whenever a resource finishes loading, so translated texts re-evaluate.
export const resourceRevision = ref(0)

const loaders = {
  en: async () => (await import('./en/index.js')).default,
  'zh-Hant': async () => {
    const { Converter } = await import('opencc-js/cn2t')
    return Converter({ from: 'cn', to: 't' })
  },
}

const loaded = new Map()
const pending = new Map()

// The loaded resource of a language, or null while it is missing (always null for zh-Hans).
export function loadedResource(language) {
  return loaded.get(language) ?? null
}

// Resolves once the language's resource is available; rejects with the loader's failure.
export function loadLanguageResource(language) {
  const load = loaders[language]
  if (!load || loaded.has(language)) return Promise.resolve(loaded.get(language) ?? null)
  if (pending.has(language)) return pending.get(language)
  const request = Promise.resolve()
    .then(load)
    .then(
      (resource) => {
        pending.delete(language)
        loaded.set(language, resource)
        resourceRevision.value += 1
        return resource
      },
      (error) => {
        pending.delete(language)
        throw error
      },
    )
  pending.set(language, request)
  return request
}
