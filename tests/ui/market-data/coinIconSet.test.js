// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { fileURLToPath } from 'node:url'
import { candidateBases, iconLibraries } from '../../../scripts/coin-icon-set.mjs'
import { catalogBases, iconCoverage } from '../../../scripts/icon-coverage.mjs'
import { coinIconCandidates } from '../../../ui/market-data/coinIcons.js'

const rootDir = fileURLToPath(new URL('../../../', import.meta.url))

describe('shipped coin icons', () => {
  it('cover at least 92 % of the local service catalog, counting 1000/1M prefixes as the coin', () => {
    const bases = catalogBases(rootDir)
    expect(bases.length).toBeGreaterThan(300)
    expect(bases).toEqual(expect.arrayContaining(['BTC', '1000PEPE', '1MBABYDOGE', '币安人生']))
    const { percent } = iconCoverage(bases, candidateBases(rootDir))
    expect(percent).toBeGreaterThanOrEqual(92)
  })

  it.each([
    ['BTCUSDT', 'icons/BTC.png'],
    ['1000PEPEUSDT', 'icons/PEPE.png'],
    ['1MBABYDOGEUSDT', 'icons/BABYDOGE.png'],
    ['1INCHUSDT', 'icons/1INCH.png'],
    ['1000SHIBUSDT', 'icons/SHIB.png'],
    ['HYPEUSDT', 'icons/HYPE.png'], // a coin with its network's logo
    ['SCRUSDT', 'icons/SCR.png'],
  ])('%s shows %s', (symbol, file) => {
    expect(coinIconCandidates(symbol)).toContain(file)
  })

  it('a base asset without an icon of its own or of its coin has no local candidate', () => {
    expect(coinIconCandidates('1000ZZZNOCOINUSDT')).toEqual([])
    expect(coinIconCandidates('币安人生USDT')).toEqual([])
  })

  it('names every icon set with its licence text for the notices', () => {
    const libraries = iconLibraries(rootDir)
    expect(libraries.map((library) => [library.name, library.license])).toEqual([
      ['@bitgo-forks/cryptocurrency-icons', 'CC0-1.0'],
      ['@iconify-json/token-branded', 'MIT'],
      ['@web3icons/core', 'MIT'],
    ])
    for (const library of libraries.slice(1)) expect(library.text).toContain('Permission is hereby granted, free of charge')
  })
})
