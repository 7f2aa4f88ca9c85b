// Where an npm package is installed, as seen from a folder, also for packages whose "exports" do not
// expose their package.json.
import { existsSync, readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'

function isPackageRoot(dir, name) {
  const file = join(dir, 'package.json')
  return existsSync(file) && JSON.parse(readFileSync(file, 'utf8')).name === name
}

export function packageDir(name, fromDir) {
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
