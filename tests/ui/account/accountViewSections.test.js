import { describe, expect, test } from 'vitest'
import { pageOf, panelTabOf } from '../../../ui/account/settingsSections.js'

describe('account page sections', () => {
  test.each([
    ['settings', false, 'settings', 'system'],
    ['profile', false, 'settings', 'account'],
    ['help', false, 'settings', 'help'],
    ['admin', true, 'admin', 'account'],
    ['admin', false, 'software', 'account'],
    ['invite', false, 'invite', 'account'],
    ['about', false, 'software', 'account'],
    ['', false, 'software', 'account'],
    ['__proto__', true, 'software', 'account'],
  ])('section %j (administrator: %s) shows %s with panel tab %s', (section, admin, page, tab) => {
    expect(pageOf(section, admin)).toBe(page)
    expect(panelTabOf(section)).toBe(tab)
  })

  test('only a true can_access_admin shows the console', () => {
    expect(pageOf('admin', 'true')).toBe('software')
    expect(pageOf('admin', 1)).toBe('software')
  })
})
