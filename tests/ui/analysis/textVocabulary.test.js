// School vocabulary rewrites, the disclaimer handling, report condensing and the Markdown renderer.
import { describe, expect, it } from 'vitest'
import { applyIctPlanWording, rewriteSchoolText, rewriteSchoolValue } from '../../../ui/analysis/text/schoolVocabulary.js'
import { condenseReport, stripDisclaimerSections, DISCLAIMER } from '../../../ui/analysis/text/reportText.js'
import { rewriteOverlayLabels } from '../../../ui/analysis/text/overlayLabels.js'
import { processAnalysis, renderReport, reportText } from '../../../ui/analysis/text/analysisText.js'
import { renderMarkdown } from '../../../ui/core/markdown.js'

const ctx = (school, pattern = '') => ({ school, pattern })

describe('rewriting one text', () => {
  it.each([
    ['ICT/SMC', 'BOS 已确认', false, '顺势破位（BOS） 已确认'],
    ['ICT/SMC', '顺势破位（BOS） 已确认', false, '顺势破位（BOS） 已确认'],
    ['ICT/SMC', 'choch 向上', false, '转向破位（choch） 向上'],
    ['ICT/SMC', 'FVG', true, '三K失衡'],
    ['ICT/SMC', '看涨 OB（Order Block）', true, '看涨订单块区域'],
    ['ICT/SMC', '看涨订单块', false, '看涨订单块区域'],
    ['ICT/SMC', 'BSL · open', true, '上侧流动性·未扫过'],
    ['ICT/SMC', 'EQ', false, '区间均衡位（EQ）'],
    ['ICT/SMC', 'ICT 市场结构', true, '价格结构'],
    ['ICT/SMC', '[4H] 看跌 FVG', true, '看跌三K失衡·4H'],
    ['ICT/SMC', 'BOSS 与 FVGs', false, 'BOSS 与 FVGs'],
    ['威科夫', 'AR · 待确认', true, '首次回升·待确认'],
    ['威科夫', 'Spring', true, '下探回收'],
    ['威科夫', 'Phase C', true, '边界试探'],
    ['威科夫', '当前处于 Phase C', false, '当前处于 边界试探（C阶段）'],
    ['威科夫', '恐慌抛售后出现自动反应，区间上沿', false, '抛压高潮后出现首次回升，区间上界'],
    ['威科夫', 'SOS: 放量', true, '强势上破'],
    ['裸K', 'HH 与 LL', true, '高点抬高 与 低点下移'],
    ['道氏', 'HL 之后的支撑区', false, '低点抬高（HL） 之后的支撑带'],
    ['裸K', '趋势保护位与顶分型', false, '趋势防线与顶部分型'],
    ['缠论', '中枢区间与底分型', false, '中枢重叠区与底部分型'],
    ['缠论', '中枢重叠区', false, '中枢重叠区'],
    ['缠论', '已确认笔', true, '确认笔序列'],
    ['缠论', '已确认笔', false, '已确认笔'],
    ['谐波形态', 'PRZ 与反转区', false, '反转观察区（PRZ） 与反转观察区'],
    ['谐波形态', 'D? 预测', true, 'D位候选'],
    ['谐波形态', '预计 D 与 C?预测', false, 'D位候选 与 C位候选'],
    ['波浪理论', 'Fib 0.618 浪型候选', true, '斐波比 0.618 候选浪序'],
    ['波浪理论', 'Fib 0.618', false, 'Fib 0.618'],
    ['江恩', '江恩 1x1', true, '1×1基准线'],
    ['江恩', '江恩 2x1', true, '2×1角度线'],
    ['江恩', '江恩方格 4/8', true, '周期方格 4/8'],
    ['江恩', '周期方格 · 90 Bar', true, '周期方格·90根'],
    ['江恩', '下一个时间窗口', false, '下一个时间观察窗'],
    ['形态学', '颈线与测距目标，阻力边界', false, '颈线参考与形态测距目标，压力边界'],
    ['形态学', '颈线参考', false, '颈线参考'],
    ['其他', 'BOS', false, 'BOS'],
  ])('%s %j (short %s) → %j', (school, text, short, expected) => {
    expect(rewriteSchoolText(text, ctx(school, 'accumulation'), short)).toBe(expected)
  })

  it('names AR by the pattern of the structure', () => {
    expect(rewriteSchoolText('AR', ctx('威科夫', 'distribution'), true)).toBe('首次回落')
    expect(rewriteSchoolText('AR', ctx('威科夫', ''), true)).toBe('首次反应')
  })

  it('leaves non-text values alone', () => {
    expect(rewriteSchoolText(42, ctx('ICT/SMC'))).toBe(42)
    expect(rewriteSchoolText(null, ctx('ICT/SMC'))).toBe(null)
  })
})

