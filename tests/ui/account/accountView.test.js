import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { createApp, h, nextTick, reactive } from 'vue'

vi.mock('../../../ui/core/serviceClient.js', () => ({ serviceRequest: vi.fn(async () => ({})) }))
vi.mock('../../../ui/core/session.js', async () => {
  const { shallowRef } = await import('vue')
  return {
    profile: shallowRef(null),
    currentToken: () => 'tok',
    patchProfile: vi.fn(),
  }
})
const session = await import('../../../ui/core/session.js')
const { i18nPlugin } = await import('../../../ui/i18n/index.js')
const AccountView = (await import('../../../ui/account/AccountView.vue')).default

let app
let root
let emitted
const props = reactive({ section: 'settings', active: true })
const settle = async () => {
  for (let i = 0; i < 6; i += 1) {
    await Promise.resolve()
    await nextTick()
  }
}

async function mount(section, profile) {
  session.profile.value = profile
  props.section = section
  emitted = []
  root = document.createElement('div')
  document.body.appendChild(root)
  app = createApp({
    render: () =>
      h(AccountView, {
        section: props.section,
        active: props.active,
        onSection: (id) => emitted.push(['section', id]),
        onLogout: () => emitted.push(['logout']),
        onBack: () => emitted.push(['back']),
      }),
  }).use(i18nPlugin)
  app.mount(root)
  await settle()
}

const selectedTab = () => root.querySelector('[role=tab][aria-selected=true]')?.textContent.trim()
const normal = { id: 1, email: 'a@example.com', display_name: 'Reader', can_access_admin: false }
const admin = { ...normal, can_access_admin: true }

beforeEach(() => {
  sessionStorage.clear()
})
afterEach(() => {
  app?.unmount()
  root?.remove()
})

describe('account page', () => {
  test.each([
    ['settings', '系统设置'],
    ['profile', '账号设置'],
    ['help', '使用帮助'],
  ])('section %s opens the settings workspace on %s', async (section, tab) => {
    await mount(section, normal)
    expect(selectedTab()).toBe(tab)
    expect(root.querySelector('.section-tabs [aria-current=page]').textContent.trim()).toBe('设置')
  })

  test('a later section change switches the workspace tab', async () => {
    await mount('profile', normal)
    props.section = 'help'
    await settle()
    expect(selectedTab()).toBe('使用帮助')
  })

  test('arrow keys move between the workspace tabs', async () => {
    await mount('profile', normal)
    root.querySelector('[role=tab][aria-selected=true]').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }))
    await settle()
    expect(selectedTab()).toBe('系统设置')
    expect(document.activeElement.textContent.trim()).toBe('系统设置')
  })

  test('the profile shows the account with the default avatar and name', async () => {
    await mount('profile', { id: 2, email: 'b@example.com', public_uid: 'U1' })
    expect(root.querySelector('[data-testid=account-email]').textContent.trim()).toBe('b@example.com')
    expect(root.querySelector('input[name=username]').value).toBe('Ombrix用户')
    expect(root.querySelector('.avatar-circle').textContent.trim()).toBe('🐱')
  })

  test('a non-administrator asking for the console gets the help-and-software section', async () => {
    await mount('admin', normal)
    expect(root.textContent).toContain('帮助与软件设置')
    expect(root.textContent).not.toContain('后台管理')
  })

  test('an administrator gets the console section (a notice while the console is not part of the build)', async () => {
    await mount('admin', admin)
    expect(root.textContent).not.toContain('帮助与软件设置')
    expect(root.querySelector('.section-tabs')).toBeNull()
    const consoleShown = root.querySelector('.admin-host') !== null
    expect(consoleShown || root.textContent.includes('后台管理暂不可用，请稍后再试。')).toBe(true)
  })

  test('the section tabs ask the shell for a section', async () => {
    await mount('settings', normal)
    root.querySelector('.section-tabs button').click()
    expect(emitted).toEqual([['section', 'invite']])
  })

  test('sign-out from the account settings reaches the shell', async () => {
    await mount('profile', normal)
    ;[...root.querySelectorAll('button')].find((b) => b.textContent.trim() === '退出登录').click()
    expect(emitted).toEqual([['logout']])
  })

  test('an open security flow locks the page and Escape closes it; a dirty form also holds the lock', async () => {
    await mount('profile', normal)
    const manager = root.querySelector('.account-manager')
    expect(manager.hasAttribute('data-update-lock')).toBe(false)
    ;[...root.querySelectorAll('button')].find((b) => b.textContent.includes('修改密码')).click()
    await settle()
    expect(manager.getAttribute('data-update-lock')).toBe('true')
    root.querySelector('input[name=current-password]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await settle()
    expect(root.querySelector('input[name=current-password]')).toBeNull()
    expect(manager.hasAttribute('data-update-lock')).toBe(false)
    const name = root.querySelector('input[name=username]')
    name.value = 'Another Name'
    name.dispatchEvent(new Event('input'))
    await settle()
    expect(manager.getAttribute('data-update-lock')).toBe('true')
  })
})
