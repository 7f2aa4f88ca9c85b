// Fixed labels of the liquidation map (Chinese source texts, translated where shown).
export const EXCHANGES = Object.freeze([
  { id: 'binance', label: 'Binance' },
  { id: 'okx', label: 'OKX' },
  { id: 'bybit', label: 'Bybit' },
  { id: 'gate', label: 'Gate' },
  { id: 'bitget', label: 'Bitget' },
])

export const RANGES = Object.freeze([
  { id: '6h', label: '6小时' },
  { id: '24h', label: '24小时' },
  { id: '3d', label: '3天' },
  { id: '7d', label: '7天' },
])

const CATALOG_STATUS = new Map([
  ['ready', '可用'],
  ['partial', '部分覆盖'],
  ['warming', '积累中'],
  ['delayed', '数据延迟'],
  ['unsupported', '暂不支持'],
])

const EMPTY_TITLES = new Map([
  ['ready', '公开数据 · 模型估算'],
  ['partial', '部分时段缺失或历史不足'],
  ['delayed', '数据延迟，请留意更新时间'],
  ['warming', '历史积累中'],
  ['unsupported', '此来源暂不支持此币种'],
])

export const EMPTY_TEXT = '正在补齐真实 OI 与标记价格数据，请稍后查看。'
export const LOADING_TITLE = '正在读取清算图'
export const UPDATE_FAILED = '清算图更新失败'

export function exchangeLabel(id) {
  return EXCHANGES.find((exchange) => exchange.id === id)?.label ?? id
}

export function rangeLabel(id) {
  return RANGES.find((range) => range.id === id)?.label ?? id
}

export function catalogStatusLabel(status) {
  return CATALOG_STATUS.get(status) ?? '积累中'
}

export function emptyTitle(status) {
  return EMPTY_TITLES.get(status) ?? '真实数据准备中'
}

// The relative strength of a cell value for the tooltip.
export function strengthLabel(value) {
  if (value < 12) return '无明显热区'
  if (value >= 180) return '高'
  if (value >= 90) return '中'
  return '低'
}
