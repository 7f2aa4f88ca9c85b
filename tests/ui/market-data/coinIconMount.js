// Mounts a component into the test document (there is no component test library in this project).
import { createApp, h, nextTick, reactive } from 'vue'

export function mountComponent(component, initialProps) {
  const props = reactive({ ...initialProps })
  const host = document.createElement('div')
  document.body.appendChild(host)
  const app = createApp({ render: () => h(component, props) })
  app.mount(host)
  return {
    host,
    props,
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
