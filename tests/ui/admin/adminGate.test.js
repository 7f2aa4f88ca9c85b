// The admin gate's state machine: every phase against the events that move it, the session check's
// decision, the credential form's steps and the `begin` body of a setup or a reset.
import { describe, expect, it } from 'vitest'
import {
  accessTransition,
  beginBody,
  expiryMs,
  firstGateStep,
  gateShown,
  initialAccess,
  nextGateStep,
  sessionCheckAction,
} from '../../../ui/admin/adminGate.js'

const FUTURE = '2030-01-01T00:00:00Z'
const FUTURE_MS = Date.parse(FUTURE)
const SESSION = { authenticated: true, enabled: true, admin_token: 'tok', session_tag: 'tag1', expires_at: FUTURE }

function at(phase, extra = {}) {
  const enabled = phase !== 'setup'
  return { ...initialAccess(), phase, enabled, ...extra }
}
const unlocked = () => at('unlocked', { sessionTag: 'tag1', expiresAt: FUTURE_MS })

describe('access transitions', () => {
  const cases = [
    // [name, state, event, expected fields]
    ['start check', initialAccess(), { type: 'check' }, { phase: 'checking', error: '' }],
    ['check again after an error', at('error', { error: 'x' }), { type: 'check' }, { phase: 'checking', error: '' }],
    ['status: not set up', at('checking'), { type: 'status', status: { enabled: false, authenticated: false } },
      { phase: 'setup', enabled: false }],
    ['status: set up, locked', at('checking'), { type: 'status', status: { enabled: true, authenticated: false } },
      { phase: 'locked', enabled: true, sessionTag: '' }],
    ['status: authenticated', at('checking'), { type: 'status', status: SESSION },
      { phase: 'unlocked', enabled: true, sessionTag: 'tag1', expiresAt: FUTURE_MS }],
    ['status: unparsable expiry reads 0', at('checking'),
      { type: 'status', status: { ...SESSION, expires_at: 'soon' } }, { phase: 'unlocked', expiresAt: 0 }],
    ['a late status after a lock is ignored', at('locked'), { type: 'status', status: SESSION }, { phase: 'locked' }],
    ['check failed', at('checking'), { type: 'check-failed', message: '网络异常' }, { phase: 'error', error: '网络异常' }],
    ['a late failure does not hide the panels', unlocked(), { type: 'check-failed', message: 'x' }, { phase: 'unlocked' }],
    ['unlock from the gate', at('locked'), { type: 'unlocked', answer: SESSION },
      { phase: 'unlocked', sessionTag: 'tag1', expiresAt: FUTURE_MS }],
    ['finished first setup', at('setup'), { type: 'unlocked', answer: SESSION }, { phase: 'unlocked', enabled: true }],
    ['finished reset', at('recovering'), { type: 'unlocked', answer: SESSION }, { phase: 'unlocked' }],
    ['lock button / lock event', unlocked(), { type: 'lock' }, { phase: 'locked', sessionTag: '', expiresAt: 0 }],
    ['lock while checking keeps checking', at('checking'), { type: 'lock' }, { phase: 'checking' }],
    ['lock in reset mode returns to the unlock step', at('recovering'), { type: 'lock' }, { phase: 'locked' }],
    ['session check: still authenticated', unlocked(), { type: 'session-status', status: SESSION },
      { phase: 'unlocked', sessionTag: 'tag1' }],
    ['session check: not authenticated', unlocked(), { type: 'session-status', status: { enabled: true, authenticated: false } },
      { phase: 'locked', sessionTag: '' }],
    ['session check fails ADMIN_LOCKED', unlocked(), { type: 'session-failed', code: 'ADMIN_LOCKED' }, { phase: 'locked' }],
    ['session check fails ADMIN_SETUP_REQUIRED', unlocked(), { type: 'session-failed', code: 'ADMIN_SETUP_REQUIRED' },
      { phase: 'locked' }],
    ['session check fails LOGIN_EXPIRED', unlocked(), { type: 'session-failed', code: 'LOGIN_EXPIRED' }, { phase: 'locked' }],
    ['session check fails otherwise: nothing changes', unlocked(), { type: 'session-failed', code: undefined },
      { phase: 'unlocked', sessionTag: 'tag1' }],
    ['expiry passed', unlocked(), { type: 'expiry', now: FUTURE_MS }, { phase: 'locked' }],
    ['expiry not yet', unlocked(), { type: 'expiry', now: FUTURE_MS - 1 }, { phase: 'unlocked' }],
    ['unknown expiry never expires', at('unlocked', { expiresAt: 0 }), { type: 'expiry', now: FUTURE_MS }, { phase: 'unlocked' }],
    ['recover from the unlock step', at('locked'), { type: 'recover' }, { phase: 'recovering' }],
    ['recover is ignored while unlocked', unlocked(), { type: 'recover' }, { phase: 'unlocked' }],
    ['recover is ignored before setup', at('setup'), { type: 'recover' }, { phase: 'setup' }],
    ['cancel reset', at('recovering'), { type: 'cancel-reset' }, { phase: 'locked' }],
    ['unknown event', unlocked(), { type: 'nonsense' }, { phase: 'unlocked' }],
  ]

  it.each(cases)('%s', (_name, state, event, expected) => {
    // A frozen state: the machine answers a new state and never writes into the old one.
    expect(accessTransition(Object.freeze({ ...state }), event)).toMatchObject(expected)
  })

  it('a lock of a console that was never set up shows the setup gate', () => {
    expect(accessTransition(at('unlocked', { enabled: false }), { type: 'lock' }).phase).toBe('setup')
  })

  it('the gate is shown for setup, locked and recovering only', () => {
    expect(['checking', 'error', 'setup', 'locked', 'recovering', 'unlocked'].filter(gateShown)).toEqual([
      'setup',
      'locked',
      'recovering',
    ])
  })
})

