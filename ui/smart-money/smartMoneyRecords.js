// Texts derived from the smart-money records: identity validity and wallet titles, the divergence
// grade of a clue (exact decimal arithmetic) and the clue heading, chip, summary and window label.
import { t } from '../i18n/index.js'
import { formatClueUsd } from './smartMoneyFormat.js'

const IDENTITY_STATUSES = new Set(['confirmed', 'reported', 'suspected'])
const AMOUNT_TEXT = /^\+?(\d+)(?:\.(\d+))?(?:[eE]([+-]?\d+))?$/
const MAX_AMOUNT_TEXT = 120
const MAX_EXPONENT = 60

export const GRADE_EXPLANATION =
  '以较大一侧的增仓金额 ÷ 较小一侧：不足1.25倍为多空分歧；1.25至不足2倍为略占优；2至不足4倍为明显占优；4倍及以上为显著占优。按原始金额比较，不按地址数或显示后的四舍五入值判断。'

export function isValidIdentity(identity, at = Date.now()) {
  if (!identity || typeof identity !== 'object') return false
  if (!IDENTITY_STATUSES.has(identity.status)) return false
  if (typeof identity.name !== 'string' || !identity.name.trim()) return false
  if (!Number.isFinite(at)) return false
  const due = typeof identity.review_due_at === 'string' ? Date.parse(identity.review_due_at) : NaN
  return Number.isFinite(due) && due > at
}

export function shortAddress(address) {
  const text = typeof address === 'string' ? address : ''
  if (!text) return '—'
  return text.length > 14 ? `${text.slice(0, 6)}…${text.slice(-4)}` : text
}

// The title of a wallet: its valid identity's name ("疑似" first when suspected), else its short address.
export function walletTitle(identity, address, at = Date.now()) {
  if (!isValidIdentity(identity, at)) return shortAddress(address)
  const name = identity.name.trim()
  return identity.status === 'suspected' ? `${t('疑似')}${name}` : name
}

// An amount as an exact decimal {digits: BigInt, scale: 10-exponent}, or null when it cannot be graded.
function exactAmount(value) {
  let text
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return null
    text = String(value)
  } else if (typeof value === 'string') {
    if (value.length > MAX_AMOUNT_TEXT) return null
    text = value
  } else {
    return null
  }
  const match = AMOUNT_TEXT.exec(text.replace('e+', 'e'))
  if (!match) return null
  const exponent = match[3] === undefined ? 0 : Number(match[3])
  if (typeof value === 'string' && Math.abs(exponent) > MAX_EXPONENT) return null
  const fraction = match[2] ?? ''
  const digits = BigInt(match[1] + fraction)
  if (digits <= 0n) return null
  return { digits, power: exponent - fraction.length }
}

// a × ka >= b × kb for exact decimals.
function atLeast(a, ka, b, kb) {
  const shift = a.power - b.power
  const left = a.digits * BigInt(ka) * (shift > 0 ? 10n ** BigInt(shift) : 1n)
  const right = b.digits * BigInt(kb) * (shift < 0 ? 10n ** BigInt(-shift) : 1n)
  return left >= right
}

const GRADE_TEXTS = {
  long: {
    slight: ['增多略占优', '增多金额略占优'],
    clear: ['增多明显占优', '增多金额明显占优'],
    significant: ['增多显著占优', '增多金额显著占优'],
  },
  short: {
    slight: ['增空略占优', '增空金额略占优'],
    clear: ['增空明显占优', '增空金额明显占优'],
    significant: ['增空显著占优', '增空金额显著占优'],
  },
}

export function divergenceGrade(longAmount, shortAmount) {
  const long = exactAmount(longAmount)
  const short = exactAmount(shortAmount)
  if (!long || !short) return null
  const longBigger = atLeast(long, 1, short, 1) && !atLeast(short, 1, long, 1)
  const [big, small] = longBigger ? [long, short] : [short, long]
  let grade = 'balanced'
  if (atLeast(big, 1, small, 4)) grade = 'significant'
  else if (atLeast(big, 1, small, 2)) grade = 'clear'
  else if (atLeast(big, 4, small, 5)) grade = 'slight'
  if (grade === 'balanced') {
    return { grade, dominant_side: null, label: '多空分歧', title: '增多与增空金额接近', metric: 'increase_amount_usd', rule_version: 1 }
  }
  const side = longBigger ? 'long' : 'short'
  const [label, title] = GRADE_TEXTS[side][grade]
  return { grade, dominant_side: side, label, title, metric: 'increase_amount_usd', rule_version: 1 }
}

function gradeOf(clue) {
  return clue?.kind === 'divergence' ? divergenceGrade(clue.long_amount_usd, clue.short_amount_usd) : null
}

export function clueHeading(clue) {
  if (clue?.kind === 'divergence') return t(gradeOf(clue)?.title ?? '两侧增仓金额待核对')
  return typeof clue?.title === 'string' ? t(clue.title) : ''
}

export function clueChipLabel(clue) {
  if (clue?.kind === 'divergence') return t(gradeOf(clue)?.label ?? '数据待核对')
  if (clue?.kind === 'persistent') return t('持续建仓')
  return t(clue?.direction === 'long' ? '同向加多' : '同向加空')
}

export function clueChipClass(clue) {
  if (clue?.kind === 'divergence') return gradeOf(clue)?.dominant_side ?? 'mixed'
  return clue?.direction === 'long' ? 'long' : clue?.direction === 'short' ? 'short' : String(clue?.direction ?? '')
}

function countText(value) {
  return Number.isFinite(Number(value)) && value !== null && value !== '' ? String(Number(value)) : '—'
}

export function clueSummary(clue) {
  if (clue?.kind === 'divergence') {
    return t(
      `${countText(clue.long_address_count)} 个地址增多 ${formatClueUsd(clue.long_amount_usd)}，` +
        `${countText(clue.short_address_count)} 个地址增空 ${formatClueUsd(clue.short_amount_usd)}`,
    )
  }
  const lead = clue?.kind === 'persistent' ? '近24h增加动作累计' : '增加动作合计'
  const followed = Number(clue?.followed_count) || 0
  const tail = followed ? ` · ${followed} 个已关注地址` : ''
  return t(`${lead} ${formatClueUsd(clue?.amount_usd)}${tail}`)
}

export function clueWindowLabel(clue) {
  const minutes = Number(clue?.window_min)
  if (minutes >= 1440) return t('近24h')
  if (minutes >= 240) return t('近4h')
  return t('近1h')
}

export function sideLabel(side) {
  return side === 'long' ? t('多仓') : side === 'short' ? t('空仓') : '—'
}
