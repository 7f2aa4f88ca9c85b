// Plan items among structure drawings: entries, stops and targets belong to the plan cards, not to
// the chart. Also the joint-timeframe schools, whose drawings follow their own rules.
// i18n-ignore: school names as the service sends them
export const JOINT_SCHOOLS = Object.freeze(['ICT/SMC', '裸K', '道氏'])
// i18n-ignore: a role value of the service
export const PRICE_PLAN_ROLE = '价格预案'

export function isJointSchool(school) {
  return JOINT_SCHOOLS.includes(school)
}

const PLAN_TOKENS = [
  'entry', 'stop', 'stop_loss', 'stoploss', 'take_profit', 'takeprofit', 'target',
  'trade_plan', 'tradeplan', 'order_plan', 'orderplan',
]
const TOKEN_PATTERN = new RegExp(`(?:^|[\\s_-])(?:${PLAN_TOKENS.join('|')})(?=$|[\\s_-])`, 'i')
// i18n-ignore: words matched in service labels
const PLAN_WORDS = ['入场', '进场', '止损', '止盈', '目标', '结构风险']
const PLAN_WORD_PATTERN = /(?<![A-Za-z0-9])(?:entry|stop[ _-]?loss|take[ _-]?profit|target|TP[1-9]?|SL)(?![A-Za-z0-9])/i

const text = (value) => (value === null || value === undefined ? '' : String(value))

// Items only a price plan would carry: marked as such by role or id.
export function isPricePlanItem(item) {
  return item?.role === PRICE_PLAN_ROLE || text(item?.structure_id).startsWith('ps-')
}

export function isPlanItem(item) {
  if (!item || typeof item !== 'object' || Array.isArray(item)) return true
  if (isPricePlanItem(item)) return true
  const kinds = [item.role, item.kind, item.type, item.purpose].map(text).join(' ')
  if (TOKEN_PATTERN.test(kinds)) return true
  const pointLabels = Array.isArray(item.points) ? item.points.map((point) => text(point?.label)) : []
  const labels = [text(item.label), text(item.title), ...pointLabels].join(' ')
  return PLAN_WORDS.some((word) => labels.includes(word)) || PLAN_WORD_PATTERN.test(labels)
}
