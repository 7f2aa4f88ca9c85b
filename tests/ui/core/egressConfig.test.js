// The interface writes the service origin the way the host normalises it, so the URLs it builds lie in
// the host's scope and the Origin it presents on the tick stream matches.
import { describe, expect, it } from 'vitest'
import { normalizeServiceOrigin, SERVICE_ORIGIN, TICK_SOCKET_URL } from '../../../ui/core/egressConfig.js'

describe('service origin', () => {
  it.each([
    ['https://localhost:8443', 'https://localhost:8443'],
    ['https://localhost:8443/', 'https://localhost:8443'],
    ['https://svc.example:443', 'https://svc.example'],
    ['HTTPS://SVC.Example', 'https://svc.example'],
    ['https://[::1]:8443', 'https://[::1]:8443'],
    ['https://[::1]:443', 'https://[::1]'],
  ])('%s is written %s', (configured, expected) => {
    expect(normalizeServiceOrigin(configured)).toBe(expected)
  })

  it.each(['http://localhost:8080', 'https://svc.example/api', 'https://user@svc.example', 'https://svc.example?x=1',
    'https://svc.example#top', 'not a url'])('refuses %s', (configured) => {
    expect(() => normalizeServiceOrigin(configured)).toThrow()
  })

  it('is the one the build was configured with, and the tick endpoint lies on it', () => {
    expect(SERVICE_ORIGIN).toBe(normalizeServiceOrigin(process.env.OMBRIX_SERVICE_ORIGIN || 'https://localhost:8443'))
    expect(TICK_SOCKET_URL).toBe(`${SERVICE_ORIGIN.replace('https:', 'wss:')}/api/v1/ws/ticks`)
  })
})
