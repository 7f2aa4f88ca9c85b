// Loading liquidation maps from the service: one request per view key at a time, the known revision
// sent along so that an unchanged grid costs no payload, and every answer checked before it is used.
// Also the exchange catalog and the demand notice.
import { serviceRequest } from '../../core/serviceClient.js'
import { SharedRequestRunner } from '../../market-data/sharedRequestRunner.js'
import { hasGrid, isValidMapView, mapViewKey, selectionKey } from './mapView.js'
import { readMemoryMapView, storeMapView } from './mapViewStore.js'

export const REQUEST_COLS = 480
export const REQUEST_ROWS = 220
const MAP_TIMEOUT_MS = 20_000
const DEMAND_TIMEOUT_MS = 8_000
const REVISION = /^[0-9a-f]{32}$/

export const LOAD_ERRORS = Object.freeze({
  revision: '清算图版本不匹配，请重试',
  selection: '清算图与当前选择不匹配，请重试',
  incomplete: '清算图数据不完整，请重试',
})

const runner = new SharedRequestRunner()

function failure(message) {
  const error = new Error(message)
  error.code = 'MAP_VIEW_INVALID'
  return error
}

export function mapPath(source, symbol, window, revision) {
  const query = new URLSearchParams({ symbol, window, cols: String(REQUEST_COLS), rows: String(REQUEST_ROWS), source })
  if (revision) query.set('version', revision)
  return `/market/liquidation/map?${query}`
}

function usablePrevious(key, given) {
  const previous = given && mapViewKey(given) === key ? given : readMemoryMapView(key)
  return previous && isValidMapView(previous) ? previous : null
}

function checkAnswer(answer, previous, { source, symbol, window }) {
  if (!answer || typeof answer !== 'object') throw failure(LOAD_ERRORS.incomplete)
  if (answer.unchanged === true) {
    if (!previous || answer.view_revision !== previous.view_revision) throw failure(LOAD_ERRORS.revision)
    const refreshed = Number.isFinite(answer.observed_ms) ? { ...previous, observed_ms: answer.observed_ms } : previous
    storeMapView(refreshed)
    return refreshed
  }
  if (answer.source !== source || answer.symbol !== symbol) throw failure(LOAD_ERRORS.selection)
  if (answer.requested_window != null && answer.requested_window !== window) throw failure(LOAD_ERRORS.selection)
  if (hasGrid(answer)) {
    if (!isValidMapView(answer)) throw failure(LOAD_ERRORS.incomplete)
    storeMapView(answer)
  }
  return answer
}

// The map of one exchange, symbol and range; `previous` is the view the caller shows.
export function loadLiquidationMap(source = 'binance', symbol = 'BTCUSDT', window = '24h', options = {}) {
  const { signal, previous: given, background = false } = options
  const key = selectionKey(source, symbol, window)
  return runner.run(
    key,
    async (runSignal) => {
      const previous = usablePrevious(key, given)
      const revision = previous && REVISION.test(previous.view_revision ?? '') ? previous.view_revision : ''
      const answer = await serviceRequest(mapPath(source, symbol, window, revision), {
        timeout: MAP_TIMEOUT_MS,
        priority: background ? 'low' : 'high',
        signal: runSignal,
      })
      return checkAnswer(answer, previous, { source, symbol, window })
    },
    signal,
  )
}

// The default map (or a given selection) loaded in the background; used by the shell's warm-up.
export function prefetchLiquidationMap({ source = 'binance', symbol = 'BTCUSDT', window = '24h' } = {}) {
  return loadLiquidationMap(source, symbol, window, { background: true })
}

// {ready, eligible, items: [{symbol, status}]} of an exchange; items are kept only when well formed.
export async function loadMapCatalog(source, signal) {
  const answer = await serviceRequest(`/market/liquidation/catalog?source=${encodeURIComponent(source)}`, { signal })
  const items = Array.isArray(answer?.items)
    ? answer.items.filter((item) => typeof item?.symbol === 'string' && typeof item?.status === 'string')
    : []
  return {
    ready: Number.isFinite(answer?.ready) ? answer.ready : 0,
    eligible: Number.isFinite(answer?.eligible) ? answer.eligible : 0,
    items,
  }
}

// Tells the service that this map is wanted; the answer and any failure are ignored.
export function sendMapDemand(source, symbol) {
  return serviceRequest('/market/liquidation/demand', {
    method: 'POST',
    body: { symbol, source },
    timeout: DEMAND_TIMEOUT_MS,
  }).catch(() => undefined)
}

// Names for the picker: the service's symbol catalog as [{symbol, name, baseAsset}].
export async function loadPickerSymbols(signal) {
  const answer = await serviceRequest('/symbols', { signal })
  return Array.isArray(answer?.items) ? answer.items.filter((item) => typeof item?.symbol === 'string') : []
}