describe('rewriting a whole answer', () => {
  it('rewrites strings under text keys only and skips the skipped subtrees', () => {
    const value = {
      summary: 'BOS 向上',
      bias: 'BOS',
      bull_factors: ['FVG 未回补'],
      plans: { long: { reasons: ['BOS'], label: 'OB' } },
      result: { summary: 'BOS' },
      messages: [{ text: 'BOS' }],
    }
    const out = rewriteSchoolValue(value, ctx('ICT/SMC'))
    expect(out.summary).toBe('顺势破位（BOS） 向上')
    expect(out.bias).toBe('BOS')
    expect(out.bull_factors).toEqual(['三K失衡（FVG） 未回补'])
    expect(out.plans.long.reasons).toEqual(['顺势破位（BOS）'])
    expect(out.result).toBe(value.result)
    expect(out.messages).toBe(value.messages)
    expect(value.summary).toBe('BOS 向上')
  })

  it('applies the plan wording for ICT/SMC only, in every string', () => {
    const value = { label: '回踩挂多', nested: { x: ['反弹挂空', '提前挂单参考'] } }
    expect(applyIctPlanWording(value, 'ICT/SMC')).toEqual({ label: '回踩做多', nested: { x: ['反弹做空', '计划入场参考'] } })
    expect(applyIctPlanWording(value, '缠论')).toBe(value)
  })

  it('processes an answer with the packet school and the view school for the plan wording', () => {
    const out = processAnalysis({ execution_plan: { scenarios: [{ label: '回踩挂多', confirmation: 'BOS 确认' }] } }, { school: 'ICT/SMC' }, 'ICT/SMC')
    expect(out.execution_plan.scenarios[0]).toEqual({ label: '回踩做多', confirmation: '顺势破位（BOS） 确认' })
  })
})

describe('overlay labels', () => {
  const packet = {
    school: '威科夫',
    reference_original: {
      result: {
        theoryResult: { structures: { candidates: [{ id: 'c1', pattern: 'distribution', events: [{ id: 'ev9' }] }], primaryCandidate: { id: 'c0', pattern: 'accumulation' } } },
        analysisPlan: { drawingPatch: { operations: [{ op: 'upsert', drawing: { id: 'd-override', text: 'SOS' } }] } },
      },
    },
  }

  it('uses the candidate of the drawing, label overrides and the pending mark', () => {
    const drawings = {
      school: '威科夫',
      markers: [
        { label: 'AR', state: 'confirmed', source_drawing_id: 'x-ev9' },
        { label: 'AR', state: 'confirmed' },
        { label: 'Spring', state: 'pending' },
        { label: 'Spring · 待确认', state: 'pending' },
        { label: 'old', state: 'confirmed', source_drawing_id: 'd-override' },
      ],
      regions: [{ label: 'Phase B', state: 'pending' }],
      caption: '当前处于 Phase B',
    }
    const out = rewriteOverlayLabels(drawings, packet)
    expect(out.markers.map((m) => m.label)).toEqual(['首次回落', '首次回升', '下探回收·待确认', '下探回收·待确认', '强势上破'])
    expect(out.regions[0].label).toBe('区间构筑·待确认')
    expect(out.caption).toBe('当前处于 区间构筑（B阶段）')
  })

  it('rewrites the point labels of paths in short form', () => {
    const out = rewriteOverlayLabels({ school: '裸K', paths: [{ label: '摆动结构', points: [{ label: 'HH' }, { label: 'LL' }] }] }, { school: '裸K' })
    expect(out.paths[0].points.map((p) => p.label)).toEqual(['高点抬高', '低点下移'])
  })
})

