// @vitest-environment node
// The dictionary and the converter data must stay out of the bundle that loads with the page.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'

const I18N_INDEX = resolve(dirname(fileURLToPath(import.meta.url)), '../../../ui/i18n/index.js')

let workDir
let chunks

beforeAll(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'ombrix-i18n-split-'))
  writeFileSync(join(workDir, 'index.html'), '<!doctype html><script type="module" src="./entry.js"></script>')
  writeFileSync(join(workDir, 'entry.js'), `import { prepareInterfaceLanguage, t } from ${JSON.stringify(I18N_INDEX)}\n` +
    'prepareInterfaceLanguage().then(() => document.body.append(t("重试")))\n')
  const output = await build({
    root: workDir,
    configFile: false,
    logLevel: 'silent',
    build: { outDir: join(workDir, 'dist'), write: true, chunkSizeWarningLimit: 4096 },
  })
  const assets = join(workDir, 'dist', 'assets')
  const entryName = [output].flat()[0].output.find((chunk) => chunk.type === 'chunk' && chunk.isEntry).fileName
  chunks = readdirSync(assets).map((name) => ({
    name,
    entry: `assets/${name}` === entryName,
    code: readFileSync(join(assets, name), 'utf8'),
  }))
}, 60_000)

afterAll(() => {
  if (workDir) rmSync(workDir, { recursive: true, force: true })
})

describe('on-demand language resources in the built interface', () => {
  it.each([
    ['the English dictionary', 'Could not load this language. Please retry.'],
    ['the Traditional conversion tables', '頭髮'],
  ])('%s is a separate chunk', (_, marker) => {
    const holders = chunks.filter((chunk) => chunk.code.includes(marker))
    expect(holders).toHaveLength(1)
    expect(holders[0].entry).toBe(false)
  })
})
