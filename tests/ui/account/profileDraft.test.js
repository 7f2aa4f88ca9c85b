import { afterEach, describe, expect, test } from 'vitest'
import {
  AVATARS,
  DRAFT_KEY_PREFIX,
  DRAFT_MAX_AGE_MS,
  avatarEmoji,
  draftOwner,
  dropAllDrafts,
  isDirty,
  keepDraft,
  persistDraft,
  profileUpdateBody,
  readDraft,
  usernameError,
} from '../../../ui/account/profileDraft.js'

const profile = { id: 7, email: 'a@example.com', display_name: 'Chart Reader', avatar_id: 'fox' }

afterEach(() => {
  dropAllDrafts()
  sessionStorage.clear()
})

describe('user name and request body', () => {
  test.each([
    ['ab', true],
    ['  ab  ', true],
    ['abc', false],
    ['  abc  ', false],
    ['a'.repeat(30), false],
    ['a'.repeat(31), true],
    ['用户名', false],
    ['🐱🐱', true],
    ['🐱🐱🐱', false],
  ])('%j refused: %s', (name, refused) => {
    expect(usernameError(name) !== null).toBe(refused)
  })

  test('the refusal text', () => {
    expect(usernameError(' x ')).toBe('用户名需 3–30 个字符')
  })

  test('the current name with a new avatar sends no username', () => {
    expect(profileUpdateBody({ username: ' Chart Reader ', avatar: 'owl' }, profile)).toEqual({ avatar_id: 'owl' })
  })

  test('a new name is sent trimmed', () => {
    expect(profileUpdateBody({ username: '  New Name ', avatar: 'fox' }, profile)).toEqual({ avatar_id: 'fox', username: 'New Name' })
  })

  test.each([
    [{ username: 'Chart Reader', avatar: 'fox' }, false],
    [{ username: ' Chart Reader  ', avatar: 'fox' }, false],
    [{ username: 'Chart Reader', avatar: 'cat' }, true],
    [{ username: 'Other', avatar: 'fox' }, true],
  ])('form %j dirty: %s', (form, dirty) => {
    expect(isDirty(form, profile)).toBe(dirty)
  })

  test('a profile without name or avatar reads as the default name and the cat', () => {
    expect(isDirty({ username: 'Ombrix用户', avatar: 'cat' }, { id: 1 })).toBe(false)
    expect(avatarEmoji(undefined)).toBe('🐱')
    expect(avatarEmoji('dragon')).toBe('🐱')
    expect(AVATARS).toHaveLength(16)
  })

  test('the owner is the id, else the e-mail', () => {
    expect(draftOwner(profile)).toBe('7')
    expect(draftOwner({ email: 'b@example.com' })).toBe('b@example.com')
    expect(draftOwner(null)).toBe('')
  })
})

describe('drafts', () => {
  const stored = (owner, draft) => sessionStorage.setItem(DRAFT_KEY_PREFIX + owner, JSON.stringify(draft))
  const NOW = 1_800_000_000_000

  test('a kept draft is read back for its owner only, also from the session store', () => {
    keepDraft('7', { username: 'Draft', avatar: 'owl' })
    persistDraft('7', NOW)
    expect(readDraft('7', NOW)).toEqual({ username: 'Draft', avatar: 'owl' })
    expect(readDraft('8', NOW)).toBeNull()
    dropAllDrafts()
    stored('7', { username: 'Draft', avatar: 'owl', at: NOW })
    expect(readDraft('7', NOW + 1000)).toEqual({ username: 'Draft', avatar: 'owl' })
  })

  test.each([
    ['older than 24 h', { username: 'D', avatar: 'owl', at: NOW - DRAFT_MAX_AGE_MS }],
    ['a name that is not text', { username: 5, avatar: 'owl', at: NOW }],
    ['an avatar that is not text', { username: 'D', avatar: null, at: NOW }],
    ['no time', { username: 'D', avatar: 'owl' }],
    ['from the future', { username: 'D', avatar: 'owl', at: NOW + 60_000 }],
  ])('a stored draft %s is ignored', (_, draft) => {
    stored('7', draft)
    expect(readDraft('7', NOW)).toBeNull()
  })

  test('unreadable JSON is ignored', () => {
    sessionStorage.setItem(DRAFT_KEY_PREFIX + '7', '{oops')
    expect(readDraft('7', NOW)).toBeNull()
  })

  test('sign-out drops every draft, in memory and stored', () => {
    keepDraft('7', { username: 'Draft', avatar: 'owl' })
    persistDraft('7', NOW)
    stored('9', { username: 'Other', avatar: 'cat', at: NOW })
    sessionStorage.setItem('unrelated', 'kept')
    window.dispatchEvent(new Event('ombrix:unauth'))
    expect(readDraft('7', NOW)).toBeNull()
    expect(readDraft('9', NOW)).toBeNull()
    expect(sessionStorage.getItem('unrelated')).toBe('kept')
  })

  test('persisting without a memory draft removes the stored one', () => {
    stored('7', { username: 'Old', avatar: 'owl', at: NOW })
    persistDraft('7', NOW)
    expect(sessionStorage.getItem(DRAFT_KEY_PREFIX + '7')).toBeNull()
  })
})
