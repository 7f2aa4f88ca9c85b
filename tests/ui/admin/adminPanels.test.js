// The panels against a fake admin client: the test-account flag and tab changes reload the overview,
// user pages append, the data-health page keeps its last records and lets them age when a read fails,
// and the label form's evidence rules and refusals.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { button, buttons, field, mountAdmin, settle, submit, type } from './adminMount.js'

vi.mock('../../../ui/admin/adminClient.js', () => ({
  adminClient: {
    overview: vi.fn(),
    users: vi.fn(),
    user: vi.fn(),
    operations: vi.fn(),
    dataHealth: vi.fn(),
    walletIdentities: vi.fn(),
    identityAudit: vi.fn(),
    createIdentity: vi.fn(),
    updateIdentity: vi.fn(),
  },
}))

const { adminClient } = await import('../../../ui/admin/adminClient.js')
const { default: AdminPanel } = await import('../../../ui/admin/AdminPanel.vue')
const { default: AdminDataHealth } = await import('../../../ui/admin/AdminDataHealth.vue')
const { default: AdminIdentityDialog } = await import('../../../ui/admin/AdminIdentityDialog.vue')

const OVERVIEW = {
  test_accounts: 3, registered: 10, new_today: 2, deleted_today: 0, new_yesterday: 1, deleted_yesterday: 0,
  usage: { analyze_success: 4, proxy_cost: 10, cost_scope: '仅模型' },
}
let view

beforeEach(() => {
  vi.clearAllMocks()
  adminClient.overview.mockResolvedValue(OVERVIEW)
  adminClient.operations.mockResolvedValue({ sources: [], budget_note: '', global_token_usage: [] })
  adminClient.walletIdentities.mockResolvedValue({ items: [] })
  adminClient.dataHealth.mockResolvedValue({ as_of: null })
})
afterEach(() => {
  view?.unmount()
  view = null
  vi.useRealTimers()
})

function tab(name) {
  return [...view.host.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === name)
}

describe('overview and tabs', () => {
  it('shows the tiles and conversions; the test-account flag and a return to the tab reload it', async () => {
    view = mountAdmin(AdminPanel, { active: true })
    await settle()
    expect(adminClient.overview).toHaveBeenLastCalledWith(false)
    expect(view.host.textContent).toContain('约6元')
    expect(view.host.textContent).toContain('约7.8元')
    expect(view.host.textContent).toContain('包含测试账号（3个）')
    const flag = view.host.querySelector('.ad-check input')
    flag.checked = true
    flag.dispatchEvent(new Event('change'))
    await settle()
    expect(adminClient.overview).toHaveBeenLastCalledWith(true)
    tab('运营').click()
    await settle()
    expect(adminClient.operations).toHaveBeenCalledTimes(1)
    tab('概览').click()
    await settle()
    expect(adminClient.overview).toHaveBeenCalledTimes(3)
    expect(adminClient.overview).toHaveBeenLastCalledWith(true)
  })

  it('a failed load keeps what was shown and offers a retry', async () => {
    view = mountAdmin(AdminPanel, { active: true })
    await settle()
    adminClient.overview.mockRejectedValueOnce(new Error(''))
    button(view.host, '刷新数据').click()
    await settle()
    expect(view.host.querySelector('[role=alert]').textContent).toContain('数据暂不可用')
    expect(view.host.textContent).toContain('总注册')
    button(view.host, '重试').click()
    await settle()
    expect(view.host.querySelector('[role=alert]')).toBeNull()
  })

  it('only the newest load is applied', async () => {
    let release
    adminClient.overview.mockImplementationOnce(() => new Promise((resolve) => (release = resolve)))
    view = mountAdmin(AdminPanel, { active: true })
    await settle()
    adminClient.overview.mockResolvedValueOnce({ ...OVERVIEW, registered: 77 })
    button(view.host, '更新中…').click() // disabled while loading: nothing happens
    const flag = view.host.querySelector('.ad-check input')
    flag.checked = true
    flag.dispatchEvent(new Event('change'))
    await settle()
    release({ ...OVERVIEW, registered: 5 })
    await settle()
    expect(view.host.querySelector('.ad-tile strong').textContent).toBe('77')
  })

  it('users: search trims, "load more" appends the next page, a user opens and closes', async () => {
    adminClient.users
      .mockResolvedValueOnce({ items: [{ id: 1, username: 'ann', public_uid: 'U1', created_at: '2026-12-15T16:00:00Z' }], total: 2, has_more: true, next_cursor: 1 })
      .mockResolvedValueOnce({ items: [{ id: 2, username: 'bob', public_uid: 'U2', created_at: null }], total: 2, has_more: false, next_cursor: null })
    view = mountAdmin(AdminPanel, { active: true })
    await settle()
    tab('用户').click()
    await settle()
    expect(adminClient.users).toHaveBeenLastCalledWith({ text: '', includeTest: false, cursor: 0 })
    expect(view.host.textContent).toContain('共 2 人')
    expect(view.host.textContent).toContain('UID U1 · 注册 12/16 00:00')
    button(view.host, '加载更多').click()
    await settle()
    expect(adminClient.users).toHaveBeenLastCalledWith({ text: '', includeTest: false, cursor: 1 })
    expect([...view.host.querySelectorAll('.ad-user strong')].map((s) => s.textContent)).toEqual(['ann', 'bob'])
    expect(buttons(view.host, '加载更多')).toEqual([])

    adminClient.users.mockResolvedValueOnce({ items: [], total: 0, has_more: false, next_cursor: null })
    await type(view.host.querySelector('input[type=search]'), '  nobody  ')
    await submit(view.host)
    expect(adminClient.users).toHaveBeenLastCalledWith({ text: 'nobody', includeTest: false, cursor: 0 })
    expect(view.host.textContent).toContain('暂无匹配用户')
  })
})

