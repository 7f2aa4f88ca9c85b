// How many base assets of the local service's symbol catalog have a shipped coin icon; a base asset
// with a unit prefix ("1000PEPE", "1MBABYDOGE") counts when its coin has one.
//   node scripts/icon-coverage.mjs     renders the icon sets (cached) and prints the figure and the gaps
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { iconBaseFor, renderCoinIcons } from './coin-icon-set.mjs'

// The base assets of the catalog the local service serves (devservice/market_catalog.cpp): the
// majors table and the board of "BASE price" pairs.
export function catalogBases(rootDir) {
  const source = readFileSync(join(rootDir, 'devservice', 'market_catalog.cpp'), 'utf8')
  const majorsBlock = source.slice(source.indexOf('kMajors[]'), source.indexOf('};', source.indexOf('kMajors[]')))
  const majors = [...majorsBlock.matchAll(/\{"([^"]+)",\s*"[^"]*",/g)].map((match) => match[1])
  const boardStart = source.indexOf('R"(', source.indexOf('kBoard')) + 3
  const board = source.slice(boardStart, source.indexOf(')"', boardStart)).split(/\s+/).filter(Boolean)
  return [...majors, ...board.filter((_, index) => index % 2 === 0)]
}

export function iconCoverage(bases, available) {
  const missing = bases.filter((base) => !iconBaseFor(base, available))
  const covered = bases.length - missing.length
  return { covered, total: bases.length, percent: bases.length ? (covered / bases.length) * 100 : 0, missing }
}

async function main() {
  const rootDir = fileURLToPath(new URL('..', import.meta.url))
  const icons = await renderCoinIcons(rootDir)
  const { covered, total, percent, missing } = iconCoverage(catalogBases(rootDir), new Set(icons.keys()))
  console.log(`coin icons: ${icons.size} shipped; catalog base assets with an icon: ${covered} of ${total} (${percent.toFixed(1)} %)`)
  if (missing.length) console.log(`without an icon: ${missing.join(' ')}`)
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main()
