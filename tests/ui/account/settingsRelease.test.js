import { describe, expect, test, vi } from 'vitest'

vi.mock('../../../ui/core/serviceClient.js', () => ({ serviceRequest: vi.fn() }))
vi.mock('../../../ui/core/host.js', () => ({ isDesktopHost: () => false }))
const release = await import('../../../ui/account/settingsRelease.js')
const { isNewerVersion, acceptedDownloadUrl, bannerOffer, platformOf, desktopDownloadPage } = release

const ORIGIN = 'https://svc.example.com'

describe('version comparison against 1.4.10', () => {
  test.each([
    ['1.4.11', true],
    ['1.5.0', true],
    ['2.0.0', true],
    ['1.4.10', false],
    ['1.4.9', false],
    ['1.3.99', false],
    ['0.9.99', false],
    ['1.5', false],
    ['1.4.11.1', false],
    ['v1.5.0', false],
    ['1.5.0-beta', false],
    [' 1.5.0', false],
    ['', false],
    [null, false],
    [150, false],
    ['99999999999999999999.0.0', true],
  ])('%s is newer: %s', (candidate, newer) => {
    expect(isNewerVersion(candidate)).toBe(newer)
  })

  test('a malformed current version makes nothing newer', () => {
    expect(isNewerVersion('9.9.9', '1.4')).toBe(false)
  })
})

describe('download URL accepted for the banner', () => {
  const offer = (url, platform = 'windows') => acceptedDownloadUrl({ downloads: { [platform]: { url } } }, platform, ORIGIN)

  test.each([
    ['https://svc.example.com/downloads/desktop/Ombrix-View-1.5.0.exe', 'windows', true],
    ['https://svc.example.com/downloads/desktop/Ombrix-View-1.5.0.dmg', 'macos', true],
    ['https://svc.example.com/downloads/desktop/Ombrix-View-1.5.0.dmg', 'windows', false],
    ['https://svc.example.com/downloads/desktop/Ombrix-View-1.5.0.exe?x=1', 'windows', false],
    ['https://svc.example.com/downloads/desktop/Ombrix-View-1.5.0.exe?', 'windows', false],
    ['https://svc.example.com/downloads/desktop/Ombrix-View-1.5.0.exe#top', 'windows', false],
    ['https://evil.example.com/downloads/desktop/Ombrix-View-1.5.0.exe', 'windows', false],
    ['http://svc.example.com/downloads/desktop/Ombrix-View-1.5.0.exe', 'windows', false],
    ['https://svc.example.com:444/downloads/desktop/Ombrix-View-1.5.0.exe', 'windows', false],
    ['https://user:pw@svc.example.com/downloads/desktop/Ombrix-View-1.5.0.exe', 'windows', false],
    ['https://svc.example.com/downloads/other/Ombrix-View-1.5.0.exe', 'windows', false],
    ['https://svc.example.com/downloads/desktop/Ombrix-View-1.5.0.exe.zip', 'windows', false],
    ['https://svc.example.com/downloads/desktop/../../evil.exe', 'windows', false],
    ['not a url', 'windows', false],
  ])('%s for %s: %s', (url, platform, accepted) => {
    expect(offer(url, platform) !== null).toBe(accepted)
  })

  test('a missing or foreign-shaped download table offers nothing', () => {
    expect(acceptedDownloadUrl({}, 'windows', ORIGIN)).toBeNull()
    expect(acceptedDownloadUrl({ downloads: { windows: {} } }, 'windows', ORIGIN)).toBeNull()
    expect(acceptedDownloadUrl({ downloads: JSON.parse('{"__proto__": {"url": "x"}}') }, '__proto__', ORIGIN)).toBeNull()
  })
})

describe('banner offer', () => {
  const announce = (version, url = `${ORIGIN}/downloads/desktop/Ombrix-View-${version}.exe`) => ({ version, downloads: { windows: { url } } })

  test('a newer version with an acceptable link is offered', () => {
    expect(bannerOffer(announce('1.4.11'), { platform: 'windows', origin: ORIGIN })).toEqual({
      version: '1.4.11',
      url: `${ORIGIN}/downloads/desktop/Ombrix-View-1.4.11.exe`,
    })
  })

  test.each([['1.4.9'], ['1.4.10'], ['1.5']])('version %s is not offered', (version) => {
    expect(bannerOffer(announce(version), { platform: 'windows', origin: ORIGIN })).toBeNull()
  })

  test('a newer version whose link is refused is not offered', () => {
    expect(bannerOffer(announce('2.0.0', `${ORIGIN}/downloads/desktop/a.exe?ref=1`), { platform: 'windows', origin: ORIGIN })).toBeNull()
  })

  test.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'windows'],
  ])('platform of %s is %s', (agent, platform) => {
    expect(platformOf(agent)).toBe(platform)
  })

  test('the download page is /desktop/ on the service origin', () => {
    expect(desktopDownloadPage(ORIGIN)).toBe(`${ORIGIN}/desktop/`)
  })
})