describe('data health', () => {
  const quotes = { contract_version: 1, state: 'ready', age_seconds: 20, fresh_seconds: 30, max_age_seconds: 120, observed_at: '2026-12-15T16:00:00Z' }

  it('reads normal, then delayed with the last records kept when the next read fails', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'], now: Date.parse('2026-12-15T16:00:20Z') })
    adminClient.dataHealth.mockResolvedValueOnce({ as_of: '2026-12-15T16:00:20Z', workers: [], quotes })
    view = mountAdmin(AdminDataHealth, { active: true })
    await settle()
    const quoteState = () => view.host.querySelectorAll('.ad-state')[0].textContent
    expect(quoteState()).toBe('正常')
    expect(view.host.textContent).toContain('暂无心跳，需核查后台进程。')
    expect(view.host.textContent).toContain('记录时间 2026-12-16 00:00:20')
    adminClient.dataHealth.mockRejectedValueOnce(new Error('offline'))
    vi.advanceTimersByTime(15_000)
    await settle()
    expect(view.host.textContent).toContain('暂时无法更新；下方保留上次记录。')
    expect(quoteState()).toBe('延迟')
  })

  it('skips its reads while not shown', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    view = mountAdmin(AdminDataHealth, { active: true })
    await settle()
    await view.setProps({ active: false })
    vi.advanceTimersByTime(45_000)
    await settle()
    expect(adminClient.dataHealth).toHaveBeenCalledTimes(1)
    view.unmount()
    view = null
    vi.advanceTimersByTime(45_000)
    expect(adminClient.dataHealth).toHaveBeenCalledTimes(1)
  })
})

describe('label form', () => {
  const dialogRoot = () => document.querySelector('[role=dialog]')

  it('offers removal on every source while there are two, and no more sources at six', async () => {
    view = mountAdmin(AdminIdentityDialog, { mode: 'new' })
    await nextTick()
    expect(buttons(dialogRoot(), '删除此来源')).toHaveLength(0)
    button(dialogRoot(), '增加证据来源').click()
    await nextTick()
    expect(buttons(dialogRoot(), '删除此来源')).toHaveLength(2)
    for (let i = 0; i < 4; i += 1) button(dialogRoot(), '增加证据来源').click()
    await nextTick()
    expect(dialogRoot().querySelectorAll('fieldset')).toHaveLength(6)
    expect(buttons(dialogRoot(), '增加证据来源')).toHaveLength(0)
  })

  it('refuses a suspected label without notes before any request; a failed save keeps the dialog', async () => {
    view = mountAdmin(AdminIdentityDialog, { mode: 'new' })
    await nextTick()
    const root = dialogRoot()
    await type(field(root, '完整钱包地址'), '0xabc')
    await type(field(root, '身份名称'), 'Desk')
    await type(field(root, '来源名称'), 'Tracker')
    await type(field(root, '公开 HTTPS 链接'), 'https://tracker.example/a')
    await type(field(root, '身份依据'), 'suspected')
    root.querySelector('form').dispatchEvent(new Event('submit', { cancelable: true }))
    await settle()
    expect(adminClient.createIdentity).not.toHaveBeenCalled()
    expect(root.querySelector('[role=alert]').textContent).toBe('疑似关联须填写核查说明')

    adminClient.createIdentity.mockRejectedValueOnce(Object.assign(new Error(''), { status: 500 }))
    await type(field(root, '核查说明'), 'shared funding')
    root.querySelector('form').dispatchEvent(new Event('submit', { cancelable: true }))
    await settle()
    expect(adminClient.createIdentity).toHaveBeenCalledWith(expect.objectContaining({ status: 'suspected', notes: 'shared funding', expected_revision: null }))
    expect(root.querySelector('[role=alert]').textContent).toBe('标签未保存，请重试')
    expect(field(root, '身份名称').value).toBe('Desk')
    expect(view.events).toEqual([])
  })

  it('a stale revision shows the service message and asks the list to reload', async () => {
    const label = {
      id: 'idn-1', platform: 'dydx', address: 'dydx1abc', name: 'Desk A', aliases: [], status: 'reported',
      sources: [{ title: 'Blog', url: 'https://example.org/a', kind: 'report' }], notes: '', revision: 3,
    }
    adminClient.updateIdentity.mockRejectedValueOnce(Object.assign(new Error('标签已被他人修改，请刷新后重试'), { status: 409 }))
    view = mountAdmin(AdminIdentityDialog, { mode: 'edit', label })
    await nextTick()
    dialogRoot().querySelector('form').dispatchEvent(new Event('submit', { cancelable: true }))
    await settle()
    expect(adminClient.updateIdentity).toHaveBeenCalledWith('idn-1', expect.objectContaining({ expected_revision: 3 }))
    expect(dialogRoot().querySelector('[role=alert]').textContent).toBe('标签已被他人修改，请刷新后重试')
    expect(view.events).toEqual([['conflict']])
  })
})
