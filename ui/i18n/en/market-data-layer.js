// English rows for candles, public data, coin logos and sparklines.
export default {
  '行情数据格式异常，请重试': 'Market data format invalid, please retry',
  '近24小时每小时价格趋势': 'Hourly price trend over 24 hours',
  '近24小时趋势暂不可用': '24-hour trend unavailable',
}
