// Which part of the account page a section id shows.
export const SETTINGS_SECTIONS = Object.freeze(['settings', 'profile', 'help'])
export const SECTION_TABS = Object.freeze([
  Object.freeze({ id: 'invite', label: '邀请奖励' }),
  Object.freeze({ id: 'settings', label: '设置' }),
])
const PANEL_TABS = new Map([
  ['settings', 'system'],
  ['profile', 'account'],
  ['help', 'help'],
])

export function adminVisible(canAccessAdmin) {
  return canAccessAdmin === true
}

// 'settings' | 'admin' | 'invite' | 'software'
export function pageOf(section, canAccessAdmin) {
  if (SETTINGS_SECTIONS.includes(section)) return 'settings'
  if (section === 'admin' && adminVisible(canAccessAdmin)) return 'admin'
  if (section === 'invite') return 'invite'
  return 'software'
}

export function panelTabOf(section) {
  return PANEL_TABS.get(section) ?? 'account'
}
