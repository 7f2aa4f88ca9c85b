// The console's own records: the recovery-code file, figures and Beijing times of the panels, the
// credit conversions, the data-health clock and the wallet identity form.
import { describe, expect, it, vi } from 'vitest'
import { RECOVERY_FILE_NAME, recoveryCodesText, saveRecoveryCodes } from '../../../ui/admin/recoveryCodesFile.js'
import {
  beijingFullTime,
  beijingShortTime,
  creditConversions,
  formatCount,
  healthLabel,
  identityStatusLabel,
  usageRows,
} from '../../../ui/admin/adminFormat.js'
import { dataStatusState } from '../../../ui/market-data/dataStatus.js'
import { healthAgeMs } from '../../../ui/admin/dataHealthClock.js'
import {
  MAX_SOURCES,
  draftFromLabel,
  draftProblem,
  labelBody,
  newLabelDraft,
  statusChangeBody,
} from '../../../ui/admin/identityForm.js'

describe('recovery-code file', () => {
  it('is two heading lines, an empty line and one code per line', () => {
    expect(recoveryCodesText(['aaaa-bbbb-cccc', 'dddd-eeee-ffff'])).toBe(
      'Ombrix View 后台一次性恢复码\n请离线妥善保存，每枚仅可使用一次。\n\naaaa-bbbb-cccc\ndddd-eeee-ffff\n',
    )
  })

  it('has the headings even without codes', () => {
    expect(recoveryCodesText(undefined)).toBe('Ombrix View 后台一次性恢复码\n请离线妥善保存，每枚仅可使用一次。\n\n')
  })

  it('is offered as a UTF-8 text download under its fixed name', async () => {
    const created = []
    const original = URL.createObjectURL
    URL.createObjectURL = vi.fn((blob) => {
      created.push(blob)
      return 'blob:test/1'
    })
    const clicks = []
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function () {
      clicks.push({ href: this.getAttribute('href'), download: this.download, attached: this.isConnected })
    })
    try {
      saveRecoveryCodes(['aaaa-bbbb-cccc'])
    } finally {
      click.mockRestore()
      URL.createObjectURL = original
    }
    expect(clicks).toEqual([{ href: 'blob:test/1', download: RECOVERY_FILE_NAME, attached: true }])
    expect(RECOVERY_FILE_NAME).toBe('Ombrix-View-recovery-codes.txt')
    expect(created[0].type).toBe('text/plain;charset=utf-8')
    expect(await created[0].text()).toBe(recoveryCodesText(['aaaa-bbbb-cccc']))
    expect(document.querySelector('a[download]')).toBeNull()
  })
})

describe('panel figures', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    ['', '—'],
    ['abc', '—'],
    [0, '0'],
    [1234567, '1,234,567'],
    [1.23456, '1.235'],
    ['42.5', '42.5'],
  ])('count %j reads %s', (value, text) => {
    expect(formatCount(value)).toBe(text)
  })

  it('shows times in Beijing time whatever the zone of the computer', () => {
    expect(beijingShortTime('2026-12-15T16:05:09Z')).toBe('12/16 00:05')
    expect(beijingFullTime('2026-12-15T16:05:09Z')).toBe('2026-12-16 00:05:09')
    expect(beijingShortTime(null)).toBe('—')
    expect(beijingFullTime('')).toBe('暂无')
    expect(beijingFullTime('not a time')).toBe('暂无')
  })

  it('converts a model cost of $10 to about 6 and 7.8 yuan', () => {
    expect(creditConversions(10)).toEqual([
      { rule: '180元购300额度', yuan: '6' },
      { rule: '78元购100额度', yuan: '7.8' },
    ])
    expect(creditConversions(null).map((c) => c.yuan)).toEqual(['0', '0'])
  })

  it('shows the usage rows with missing counts as 0', () => {
    expect(usageRows({ analyze_success: 12, ask_success: 3, cache_hit: 1, proxy_cost: 1.5 })).toEqual([
      { label: '解盘 / 追问成功', value: '12 / 3', unit: '次' },
      { label: 'AI完成 / 代码完成', value: '0 / 0', unit: '次' },
      { label: '缓存命中 / 失败', value: '1 / 0', unit: '次' },
      { label: '模型尝试', value: '0', unit: '次' },
      { label: '代理额度成本', value: '$1.5', unit: '' },
    ])
    expect(usageRows(null)[3].value).toBe('0')
  })

  it('labels states and statuses; names from outside find nothing', () => {
    expect(['ready', 'partial', 'delayed', 'stale', 'unavailable', 'unknown'].map(healthLabel)).toEqual([
      '正常', '部分可用', '延迟', '已过期', '暂不可用', '待确认',
    ])
    expect(healthLabel('__proto__')).toBe('待确认')
    expect(identityStatusLabel('withdrawn')).toBe('已撤回')
    expect(identityStatusLabel('constructor')).toBeUndefined()
  })
})

