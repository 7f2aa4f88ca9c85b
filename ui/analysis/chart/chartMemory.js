// Per chart key memories of the analysis chart: the last viewport and the rows it held, each for the
// 24 most recently saved keys. They live for the page; the snapshot store of the candle loader keeps
// the newest 1,000 rows across restarts.
import { storeBounded } from '../../core/boundedMap.js'
import { localStore } from '../../core/localStore.js'
import { storeCandleSnapshot } from '../../market-data/candleSnapshots.js'

export const MEMORY_KEYS = 24
export const SNAPSHOT_ROWS = 1000

const viewports = new Map()
const rowsByKey = new Map()

export function rememberedViewport(key) {
  return viewports.get(key) ?? null
}

export function rememberedRows(key) {
  return rowsByKey.get(key) ?? null
}

export function rememberChart(key, { viewport, rows, at }) {
  if (viewport) storeBounded(viewports, key, viewport, MEMORY_KEYS)
  if (!Array.isArray(rows) || !rows.length || !Number.isFinite(at)) return
  storeBounded(rowsByKey, key, { at, rows: rows.slice() }, MEMORY_KEYS)
  storeCandleSnapshot(localStore(), key, { at, rows: rows.slice(-SNAPSHOT_ROWS) })
}

export function forgetChartMemories() {
  viewports.clear()
  rowsByKey.clear()
}
