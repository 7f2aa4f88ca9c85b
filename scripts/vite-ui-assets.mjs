// Adds the files the interface build does not produce itself to ui/dist:
//   icons/<BASE>.png   32x32 colour coin icons named by the upper-case base asset (BTC.png, ETH.png, ...),
//                      rendered from the coin icon sets of scripts/coin-icon-set.mjs;
//   notices/third-party-licenses.txt   licence texts of the libraries bundled into the interface;
//   notices/icon-licenses.txt          licences of the coin icon sets.
// It also provides the module `virtual:ombrix-local-icons`: the sorted list of base assets that have
// an icon file (in tests, where nothing is rendered, the bases the sets offer).
import { readFileSync, existsSync } from 'node:fs'
import { join } from 'node:path'
import { packageDir } from './package-dir.mjs'
import { candidateBases, iconLibraries, renderCoinIcons } from './coin-icon-set.mjs'

const LICENCE_FILES = ['LICENSE', 'LICENSE.md', 'LICENSE.txt', 'LICENCE', 'license', 'license.md']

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

function noticeFor(libraries, intro = 'Ombrix View uses the following libraries in its interface.') {
  const sections = libraries.map((lib) => {
    const text = lib.text ?? licenceText(lib.dir) ?? `Licence: ${lib.license}`
    return `${lib.name} ${lib.version} (${lib.license})\n${'-'.repeat(72)}\n${text}\n`
  })
  return `${intro}\n\n${sections.join('\n')}`
}

const LOCAL_ICONS_MODULE = 'virtual:ombrix-local-icons'
const RESOLVED_LOCAL_ICONS = `\0${LOCAL_ICONS_MODULE}`

export default function uiAssets({ rootDir }) {
  let building = false
  let rendered = null
  const renderOnce = () => (rendered ??= renderCoinIcons(rootDir))
  return {
    name: 'ombrix-ui-assets',
    configResolved(config) {
      building = config.command === 'build'
    },
    resolveId(id) {
      return id === LOCAL_ICONS_MODULE ? RESOLVED_LOCAL_ICONS : null
    },
    async load(id) {
      if (id !== RESOLVED_LOCAL_ICONS) return null
      const bases = building ? [...(await renderOnce()).keys()] : [...candidateBases(rootDir)].sort()
      return `export default ${JSON.stringify(bases)}\n`
    },
    async generateBundle() {
      if (!building) return
      for (const [base, file] of await renderOnce()) {
        this.emitFile({ type: 'asset', fileName: `icons/${base}.png`, source: readFileSync(file) })
      }
      this.emitFile({
        type: 'asset',
        fileName: 'notices/third-party-licenses.txt',
        source: noticeFor(runtimeLibraries(rootDir)),
      })
      this.emitFile({
        type: 'asset',
        fileName: 'notices/icon-licenses.txt',
        source: noticeFor(iconLibraries(rootDir), 'Ombrix View ships coin icons from the following icon sets.'),
      })
    },
  }
}