describe('session check decision', () => {
  it.each([
    ['locked console does nothing', at('locked'), 0, true, 'none'],
    ['unlocked, visible', unlocked(), 0, true, 'status'],
    ['unlocked, hidden page', unlocked(), 0, false, 'none'],
    ['expired locks even when hidden', unlocked(), FUTURE_MS, false, 'lock'],
    ['expiry in the past at the next check', at('unlocked', { expiresAt: Date.parse('2020-01-01T00:00:00Z') }), Date.now(), true, 'lock'],
  ])('%s', (_name, state, now, visible, action) => {
    expect(sessionCheckAction(state, now, visible)).toBe(action)
  })

  it('reads ISO expiry times', () => {
    expect(expiryMs('2030-01-01T00:00:00Z')).toBe(FUTURE_MS)
    expect(expiryMs(undefined)).toBe(0)
    expect(expiryMs('')).toBe(0)
  })
})

describe('credential form steps', () => {
  it.each([
    [true, false, 'unlock'],
    [false, false, 'identity'],
    [true, true, 'identity'],
    [false, true, 'identity'],
  ])('enabled %s, reset %s starts at %s', (enabled, reset, step) => {
    expect(firstGateStep(enabled, reset)).toBe(step)
  })

  it('walks identity → email → totp → recovery → done, unlock → done', () => {
    const walk = []
    let step = 'identity'
    while (step !== 'done') {
      walk.push(step)
      step = nextGateStep(step, 'succeeded')
    }
    expect(walk).toEqual(['identity', 'email', 'totp', 'recovery'])
    expect(nextGateStep('unlock', 'succeeded')).toBe('done')
  })

  it('a failure stays on its step; restart goes back from email only', () => {
    expect(nextGateStep('totp', 'failed')).toBe('totp')
    expect(nextGateStep('email', 'restart')).toBe('identity')
    expect(nextGateStep('totp', 'restart')).toBe('totp')
  })
})

describe('begin body', () => {
  const typed = { loginPassword: 'login pw', adminPassword: 'admin pw', totp: '123456', recoveryCode: 'abcd-ef01' }

  it('first setup sends everything as typed with purpose setup', () => {
    expect(beginBody({ ...typed, enabled: false, reset: false, useRecovery: false })).toEqual({
      login_password: 'login pw',
      purpose: 'setup',
      admin_password: 'admin pw',
      totp: '123456',
      recovery_code: 'abcd-ef01',
    })
  })

  it('a reset with the admin password and a code sends no recovery code', () => {
    expect(beginBody({ ...typed, enabled: true, reset: true, useRecovery: false })).toMatchObject({
      purpose: 'reset',
      admin_password: 'admin pw',
      totp: '123456',
      recovery_code: '',
    })
  })

  it('a reset with the recovery switch on sends the admin password and code as empty texts', () => {
    expect(beginBody({ ...typed, enabled: true, reset: true, useRecovery: true })).toMatchObject({
      purpose: 'reset',
      admin_password: '',
      totp: '',
      recovery_code: 'abcd-ef01',
    })
  })
})