describe('disclaimer sections', () => {
  it('drops a risk section with its subsections and keeps what follows', () => {
    const report = '## 结构\n内容\n## 风险提示\n风险\n### 细节\n更多\n## 结论\n最终\n'
    expect(stripDisclaimerSections(report)).toBe(`## 结构\n内容\n## 结论\n最终\n\n${DISCLAIMER}`)
  })

  it('does not start skipping inside a fenced code block', () => {
    const report = '```\n## 免责声明\n```\n正文'
    expect(stripDisclaimerSections(report)).toBe(`\`\`\`\n## 免责声明\n\`\`\`\n正文\n\n${DISCLAIMER}`)
  })

  it('drops the standard lines and never doubles the disclaimer', () => {
    const report = `本报告区分结构识别与涨跌预测，请注意。\r\n正文\r${DISCLAIMER}`
    expect(stripDisclaimerSections(report)).toBe(`正文\n\n${DISCLAIMER}`)
  })

  it('an empty report gives an empty text; a condensed-away report shows the disclaimer alone', () => {
    expect(stripDisclaimerSections('')).toBe('')
    expect(reportText('## 条件交易计划\n- 入场参考 1\n', { school: 'ICT/SMC' })).toBe(DISCLAIMER)
  })
})

describe('condensing reports of the joint-timeframe schools', () => {
  const ict = [
    '## 市场结构',
    '- 4小时 **BOS** 向上。',
    '- 入场参考 100',
    '- 可复算证据：略',
    '### 关键区域',
    '- 看涨订单块OB：90 – 95',
    '- 价格对应的决策区 90',
    '## 条件交易计划',
    '- 止损 80',
    '- 计划已到期，需要新快照',
    '## 风险提示',
    '- 仅供参考',
  ].join('\n')

  it('ICT/SMC keeps the reading, drops engine and trade lines, keeps expiry lines of the plan', () => {
    expect(condenseReport(ict, 'ICT/SMC')).toBe(
      ['### ICT/SMC · 盘面解读', '', '4小时 BOS 向上。', '', '#### 关键区域', '', '看涨订单块（推动价格离开的区域）：90 – 95', '', '计划已到期，需要新快照'].join('\n'),
    )
  })

  it('裸K takes the status lines of the plan sections', () => {
    const report = '## 当前结构\n- HH 之后回踩\n## 条件交易计划\n- 多头方案：跟随\n- 数据不足，暂不执行\n'
    expect(condenseReport(report, '裸K')).toBe('### 裸K · 盘面结论\n\nHH 之后回踩\n\n数据不足，暂不执行')
  })

  it('道氏 builds a short conclusion from the current section and its reasons', () => {
    const report = '## 当前盘面\n- 主要趋势上升。次级回落。\n- 日线结构完整。\n## 本视角为什么选这里\n- 前高是确认边界。\n- 价格对应的决策区 1\n- 第二个理由。\n- 第三个理由。\n'
    expect(condenseReport(report, '道氏')).toBe(
      '### 道氏 · 盘面结论\n\n区分主要趋势和短线反弹回落，观察趋势是否延续。\n\n主要趋势上升；日线结构完整。\n\n前高是确认边界。\n\n第二个理由。',
    )
  })

  it('new-format reports are returned whole; other schools are not condensed', () => {
    const report = '## 盘面总览\n- 入场参考 1\n## 多周期怎么配合\n- 2\n'
    expect(condenseReport(report, 'ICT/SMC')).toBe(report.trim())
    expect(condenseReport('## 笔\n- 入场参考 1', '缠论')).toBe('## 笔\n- 入场参考 1')
  })
})

describe('Markdown rendering', () => {
  // The sanitiser runs against the XSS corpus in Chromium (tests/e2e/xss-corpus.spec.mjs): the DOM here
  // is not a browser's, so only the Markdown side is checked.
  it('renders Chinese bold that touches the next word, and line breaks', () => {
    expect(renderMarkdown('**强势**突破')).toMatch(/(<|&#60;)strong(>|&#62;)强势/)
    expect(renderMarkdown('一\n二')).toMatch(/(<|&#60;)br(>|&#62;)/)
  })

  it('renders a report with the school rewrite and the disclaimer', () => {
    const html = renderReport('## 结构\n- BOS 向上\n## 风险提示\n- x', { school: '缠论' })
    expect(html).toContain('BOS 向上')
    expect(html).toContain(DISCLAIMER)
    expect(html).not.toContain('风险提示')
  })
})
