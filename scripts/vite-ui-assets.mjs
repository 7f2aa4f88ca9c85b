// Adds the files the interface build does not produce itself to ui/dist:
//   icons/<BASE>.png   32x32 colour coin icons from the `cryptocurrency-icons` package, named by the
//                      upper-case base asset (BTC.png, ETH.png, ...);
//   notices/third-party-licenses.txt   licence texts of the libraries bundled into the interface;
//   notices/icon-licenses.txt          licence of the coin icon set.
import { readFileSync, readdirSync, existsSync } from 'node:fs'
import { join, dirname } from 'node:path'
import { createRequire } from 'node:module'

const BASE_ASSET = /^[A-Z0-9]{1,28}$/
const LICENCE_FILES = ['LICENSE', 'LICENSE.md', 'LICENSE.txt', 'LICENCE', 'license', 'license.md']

function isPackageRoot(dir, name) {
  const file = join(dir, 'package.json')
  return existsSync(file) && JSON.parse(readFileSync(file, 'utf8')).name === name
}

function packageDir(name, fromDir) {
  const require = createRequire(join(fromDir, 'package.json'))
  try {
    return dirname(require.resolve(`${name}/package.json`))
  } catch {
    // Packages without an exported package.json: walk up from the resolved entry point.
    let dir = dirname(require.resolve(name))
    while (dirname(dir) !== dir && !isPackageRoot(dir, name)) dir = dirname(dir)
    return dir
  }
}

export function coinIcons(rootDir) {
  const dir = join(packageDir('cryptocurrency-icons', rootDir), '32', 'color')
  const icons = new Map()
  for (const file of readdirSync(dir).sort()) {
    if (!file.endsWith('.png')) continue
    const base = file.slice(0, -4).toUpperCase()
    if (!BASE_ASSET.test(base) || icons.has(base)) continue
    icons.set(base, join(dir, file))
  }
  return icons
}

function licenceText(dir) {
  for (const name of LICENCE_FILES) {
    const file = join(dir, name)
    if (existsSync(file)) return readFileSync(file, 'utf8').trim()
  }
  return null
}

// Runtime libraries of the interface: the root package's dependencies and everything they pull in.
export function runtimeLibraries(rootDir) {
  const seen = new Map()
  const visit = (name, fromDir) => {
    if (seen.has(name)) return
    let dir
    try {
      dir = packageDir(name, fromDir)
    } catch {
      return
    }
    const manifest = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'))
    seen.set(name, { name, version: manifest.version, license: manifest.license ?? 'see text', dir })
    for (const dep of Object.keys(manifest.dependencies ?? {})) visit(dep, dir)
  }
  const root = JSON.parse(readFileSync(join(rootDir, 'package.json'), 'utf8'))
  for (const dep of Object.keys(root.dependencies ?? {})) visit(dep, rootDir)
  return [...seen.values()].sort((a, b) => a.name.localeCompare(b.name))
}

function noticeFor(libraries) {
  const sections = libraries.map((lib) => {
    const text = licenceText(lib.dir) ?? `Licence: ${lib.license}`
    return `${lib.name} ${lib.version} (${lib.license})\n${'-'.repeat(72)}\n${text}\n`
  })
  return `Ombrix View uses the following libraries in its interface.\n\n${sections.join('\n')}`
}

export default function uiAssets({ rootDir }) {
  return {
    name: 'ombrix-ui-assets',
    apply: 'build',
    generateBundle() {
      for (const [base, file] of coinIcons(rootDir)) {
        this.emitFile({ type: 'asset', fileName: `icons/${base}.png`, source: readFileSync(file) })
      }
      this.emitFile({
        type: 'asset',
        fileName: 'notices/third-party-licenses.txt',
        source: noticeFor(runtimeLibraries(rootDir)),
      })
      const iconsDir = packageDir('cryptocurrency-icons', rootDir)
      const iconsManifest = JSON.parse(readFileSync(join(iconsDir, 'package.json'), 'utf8'))
      this.emitFile({
        type: 'asset',
        fileName: 'notices/icon-licenses.txt',
        source: noticeFor([{ ...iconsManifest, license: iconsManifest.license ?? 'CC0-1.0', dir: iconsDir }]),
      })
    },
  }
}
