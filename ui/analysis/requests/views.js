// Schools, analysis timeframes, view keys and owner keys of the analysis workspace.

export const SCHOOLS = Object.freeze(['ICT/SMC', '裸K', '道氏', '缠论', '威科夫', '谐波形态', '形态学', '波浪理论', '江恩'])
export const JOINT_SCHOOLS = Object.freeze(['ICT/SMC', '裸K', '道氏'])
export const DEFAULT_SCHOOL = 'ICT/SMC'
export const ANALYSIS_TIMEFRAMES = Object.freeze(['15m', '1h', '4h', '1d'])
export const SCHOOL_STORAGE_KEY = 'ombrix-school'

export const TIMEFRAME_LABELS = Object.freeze({ '15m': '15分钟', '1h': '1小时', '4h': '4小时', '1d': '日线' })
const LONG_LABELS = Object.freeze({
  '1m': '1分钟', '3m': '3分钟', '5m': '5分钟', '15m': '15分钟', '30m': '30分钟', '1h': '1小时', '2h': '2小时',
  '4h': '4小时', '6h': '6小时', '8h': '8小时', '12h': '12小时', '1d': '1天', '3d': '3天', '1w': '1周',
})
export const CHART_INTERVALS = Object.freeze(Object.keys(LONG_LABELS))

export const isSchool = (name) => SCHOOLS.includes(name)
export const isJointSchool = (name) => JOINT_SCHOOLS.includes(name)
export const isAnalysisTimeframe = (tf) => ANALYSIS_TIMEFRAMES.includes(tf)
export const isChartInterval = (tf) => Object.hasOwn(LONG_LABELS, tf)
export const longIntervalLabel = (tf) => (Object.hasOwn(LONG_LABELS, tf) ? LONG_LABELS[tf] : String(tf ?? ''))
// "日线" in period-selection texts.
export const periodLabel = (tf) => (Object.hasOwn(TIMEFRAME_LABELS, tf) ? TIMEFRAME_LABELS[tf] : longIntervalLabel(tf))

export function viewKey({ symbol, timeframe, school }) {
  return `${symbol}:${isJointSchool(school) ? 'joint' : timeframe}:${school}`
}

function base64UrlJson(segment) {
  const padded = segment.replace(/-/g, '+').replace(/_/g, '/').padEnd(Math.ceil(segment.length / 4) * 4, '=')
  const bytes = Uint8Array.from(atob(padded), (c) => c.charCodeAt(0))
  return JSON.parse(new TextDecoder().decode(bytes))
}

// The signed-in user's id ("uid" of the token payload, else the account e-mail, else "anonymous") and
// the token itself: every cache and thread of the workspace is scoped by it.
export function ownerKey(token, email) {
  let uid = ''
  try {
    const payload = base64UrlJson(String(token ?? '').split('.')[1] ?? '')
    if (payload && (typeof payload.uid === 'string' || typeof payload.uid === 'number') && String(payload.uid)) {
      uid = String(payload.uid)
    }
  } catch {
    uid = ''
  }
  return `${uid || email || 'anonymous'}:${token ?? ''}`
}

// The initial school: the hand-off's, else the stored one, else "ICT/SMC".
export function initialSchool(contextSchool, storedSchool) {
  if (isSchool(contextSchool)) return contextSchool
  if (isSchool(storedSchool)) return storedSchool
  return DEFAULT_SCHOOL
}

export function initialTimeframes(context) {
  const chart = isChartInterval(context?.timeframe) ? context.timeframe : '15m'
  const analysis = isAnalysisTimeframe(chart)
    ? chart
    : isAnalysisTimeframe(context?.analysisTimeframe)
      ? context.analysisTimeframe
      : '1h'
  return { chart, analysis }
}

// The service's list keeps only the nine known names, in the service's order with its flags.
export function mergeSchoolList(list) {
  if (!Array.isArray(list) || list.length === 0) return null
  const seen = new Set()
  const out = []
  for (const entry of list) {
    const name = entry?.name
    if (!isSchool(name) || seen.has(name)) continue
    seen.add(name)
    out.push({ name, available: entry.available !== false })
  }
  return out.length ? out : null
}
