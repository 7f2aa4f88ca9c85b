// Mounts an admin component into the test document with `$t` as the identity and records its events.
import { createApp, h, nextTick, reactive } from 'vue'

export function mountAdmin(component, initialProps = {}) {
  const props = reactive({ ...initialProps })
  const events = []
  const host = document.createElement('div')
  document.body.appendChild(host)
  // A listener for every event the component declares, recording it as [name, ...arguments].
  const listeners = {}
  for (const name of component.emits ?? []) {
    const handler = `on${name.replace(/(^|-)(\w)/g, (_m, _dash, letter) => letter.toUpperCase())}`
    listeners[handler] = (...args) => events.push([name, ...args])
  }
  const app = createApp({ render: () => h(component, { ...props, ...listeners }) })
  app.config.globalProperties.$t = (text) => text
  app.mount(host)
  return {
    host,
    props,
    events,
    async setProps(next) {
      Object.assign(props, next)
      await nextTick()
    },
    unmount() {
      app.unmount()
      host.remove()
    },
  }
}

export const settle = async () => {
  for (let i = 0; i < 6; i += 1) await Promise.resolve()
  await new Promise((resolve) => setTimeout(resolve, 0))
  await nextTick()
}

export function field(root, labelText) {
  const label = [...root.querySelectorAll('label')].find((l) => l.querySelector('span')?.textContent.trim() === labelText)
  if (!label) throw new Error(`no field ${labelText}`)
  return label.querySelector('input, textarea, select')
}

export async function type(input, value) {
  input.value = value
  input.dispatchEvent(new Event('input'))
  input.dispatchEvent(new Event('change'))
  await nextTick()
}

export function button(root, text) {
  const found = [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text)
  if (!found) throw new Error(`no button ${text}`)
  return found
}

export function buttons(root, text) {
  return [...root.querySelectorAll('button')].filter((b) => b.textContent.trim() === text)
}

export async function submit(root) {
  root.querySelector('form').dispatchEvent(new Event('submit', { cancelable: true }))
  await settle()
}
