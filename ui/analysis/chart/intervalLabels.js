// Labels of the chart timeframes: the four buttons, the short labels of the "more" menu and the long
// labels used in texts.
export const BUTTON_INTERVALS = Object.freeze([
  { id: '15m', label: '15m' },
  { id: '1h', label: '1H' },
  { id: '4h', label: '4H' },
  { id: '1d', label: '1D' },
])

export const SHORT_LABELS = Object.freeze({
  '1m': '1m', '3m': '3m', '5m': '5m', '30m': '30m', '2h': '2H', '6h': '6H',
  '8h': '8H', '12h': '12H', '3d': '3D', '1w': '1W',
})

export const LONG_LABELS = Object.freeze({
  '1m': '1分钟', '3m': '3分钟', '5m': '5分钟', '15m': '15分钟', '30m': '30分钟',
  '1h': '1小时', '2h': '2小时', '4h': '4小时', '6h': '6小时', '8h': '8小时', '12h': '12小时',
  '1d': '日线', '3d': '3日', '1w': '周线',
})

export function longLabel(interval) {
  return LONG_LABELS[interval] ?? interval
}
