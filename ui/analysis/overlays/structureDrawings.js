// Which structure of an analysis is drawn: the packet's drawings without plan items (those are the
// plan cards'), the times to focus on, and whether they belong to the chart timeframe.
import { intervalSeconds } from '../../market-data/candles.js'
import { isJointSchool, isPlanItem, isPricePlanItem } from './planItems.js'

export const LISTS = Object.freeze(['paths', 'regions', 'levels', 'markers'])
// i18n-ignore: a role value of the service
export const VIEWPOINT_ROLE = '视角结构'
export const MULTI_TIMEFRAME = 'multi_timeframe'

const isObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value)
const list = (value) => (Array.isArray(value) ? value : [])

export function focusTimesOf(drawings) {
  const times = []
  for (const path of list(drawings.paths)) for (const point of list(path?.points)) times.push(Number(point?.time))
  for (const region of list(drawings.regions)) times.push(Number(region?.from_time), Number(region?.to_time))
  for (const marker of list(drawings.markers)) times.push(Number(marker?.time))
  return [...new Set(times.filter(Number.isFinite))].sort((a, b) => a - b)
}

function withoutItems(drawings, drop) {
  const copy = { ...drawings }
  for (const name of LISTS) copy[name] = list(drawings[name]).filter((item) => !drop(item))
  copy.focus_times = focusTimesOf(copy)
  return copy
}

// The drawings with every label (and path point label) passed through `translate`.
export function translatedLabels(drawings, translate) {
  const label = (item) => (item && typeof item.label === 'string' ? { ...item, label: translate(item.label) } : item)
  const copy = { ...drawings }
  for (const name of LISTS) {
    copy[name] = list(drawings[name]).map((item) => {
      const next = label(item)
      if (name === 'paths' && Array.isArray(next?.points)) next.points = next.points.map(label)
      return next
    })
  }
  return copy
}

// The drawings of an analysis record ready for the chart, or null when it has none.
// `rewrite(drawings, packet)` rewrites labels, captions and structure names in the school's vocabulary.
export function chooseDrawings(record, rewrite = null) {
  const packet = record?.packet
  let drawings = packet?.drawings
  if (!isObject(drawings)) return null
  const school = packet.school ?? record.school ?? ''
  const joint = isJointSchool(school)
  let chosen
  if (joint) {
    while (isObject(drawings.interpretation)) drawings = drawings.interpretation
    chosen = withoutItems(drawings, isPlanItem)
  } else if (isObject(drawings.interpretation)) {
    chosen = { ...drawings.interpretation }
  } else {
    chosen = withoutItems(drawings, isPricePlanItem)
  }
  const scope = chosen.analysis_scope ?? packet.drawings.analysis_scope
  const multiTimeframe = joint && scope === MULTI_TIMEFRAME
  return { drawings: rewrite ? rewrite(chosen, packet) : chosen, school, joint, multiTimeframe }
}

// The drawings as drawn on a chart timeframe, or null when they do not belong to it. Joint
// multi-timeframe drawings serve every timeframe but keep only paths no finer than the chart's.
export function drawingsForTimeframe(chosen, interval) {
  if (!chosen) return null
  const { drawings, multiTimeframe } = chosen
  if (!multiTimeframe) return drawings.timeframe === interval ? drawings : null
  const chartSeconds = intervalSeconds[interval] ?? 3600
  const paths = list(drawings.paths).filter((path) => {
    if (path?.role === VIEWPOINT_ROLE || !path?.source_timeframe) return true
    const source = intervalSeconds[path.source_timeframe]
    return source !== undefined && source >= chartSeconds
  })
  return { ...drawings, timeframe: interval, paths }
}

export function hasDrawingsFor(chosen, interval) {
  const drawings = drawingsForTimeframe(chosen, interval)
  return Boolean(drawings) && LISTS.some((name) => list(drawings[name]).length > 0)
}
