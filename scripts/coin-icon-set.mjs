// The coin icons shipped with the interface: 32x32 PNGs named by the upper-case base asset, rendered
// at build time from permissively licensed SVG sets and kept in a render cache, in this order of
// preference:
//   @bitgo-forks/cryptocurrency-icons  (CC0-1.0)  colour coin badges;
//   @iconify-json/token-branded        (MIT)      Web3 Icons tokens, on their own background;
//   @web3icons/core                    (MIT)      Web3 Icons networks, for the coins whose logo is
//                                                 their network's (NETWORK_COINS).
// A source whose SVG does not render is skipped and the next set's icon (if any) is used.
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { pathToFileURL } from 'node:url'
import { packageDir } from './package-dir.mjs'

export const ICON_SIZE = 32
// Part of the render cache key: bump it when the way icons are drawn changes.
const RENDER_REVISION = 1
const BASE_ASSET = /^[A-Z0-9]{1,28}$/
const BACKGROUND_SUFFIX = '-background'
// Base assets that stand for a multiple of the coin ("1000PEPE", "1MBABYDOGE") show the coin's icon.
const UNIT_PREFIX = /^(?:1000|1M)(?=.)/

// Networks whose native coin carries the network's own logo: network icon name -> base asset.
const NETWORK_COINS = new Map([
  ['bouncebit', 'BB'],
  ['hyper-evm', 'HYPE'],
  ['manta-pacific', 'MANTA'],
  ['scroll', 'SCR'],
])

export const ICON_PACKAGES = Object.freeze([
  { name: '@bitgo-forks/cryptocurrency-icons', license: 'CC0-1.0' },
  { name: '@iconify-json/token-branded', license: 'MIT', licenceText: () => web3IconsLicence('icon data as packaged by Iconify') },
  { name: '@web3icons/core', license: 'MIT', licenceText: () => web3IconsLicence('network icons') },
])

function web3IconsLicence(part) {
  return `Web3 Icons (https://github.com/0xa3k5/web3icons), ${part}.
MIT License

Copyright (c) 0xa3k5 and the Web3 Icons contributors

Permission is hereby granted, free of charge, to any person obtaining a copy of this software and
associated documentation files (the "Software"), to deal in the Software without restriction,
including without limitation the rights to use, copy, modify, merge, publish, distribute,
sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all copies or
substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT
NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND
NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES
OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN
CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.`
}

function packageVersion(dir) {
  return JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8')).version
}

// The base asset whose icon a catalog base asset shows: itself, or the coin behind a unit prefix.
export function iconBaseFor(base, available) {
  if (available.has(base)) return base
  const coin = base.replace(UNIT_PREFIX, '')
  return coin !== base && available.has(coin) ? coin : null
}

function bitgoSources(rootDir) {
  const dir = packageDir('@bitgo-forks/cryptocurrency-icons', rootDir)
  const svgDir = join(dir, 'svg', 'color')
  const sources = new Map()
  for (const file of readdirSync(svgDir).sort()) {
    if (!file.endsWith('.svg')) continue
    const base = file.slice(0, -4).toUpperCase()
    if (BASE_ASSET.test(base) && !sources.has(base)) sources.set(base, () => readFileSync(join(svgDir, file), 'utf8'))
  }
  return { id: `bitgo@${packageVersion(dir)}`, sources }
}

function svgDocument(body, width, height) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">${body}</svg>`
}

// A glyph without a background of its own sits on a white disc, so it never shows over the initials.
function onDisc(body, width, height) {
  const scale = 0.72
  const dx = (width * (1 - scale)) / 2
  const dy = (height * (1 - scale)) / 2
  const disc = `<circle cx="${width / 2}" cy="${height / 2}" r="${Math.min(width, height) / 2}" fill="#fff"/>`
  return svgDocument(`${disc}<g transform="translate(${dx} ${dy}) scale(${scale})">${body}</g>`, width, height)
}

