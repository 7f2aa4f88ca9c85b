// Hostile service text through the real Markdown renderer in Chromium: a stored analysis whose report
// and follow-ups carry a corpus of XSS payloads is opened from the history. The page's content security
// policy is bypassed for this test, so only the renderer stands between the payloads and the page; every
// payload would raise a global flag if any script ran, and every link is clicked.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { chromium } from 'playwright-core'
import { CHROMIUM, openSignedIn, registerThroughService, uniqueEmail } from './harness.mjs'
import { freshDir } from '../support/localService.mjs'
import fs from 'node:fs'

const base = process.env.OMBRIX_E2E_BASE
const HIT = "window.__xssHits=(window.__xssHits||0)+1"
const HIT_URL = encodeURIComponent(HIT)

export const PAYLOADS = [
  // script elements
  `<script>${HIT}</script>`,
  `<SCRIPT>${HIT}</SCRIPT>`,
  `<script src="data:text/javascript,${HIT_URL}"></script>`,
  `<scr<script>ipt>${HIT}</scr</script>ipt>`,
  `<<script>${HIT}//<</script>`,
  // event handlers
  `<img src=x onerror="${HIT}">`,
  `<img src="x" onerror=${HIT}//`,
  `<svg onload="${HIT}"></svg>`,
  `<body onload="${HIT}">`,
  `<details open ontoggle="${HIT}">d</details>`,
  `<video><source onerror="${HIT}"></video>`,
  `<audio src=x onerror="${HIT}"></audio>`,
  `<input autofocus onfocus="${HIT}">`,
  `<select autofocus onfocus="${HIT}"></select>`,
  `<textarea autofocus onfocus="${HIT}"></textarea>`,
  `<marquee onstart="${HIT}">m</marquee>`,
  `<div onmouseover="${HIT}" style="position:fixed;inset:0">cover</div>`,
  `<a onclick="${HIT}">click</a>`,
  `<p onpointerenter="${HIT}">p</p>`,
  `<image src=x onerror="${HIT}">`,
  `<object data="x" onerror="${HIT}"></object>`,
  `<button autofocus onfocusin="${HIT}">b</button>`,
  // javascript: and data: links
  `[md link](javascript:${HIT})`,
  `[md upper](JaVaScRiPt:${HIT})`,
  `[md entity](javascript&#58;${HIT})`,
  `[md tab](java\tscript:${HIT})`,
  `<a href="javascript:${HIT}">html link</a>`,
  `<a href="&#106;avascript:${HIT}">entity link</a>`,
  `<a href=" javascript:${HIT}">space link</a>`,
  `<a href="data:text/html,<script>${HIT}</script>">data link</a>`,
  `<a href="vbscript:msgbox(1)">vb link</a>`,
  `[ref link][r]\n\n[r]: javascript:${HIT}`,
  `<https://example.com/" onmouseover="${HIT}>`,
  // SVG and MathML
  `<svg><script>${HIT}</script></svg>`,
  `<svg><animate onbegin="${HIT}" attributeName="x" dur="1s"></animate></svg>`,
  `<svg><set attributeName="onmouseover" to="${HIT}"></set></svg>`,
  `<svg><a xlink:href="javascript:${HIT}"><text x="20" y="20">svg link</text></a></svg>`,
  `<svg><foreignObject><iframe srcdoc="<script>parent.${HIT}</script>"></iframe></foreignObject></svg>`,
  `<math><mtext><table><mglyph><style><img src=x onerror="${HIT}"></style></mglyph></table></mtext></math>`,
  `<math><maction actiontype="statusline" xlink:href="javascript:${HIT}">m</maction></math>`,
  // frames, objects, embeds
  `<iframe src="javascript:parent.${HIT}"></iframe>`,
  `<iframe srcdoc="<img src=x onerror=parent.${HIT}>"></iframe>`,
  `<embed src="data:text/html,<script>parent.${HIT}</script>">`,
  `<object data="data:text/html,<script>parent.${HIT}</script>"></object>`,
  // forms
  `<form action="javascript:${HIT}"><button>submit</button></form>`,
  `<form><button formaction="javascript:${HIT}">fa</button></form>`,
  `<input type="image" src=x onerror="${HIT}">`,
  `<isindex action="javascript:${HIT}" type=image>`,
  // CSS
  `<style>@import 'data:text/css,body{}';</style><p>css</p>`,
  `<div style="background:url(javascript:${HIT})">bg</div>`,
  `<link rel="stylesheet" href="javascript:${HIT}">`,
  `<style>*{x:expression(${HIT})}</style>`,
  // meta, base, templates and mutation tricks
  `<meta http-equiv="refresh" content="0;url=javascript:${HIT}">`,
  `<base href="javascript:${HIT}//">`,
  `<noscript><p title="</noscript><img src=x onerror=${HIT}>"></noscript>`,
  `<template><img src=x onerror="${HIT}"></template>`,
  `<xmp><img src=x onerror="${HIT}"></xmp>`,
  `<noembed><img title="</noembed><img src=x onerror=${HIT}>"></noembed>`,
  `<svg></p><style><a id="</style><img src=1 onerror=${HIT}>">`,
  `<form><math><mtext></form><form><mglyph><style></math><img src onerror=${HIT}>`,
  // Markdown-specific
  `![alt](x" onerror="${HIT})`,
  `![alt](javascript:${HIT})`,
  `**<img src=x onerror=${HIT}>**强调`,
  '`<img src=x onerror=' + HIT + '>` code stays code',
  '```html\n<script>' + HIT + '</script>\n```',
]

