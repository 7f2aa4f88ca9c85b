// The profile form's rules: the fixed avatars, the default name, the dirty test, the request body, and
// the unsaved draft kept per profile owner in memory and in the browser session for at most 24 h.

export const AVATARS = Object.freeze([
  ['cat', '🐱'],
  ['fox', '🦊'],
  ['panda', '🐼'],
  ['lion', '🦁'],
  ['dog', '🐶'],
  ['bear', '🐻'],
  ['tiger', '🐯'],
  ['rabbit', '🐰'],
  ['penguin', '🐧'],
  ['owl', '🦉'],
  ['unicorn', '🦄'],
  ['robot', '🤖'],
  ['alien', '👽'],
  ['cool', '😎'],
  ['astronaut', '🧑‍🚀'],
  ['rocket', '🚀'],
])
const AVATAR_EMOJI = new Map(AVATARS)
export const DEFAULT_AVATAR = 'cat'
export const DEFAULT_DISPLAY_NAME = 'Ombrix用户'
export const USERNAME_MIN = 3
export const USERNAME_MAX = 30
export const DRAFT_MAX_AGE_MS = 86_400_000
export const DRAFT_KEY_PREFIX = 'ombrix-profile-draft-v1:'

export function isAvatar(id) {
  return typeof id === 'string' && AVATAR_EMOJI.has(id)
}

export function avatarEmoji(id) {
  return AVATAR_EMOJI.get(isAvatar(id) ? id : DEFAULT_AVATAR)
}

export function profileAvatar(profile) {
  return isAvatar(profile?.avatar_id) ? profile.avatar_id : DEFAULT_AVATAR
}

export function profileName(profile) {
  return typeof profile?.display_name === 'string' && profile.display_name ? profile.display_name : DEFAULT_DISPLAY_NAME
}

export function draftOwner(profile) {
  const owner = profile?.id ?? profile?.email
  return owner === undefined || owner === null || owner === '' ? '' : String(owner)
}

// Dirty when the avatar or the trimmed name differs from the profile's.
export function isDirty(form, profile) {
  return form.avatar !== profileAvatar(profile) || form.username.trim() !== profileName(profile)
}

// Errors are the user's text; null when the name can be saved.
export function usernameError(name) {
  const length = [...String(name).trim()].length
  return length < USERNAME_MIN || length > USERNAME_MAX ? '用户名需 3–30 个字符' : null
}

// The PUT body: the name only when it changes the display name.
export function profileUpdateBody(form, profile) {
  const body = { avatar_id: form.avatar }
  const name = form.username.trim()
  if (name !== profileName(profile)) body.username = name
  return body
}

// ----- drafts -----
const memoryDrafts = new Map()

function sessionStore() {
  try {
    return globalThis.sessionStorage ?? null
  } catch {
    return null
  }
}

function parseDraft(text, now) {
  let draft
  try {
    draft = JSON.parse(text)
  } catch {
    return null
  }
  if (!draft || typeof draft !== 'object') return null
  if (typeof draft.username !== 'string' || typeof draft.avatar !== 'string') return null
  if (typeof draft.at !== 'number' || !(now - draft.at < DRAFT_MAX_AGE_MS) || draft.at > now) return null
  return { username: draft.username.slice(0, USERNAME_MAX), avatar: draft.avatar }
}

// The draft for this owner: memory first, then the session store.
export function readDraft(owner, now = Date.now()) {
  if (!owner) return null
  if (memoryDrafts.has(owner)) return { ...memoryDrafts.get(owner) }
  const stored = sessionStore()?.getItem(DRAFT_KEY_PREFIX + owner)
  return stored ? parseDraft(stored, now) : null
}

export function keepDraft(owner, form) {
  if (owner) memoryDrafts.set(owner, { username: form.username.slice(0, USERNAME_MAX), avatar: form.avatar })
}

export function dropDraft(owner) {
  if (!owner) return
  memoryDrafts.delete(owner)
  try {
    sessionStore()?.removeItem(DRAFT_KEY_PREFIX + owner)
  } catch {
    // nothing stored
  }
}

// Writes the memory draft to the session store (or removes the stored one when there is none).
export function persistDraft(owner, now = Date.now()) {
  if (!owner) return
  const draft = memoryDrafts.get(owner)
  try {
    if (draft) sessionStore()?.setItem(DRAFT_KEY_PREFIX + owner, JSON.stringify({ ...draft, at: now }))
    else sessionStore()?.removeItem(DRAFT_KEY_PREFIX + owner)
  } catch (error) {
    console.warn('[settings] 异常', error?.message ?? error)
  }
}

export function dropAllDrafts() {
  memoryDrafts.clear()
  const store = sessionStore()
  if (!store) return
  try {
    const keys = []
    for (let i = 0; i < store.length; i += 1) {
      const key = store.key(i)
      if (key?.startsWith(DRAFT_KEY_PREFIX)) keys.push(key)
    }
    keys.forEach((key) => store.removeItem(key))
  } catch {
    // storage unavailable
  }
}

globalThis.window?.addEventListener('ombrix:unauth', dropAllDrafts)
