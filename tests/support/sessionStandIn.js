// Stand-ins for the session module and the sign-in requests in tests that mount the whole app shell:
// an account whose requests all succeed; `token` null means nobody is signed in at boot.
import { vi } from 'vitest'
import { shallowRef } from 'vue'

export function sessionStandIn({ token }) {
  return {
    restoreSession: vi.fn(async () => {}),
    currentToken: vi.fn(() => token),
    accountEmail: vi.fn(() => 'ada@example.com'),
    accountKey: vi.fn(() => 'ada@example.com:tok'),
    loadProfile: vi.fn(async () => ({ id: 1, email: 'ada@example.com' })),
    pingActivity: vi.fn(async () => {}),
    logout: vi.fn(async () => {}),
    clearLocalAccountData: vi.fn(),
    storeToken: vi.fn(),
    setAccountEmail: vi.fn(),
    profile: shallowRef(null),
  }
}

export function authRequestsStandIn() {
  return { fetchCaptcha: vi.fn(async () => ({ captcha_id: 'c', image: 'data:image/png;base64,AA' })) }
}