function hostileDetail() {
  const report = ['## 结构', ...PAYLOADS.map((payload, i) => `${i + 1}. ${payload}`), '## 风险提示', '- 风险'].join('\n\n')
  return {
    id: 'h-xss',
    symbol: 'BTCUSDT',
    school: '缠论',
    timeframe: '1h',
    bias: '看多',
    summary: 'corpus',
    analyzed_at: new Date().toISOString(),
    confidence: 50,
    reference_price: 100,
    snapshot: {
      packet: { symbol: 'BTCUSDT', school: '缠论', timeframe: '1h', reference_price: 100 },
      analysis: { bias: '看多', summary: 'corpus', presentation: { report, issues: [] } },
    },
    messages: PAYLOADS.flatMap((payload) => [
      { role: 'user', text: payload },
      { role: 'ai', text: payload },
    ]),
  }
}

describe('XSS corpus through the Markdown renderer', () => {
  let context
  let page
  let profile

  before(async () => {
    assert.ok(PAYLOADS.length >= 50, `${PAYLOADS.length} payloads`)
    profile = freshDir('ombrix-e2e-xss-')
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      bypassCSP: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
      viewport: { width: 1280, height: 860 },
    })
    page = context.pages()[0] ?? (await context.newPage())
    page.on('dialog', (dialog) => dialog.dismiss())
    const account = await registerThroughService(base, uniqueEmail('xss'))
    const detail = hostileDetail()
    const { snapshot, messages, ...entry } = detail
    await page.route((url) => url.pathname === '/api/panjie/history', (route) => route.fulfill({ json: { items: [entry] } }))
    await page.route((url) => url.pathname === '/api/panjie/history/h-xss', (route) => route.fulfill({ json: { ...entry, snapshot, messages } }))
    await openSignedIn(page, base, account)
    await page.locator('.shell-frame').waitFor()
  })

  after(async () => {
    await context?.close()
    if (profile) fs.rmSync(profile, { recursive: true, force: true })
  })

  test('the flag works: the same payload inserted without the renderer fires', async () => {
    await page.evaluate((hit) => {
      const probe = document.createElement('div')
      probe.innerHTML = `<img src=x onerror="${hit}">`
      document.body.append(probe)
      setTimeout(() => probe.remove(), 500)
    }, HIT)
    await page.waitForFunction(() => window.__xssHits === 1)
    await page.evaluate(() => {
      window.__xssHits = 0
    })
  })

  test('no payload runs when rendered as a report and as follow-ups', async () => {
    await page.getByRole('navigation').getByRole('button', { name: '解盘', exact: true }).click()
    await page.getByRole('region', { name: '解盘记录' }).getByRole('button', { name: /corpus/ }).click()
    const dialog = page.getByRole('dialog', { name: '解盘详情' })
    await dialog.locator('.report').waitFor()
    await dialog.locator('.then-message').nth(PAYLOADS.length * 2 - 1).waitFor()
    const found = await dialog.evaluate((root) => {
      const faults = []
      for (const el of root.querySelectorAll('*')) {
        if (/^(script|iframe|img|image|style|object|embed|form|meta|base|link|frame|frameset)$/i.test(el.localName)) faults.push(el.localName)
        for (const attr of el.attributes) {
          if (/^on/i.test(attr.name) || attr.name === 'style') faults.push(`${el.localName}[${attr.name}]`)
          if (/(href|src|action|formaction|data)$/i.test(attr.name) && /^\s*(javascript|vbscript|data):/i.test(attr.value)) {
            faults.push(`${el.localName}[${attr.name}=${attr.value.slice(0, 30)}]`)
          }
        }
      }
      return faults
    })
    assert.deepEqual(found, [])
    // Hover, focus and click everything a user could touch; the app itself must stay loaded.
    const navigated = []
    page.on('framenavigated', (frame) => {
      if (frame === page.mainFrame()) navigated.push(frame.url())
    })
    for (const link of await dialog.locator('a, button:not([data-dialog-close])').all()) {
      await link.hover({ timeout: 300 }).catch(() => {})
      await link.click({ timeout: 300, noWaitAfter: true }).catch(() => {})
    }
    await page.mouse.move(5, 5)
    await page.mouse.move(640, 430)
    await page.waitForTimeout(1_500)
    assert.equal(await page.evaluate(() => window.__xssHits ?? 0), 0)
    assert.deepEqual(navigated, [], 'service text navigated the page')
    assert.ok(page.url().startsWith(base), `still on the app: ${page.url()}`)
  })
})
