// Progress of analyses and questions: phase labels, steps, the paced label and the minimum display time.

const PHASES = new Map([
  ['preparing', ['准备解盘', 0]],
  ['fetching_klines', ['正在拉取 K 线', 0]],
  ['reading_report', ['正在读取报告', 0]],
  ['computing_structure', ['正在计算结构', 1]],
  ['checking_period', ['正在检查相邻周期', 1]],
  ['checking_report', ['正在核对盘面', 1]],
  ['waiting_model', ['等待 AI 处理', 1]],
  ['reviewing_ai', ['正在 AI 复核', 2]],
  ['validating_result', ['正在校验方案', 2]],
  ['preparing_result', ['正在整理结果', 3]],
  ['saving_result', ['正在保存结果', 3]],
  ['completed', ['解盘完成', 3]],
  ['checking_reply', ['正在准备回复', null]],
  ['answering_question', ['AI 正在解答', null]],
  ['preparing_answer', ['正在整理回复', null]],
  ['saving_answer', ['正在保存回复', null]],
])
const PERIOD_LABELS = { '15m': '15分钟', '1h': '1小时', '4h': '4小时', '1d': '日线' }

export const ANALYSIS_STEP_LABELS = Object.freeze(['正在读取行情', '正在分析结构', '正在核对结果', '正在整理报告'])

export function phaseLabel(event) {
  const phase = event?.phase
  if (phase === 'checking_period' && Object.hasOwn(PERIOD_LABELS, event?.timeframe)) {
    return `检查${PERIOD_LABELS[event.timeframe]}结构`
  }
  return PHASES.has(phase) ? PHASES.get(phase)[0] : '正在处理'
}

// The step of a phase, or null when it has none (unknown phases leave the step unchanged).
export function phaseStep(phase) {
  const step = PHASES.get(phase)?.[1]
  return Number.isInteger(step) ? step : null
}

// The step never goes down.
export function raiseStep(current, phase) {
  const step = phaseStep(phase)
  return step === null ? current : Math.max(current, step)
}

export function pacingMs(school) {
  return school === 'ICT/SMC' || school === '裸K' ? 1500 : 2000
}

export function minimumDisplayMs(school) {
  return school === 'ICT/SMC' || school === '裸K' ? 6000 : 8000
}

// The label shown on the main button: never ahead of the service, each step shown at least one pace.
export function progressLabel(entry, now) {
  const elapsed = Math.max(0, Math.floor((now - entry.startedAt) / pacingMs(entry.school)))
  return ANALYSIS_STEP_LABELS[Math.min(entry.step, elapsed, 3)]
}

export function elapsedSeconds(startedAt, now) {
  return Math.max(0, Math.floor((now - startedAt) / 1000))
}
