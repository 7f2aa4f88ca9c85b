// The data-status block (`data_status`, contract version 1): its state, label and reason labels.
import { t } from '../i18n/index.js'
import { lookupTable, ownValue } from '../core/lookupTable.js'

const CONTRACT_VERSION = 1
const PASSED_THROUGH_STATES = new Set(['unavailable', 'unknown', 'stale'])

const STATE_LABELS = lookupTable({
  ready: '正常',
  partial: '部分可用',
  delayed: '数据延迟',
  stale: '数据已过期',
  unavailable: '暂不可用',
  unknown: '时间待确认',
})
const NOT_TRACKED_LABEL = '尚未追踪'

const PLAIN_STATUS_STATES = lookupTable({
  fresh: 'ready',
  partial: 'partial',
  unavailable: 'unavailable',
  not_tracked: 'unavailable',
})

const REASON_LABELS = lookupTable({
  budget_exhausted: '采集配额等待',
  budget_unavailable: '共享配额服务待恢复',
  source_unavailable: '上游来源暂不可用',
  source_partial: '部分样本有效',
  source_private: '来源未公开',
  observation_expired: '采集数据已过期',
  missing_observation_time: '尚无成功采集',
  future_observation_time: '采集时间异常',
  not_tracked: '尚未追踪',
})

function isFiniteNumber(value) {
  return typeof value === 'number' && Number.isFinite(value)
}

// State of a block, aged by `extraMs` milliseconds spent since the service measured it.
export function dataStatusState(block, extraMs = 0) {
  if (!block || typeof block !== 'object' || block.contract_version !== CONTRACT_VERSION) return 'unknown'
  if (PASSED_THROUGH_STATES.has(block.state)) return block.state
  // Only a finite number is an age: "", false or [] would otherwise convert to 0 and read fresh.
  if (!isFiniteNumber(block.age_seconds)) return 'unknown'
  const age = block.age_seconds + Math.max(0, Number(extraMs) || 0) / 1000
  if (!Number.isFinite(age)) return 'unknown'
  if (isFiniteNumber(block.max_age_seconds) && age > block.max_age_seconds) return 'stale'
  if (block.state === 'partial') return 'partial'
  if (isFiniteNumber(block.fresh_seconds) && age > block.fresh_seconds) return 'delayed'
  return 'ready'
}

function recordState(record, extraMs) {
  if (record?.data_status) return dataStatusState(record.data_status, extraMs)
  return ownValue(PLAIN_STATUS_STATES, record?.status) ?? 'unknown'
}

export function dataStateLabel(state, tracked) {
  if (state === 'unavailable' && tracked === 0) return t(NOT_TRACKED_LABEL)
  return t(ownValue(STATE_LABELS, state) ?? STATE_LABELS.unknown)
}

export function dataStatusLabel(record, extraMs = 0) {
  return dataStateLabel(recordState(record, extraMs), record?.tracked)
}

export function dataStatusReasons(block) {
  const codes = Array.isArray(block?.reason_codes) ? block.reason_codes : []
  return codes
    .filter((code) => Object.hasOwn(REASON_LABELS, code))
    .map((code) => t(REASON_LABELS[code]))
    .join(' · ')
}
