// The navigation rail both signed-in frames draw: which button is current, the section highlight, the
// compact rail's names, and what each frame adds through the slots.
import { afterEach, describe, expect, it } from 'vitest'
import { createApp, h, nextTick, reactive } from 'vue'
import { i18nPlugin } from '../../../ui/i18n/index.js'
import NavRail from '../../../ui/core/NavRail.vue'

let app
let host

function mountRail(props, slots = {}) {
  const state = reactive({ ...props })
  const navigated = []
  host = document.createElement('div')
  document.body.appendChild(host)
  app = createApp({ render: () => h(NavRail, { ...state, onNavigate: (tab) => navigated.push(tab) }, slots) }).use(i18nPlugin)
  app.mount(host)
  return { state, navigated }
}

const button = (tab) => host.querySelector(`[data-tab="${tab}"]`)

afterEach(() => {
  app?.unmount()
  host?.remove()
})

describe('navigation rail', () => {
  it('marks the active tab current, a section tab only highlighted, and reports presses', async () => {
    const { state, navigated } = mountRail({ active: 'wallet', section: 'smart' })
    expect(host.querySelector('nav').getAttribute('aria-label')).toBe('主导航')
    expect(button('smart').classList.contains('active')).toBe(true)
    expect(button('smart').hasAttribute('aria-current')).toBe(false)
    state.active = 'market'
    state.section = ''
    await nextTick()
    expect(button('market').getAttribute('aria-current')).toBe('page')
    expect([...host.querySelectorAll('.rail-item.active')].map((item) => item.dataset.tab)).toEqual(['market'])
    button('ai').click()
    expect(navigated).toEqual(['ai'])
  })

  it('hides the labels of a compact rail but keeps them as the buttons names', async () => {
    const { state } = mountRail({ active: 'home' })
    expect(button('home').textContent.trim()).toBe('首页')
    expect(host.querySelector('.brand-text')).not.toBeNull()
    state.compact = true
    await nextTick()
    expect(button('home').textContent.trim()).toBe('')
    expect(button('home').getAttribute('aria-label')).toBe('首页')
    expect(host.querySelector('.brand-text')).toBeNull()
  })

  it('draws the icons and the items below the tabs that the frame gives it', () => {
    mountRail(
      { active: 'home' },
      {
        icon: ({ icon }) => h('i', { class: 'icon' }, icon),
        default: () => h('button', { 'data-tab': 'mine' }, '我的'),
      },
    )
    expect([...host.querySelectorAll('.rail-item .icon')].map((icon) => icon.textContent)).toEqual(['home', 'market', 'smart', 'chart'])
    expect(host.querySelector('nav').lastElementChild.dataset.tab).toBe('mine')
  })
})