describe('data-health ageing', () => {
  const quotes = { contract_version: 1, state: 'ready', age_seconds: 20, fresh_seconds: 30, max_age_seconds: 120 }

  it('a ready quote reads normal, and delayed after a failed read 15 s later', () => {
    expect(healthLabel(dataStatusState(quotes, healthAgeMs(0, 1_000)))).toBe('正常')
    const lastSuccess = 1_000_000
    expect(healthLabel(dataStatusState(quotes, healthAgeMs(lastSuccess, lastSuccess + 15_000)))).toBe('延迟')
    expect(healthLabel(dataStatusState(quotes, healthAgeMs(lastSuccess, lastSuccess + 101_000)))).toBe('已过期')
  })

  it('a clock that went back adds no age', () => {
    expect(healthAgeMs(5_000, 1_000)).toBe(0)
  })
})

describe('wallet identity form', () => {
  const label = {
    id: 'idn-1',
    platform: 'dydx',
    address: 'dydx1abc',
    name: 'Desk A',
    aliases: ['A', 'Desk-A'],
    status: 'confirmed',
    sources: [{ title: 'Blog', url: 'https://example.org/a', kind: 'self_disclosed' }],
    notes: '',
    revision: 4,
  }

  const valid = () => ({
    ...newLabelDraft(),
    address: ' 0xabc ',
    name: ' Fund ',
    sources: [{ title: 'Tracker', url: 'https://tracker.example/x', kind: 'tracker' }],
  })

  it('starts a new label on hyperliquid, reported, with one tracker source', () => {
    expect(newLabelDraft()).toEqual({
      platform: 'hyperliquid',
      address: '',
      name: '',
      aliasesText: '',
      status: 'reported',
      sources: [{ title: '', url: '', kind: 'tracker' }],
      notes: '',
    })
  })

  it.each([
    ['a complete draft', {}, ''],
    ['no address', { address: '  ' }, '请填写完整钱包地址'],
    ['no name', { name: '' }, '请填写身份名称'],
    ['a name of 65 characters', { name: '名'.repeat(65) }, '身份名称过长'],
    ['no sources', { sources: [] }, '需要 1–6 个证据来源'],
    ['seven sources', { sources: Array(MAX_SOURCES + 1).fill({ title: 't', url: 'https://a.example', kind: 'report' }) }, '需要 1–6 个证据来源'],
    ['a plain HTTP link', { sources: [{ title: 't', url: 'http://a.example', kind: 'report' }] }, '证据链接须为公开 HTTPS 地址'],
    ['a link with a user name', { sources: [{ title: 't', url: 'https://u:p@a.example', kind: 'report' }] }, '证据链接须为公开 HTTPS 地址'],
    ['a source without title', { sources: [{ title: ' ', url: 'https://a.example', kind: 'report' }] }, '请填写来源名称'],
    ['suspected without notes', { status: 'suspected', notes: '  ' }, '疑似关联须填写核查说明'],
    ['suspected with notes', { status: 'suspected', notes: 'shared funding wallet' }, ''],
    ['notes of 601 characters', { notes: 'x'.repeat(601) }, '核查说明过长'],
  ])('%s', (_name, change, problem) => {
    expect(draftProblem({ ...valid(), ...change })).toBe(problem)
  })

  it('a new label is sent trimmed, aliases one per line without empty lines, with no revision', () => {
    const draft = { ...valid(), aliasesText: ' one \n\n two\r\n' }
    expect(labelBody(draft, null)).toEqual({
      address: '0xabc',
      platform: 'hyperliquid',
      name: 'Fund',
      aliases: ['one', 'two'],
      status: 'reported',
      sources: [{ title: 'Tracker', url: 'https://tracker.example/x', kind: 'tracker' }],
      notes: '',
      expected_revision: null,
    })
  })

  it('a change carries the revision it was made from', () => {
    const draft = draftFromLabel(label)
    expect(draft.aliasesText).toBe('A\nDesk-A')
    draft.name = 'Desk B'
    expect(labelBody(draft, label)).toMatchObject({ name: 'Desk B', platform: 'dydx', address: 'dydx1abc', expected_revision: 4 })
  })

  it('a status change keeps everything else as it is', () => {
    expect(statusChangeBody(label, 'withdrawn')).toEqual({
      address: 'dydx1abc',
      platform: 'dydx',
      name: 'Desk A',
      aliases: ['A', 'Desk-A'],
      status: 'withdrawn',
      sources: label.sources,
      notes: '',
      expected_revision: 4,
    })
  })
})
