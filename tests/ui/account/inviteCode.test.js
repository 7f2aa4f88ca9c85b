import { beforeEach, expect, test } from 'vitest'
import { pendingInviteCode, PENDING_INVITE_KEY, PENDING_INVITE_MAX_AGE_MS } from '../../../ui/account/inviteCode.js'

const NOW = 1_800_000_000_000
const PAGE = 'http://localhost/index.html'

beforeEach(() => localStorage.clear())

test('a code in the address is remembered and used', () => {
  expect(pendingInviteCode(`${PAGE}?ref=%20ab12cd%20`, NOW)).toBe('AB12CD')
  expect(JSON.parse(localStorage.getItem(PENDING_INVITE_KEY))).toEqual({ code: 'AB12CD', at: NOW })
  expect(pendingInviteCode(PAGE, NOW + 1000)).toBe('AB12CD')
})

test('a remembered code expires after 30 days and is removed', () => {
  localStorage.setItem(PENDING_INVITE_KEY, JSON.stringify({ code: 'AB12CD', at: NOW - PENDING_INVITE_MAX_AGE_MS }))
  expect(pendingInviteCode(PAGE, NOW)).toBe('')
  expect(localStorage.getItem(PENDING_INVITE_KEY)).toBeNull()
})

test('codes that do not look like invitation codes are ignored', () => {
  expect(pendingInviteCode(`${PAGE}?ref=${encodeURIComponent('<script>')}`, NOW)).toBe('')
  localStorage.setItem(PENDING_INVITE_KEY, '{broken')
  expect(pendingInviteCode(PAGE, NOW)).toBe('')
  expect(localStorage.getItem(PENDING_INVITE_KEY)).toBeNull()
})