function web3Sources(rootDir) {
  const dir = packageDir('@iconify-json/token-branded', rootDir)
  const set = JSON.parse(readFileSync(join(dir, 'icons.json'), 'utf8'))
  const icons = set.icons ?? {}
  const aliases = set.aliases ?? {}
  const iconOf = (name) => (Object.hasOwn(icons, name) ? icons[name] : Object.hasOwn(aliases, name) ? iconOf(aliases[name].parent) : null)
  const sources = new Map()
  for (const name of [...Object.keys(icons), ...Object.keys(aliases)].sort()) {
    if (name.endsWith(BACKGROUND_SUFFIX)) continue
    const base = name.toUpperCase()
    if (!BASE_ASSET.test(base) || sources.has(base)) continue
    const parent = Object.hasOwn(aliases, name) ? aliases[name].parent : name
    const backed = iconOf(`${name}${BACKGROUND_SUFFIX}`) ?? iconOf(`${parent}${BACKGROUND_SUFFIX}`)
    const icon = backed ?? iconOf(name)
    if (!icon) continue
    const width = icon.width ?? set.width ?? 24
    const height = icon.height ?? set.height ?? 24
    sources.set(base, () => (backed ? svgDocument(icon.body, width, height) : onDisc(icon.body, width, height)))
  }
  return { id: `web3-branded@${packageVersion(dir)}`, sources }
}

// Each module of the package holds one SVG text as its default export.
function web3NetworkSources(rootDir) {
  const dir = packageDir('@web3icons/core', rootDir)
  const svgDir = join(dir, 'dist', 'svgs', 'networks', 'background')
  const sources = new Map()
  for (const [network, base] of NETWORK_COINS) {
    const file = join(svgDir, `${network}.svg.js`)
    if (existsSync(file)) sources.set(base, async () => (await import(pathToFileURL(file).href)).default)
  }
  return { id: `web3-networks@${packageVersion(dir)}`, sources }
}

// Every icon set in order of preference: { id (name and version), sources: Map base -> () => svg (or
// a promise of it) }.
export function iconSets(rootDir) {
  return [bitgoSources(rootDir), web3Sources(rootDir), web3NetworkSources(rootDir)]
}

// The base assets some set has an icon for (before rendering).
export function candidateBases(rootDir) {
  const bases = new Set()
  for (const set of iconSets(rootDir)) for (const base of set.sources.keys()) bases.add(base)
  return bases
}

let rendererReady = null
async function renderer(rootDir) {
  rendererReady ??= (async () => {
    const { initWasm, Resvg } = await import('@resvg/resvg-wasm')
    await initWasm(readFileSync(join(packageDir('@resvg/resvg-wasm', rootDir), 'index_bg.wasm')))
    return Resvg
  })()
  return rendererReady
}

// Renders one set into its cache folder; answers base -> PNG file for every icon that rendered.
async function renderSet(set, rootDir, cacheRoot) {
  const dir = join(cacheRoot, `${set.id}-${ICON_SIZE}px-r${RENDER_REVISION}`.replace(/[^A-Za-z0-9@._-]/g, '_'))
  const failedList = join(dir, 'failed.json')
  const failed = new Set(existsSync(failedList) ? JSON.parse(readFileSync(failedList, 'utf8')) : [])
  mkdirSync(dir, { recursive: true })
  const files = new Map()
  let newlyFailed = false
  for (const [base, svg] of set.sources) {
    const file = join(dir, `${base}.png`)
    if (failed.has(base)) continue
    if (!existsSync(file)) {
      try {
        const Resvg = await renderer(rootDir)
        const png = new Resvg(await svg(), { fitTo: { mode: 'width', value: ICON_SIZE } }).render().asPng()
        writeFileSync(file, png)
      } catch {
        failed.add(base)
        newlyFailed = true
        continue
      }
    }
    files.set(base, file)
  }
  if (newlyFailed) writeFileSync(failedList, JSON.stringify([...failed].sort()))
  return files
}

// base -> PNG file, the first set that renders a base winning.
export async function renderCoinIcons(rootDir, cacheRoot = join(rootDir, 'node_modules', '.cache', 'ombrix-coin-icons')) {
  const icons = new Map()
  for (const set of iconSets(rootDir)) {
    for (const [base, file] of await renderSet(set, rootDir, cacheRoot)) if (!icons.has(base)) icons.set(base, file)
  }
  return new Map([...icons].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
}

// The coin icon sets as libraries for the notice file.
export function iconLibraries(rootDir) {
  return ICON_PACKAGES.map(({ name, license, licenceText }) => {
    const dir = packageDir(name, rootDir)
    return { name, version: packageVersion(dir), license, dir, text: licenceText?.() }
  })
}
