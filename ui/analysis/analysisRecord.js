// The analysis record the workspace hands to the chart and the plan cards: the answer of one analysis
// for the current view (after the wording rewrites), or null while none is on screen.
//
// The chart reads `packet.drawings` (structure overlays; labels still in the service's wording, to be
// passed through `rewriteOverlayLabels` of ./text/overlayLabels.js before drawing), `timeframe`, `school`
// and `joint`. The plan cards read `analysis.execution_plan`, `analysis.current_plan`, `analysis.plans`,
// `analysis.market_reading`, `analysis.trade_plan`, `referencePrice`, `selectedSide` and `busy`, and
// emit `reanalyze` / `select-side`, which the workspace answers.

/**
 * @typedef {Object} DrawingPoint
 * @property {number} time   bar open time, seconds (UTC; the chart shifts it for display)
 * @property {number} price
 * @property {string} [label]
 */

/**
 * @typedef {Object} DrawingPath
 * @property {DrawingPoint[]} points
 * @property {'confirmed'|'pending'|string} state   anything but "confirmed" is drawn dashed
 * @property {string} label
 * @property {number} [line_width]
 * @property {string} [role]             "视角结构" for the school's own structure, "价格预案" for plan items
 * @property {string} [source_timeframe] joint analyses: the interval the path was found on
 * @property {string} structure_id
 * @property {string} kind               e.g. "swing", "stroke", "wave", "harmonic", "trend"
 * @property {string} [type]
 * @property {string} [purpose]
 * @property {string} [title]
 * @property {string} [source_drawing_id]
 */

/**
 * @typedef {Object} DrawingRegion
 * @property {number} from_time
 * @property {number} to_time
 * @property {number} high
 * @property {number} low
 * @property {string} label
 * @property {string} state
 * @property {string} [role]
 * @property {string} structure_id
 * @property {string} kind   e.g. "order_block", "fvg", "range", "centre", "prz", "phase"
 * @property {string} [type]
 * @property {string} [purpose]
 * @property {string} [title]
 * @property {string} [source_drawing_id]
 */

/**
 * @typedef {Object} DrawingLevel
 * @property {number} price
 * @property {string} label
 * @property {string} state
 * @property {string} [role]
 * @property {string} structure_id
 * @property {string} kind   e.g. "support", "resistance", "liquidity", "equilibrium", "gann"
 * @property {string} [type]
 * @property {string} [purpose]
 * @property {string} [title]
 */

/**
 * @typedef {Object} DrawingMarker
 * @property {number} time
 * @property {number} price
 * @property {string} label
 * @property {string} [state]
 * @property {string} [role]
 * @property {string} structure_id
 * @property {string} kind   e.g. "bos", "choch", "event", "fractal"
 * @property {string} [type]
 * @property {string} [purpose]
 * @property {string} [title]
 */

/**
 * @typedef {Object} Drawings
 * @property {string} version          "vendim-reference-1" for the local service's rich drawings
 * @property {string} timeframe        the interval the drawings belong to
 * @property {string} analysis_scope   "multi_timeframe" for joint schools, else "single_timeframe"
 * @property {string} school
 * @property {number[]} focus_times
 * @property {DrawingPath[]} paths
 * @property {DrawingRegion[]} regions
 * @property {DrawingLevel[]} levels
 * @property {DrawingMarker[]} markers
 * @property {string} [caption]
 * @property {Object<string,string>} [structure_names]
 * @property {Drawings} [interpretation]
 */

/**
 * @typedef {Object} ExecutionScenario
 * @property {string} id
 * @property {'long'|'short'} side
 * @property {string} label
 * @property {boolean} preferred
 * @property {string} execution_type   "retest_close" | "advance_limit" | "breakout_close" | "current_market"
 * @property {number} entry
 * @property {number} stop
 * @property {{price:number, zone_low?:number, zone_high?:number, label:string, rr:number}[]} targets
 * @property {number} stop_distance
 * @property {number} stop_pct
 * @property {string} stop_basis
 * @property {string} confirmation
 * @property {string} cancellation
 */

/**
 * @typedef {Object} ExecutionPlan
 * @property {string} bias
 * @property {'wait'|'ready'} action
 * @property {string} action_label
 * @property {boolean} execution_blocked
 * @property {string} assessment
 * @property {string} [review_warning]
 * @property {string} analysis_scope
 * @property {number} schema_version
 * @property {'long'|'short'} preferred_side
 * @property {ExecutionScenario[]} scenarios
 * @property {string} confirmation
 * @property {string} cancellation
 * @property {string} expires_at       ISO date-time
 * @property {string} expiry_scope     "entry"
 * @property {{forming_bars:number}} input
 * @property {string} cost_assumption
 */

/**
 * @typedef {Object} SidePlan  (the per-side plans of `analysis.plans`)
 * @property {string} label
 * @property {'做多'|'做空'|'NO_TRADE'} direction
 * @property {'long'|'short'} side
 * @property {string[]} timeframes
 * @property {string} trigger
 * @property {string} invalidation
 * @property {number} entry
 * @property {number[]} entry_zone
 * @property {number} stop_loss
 * @property {number} tp1
 * @property {number} tp2
 * @property {number} rr
 * @property {number} rr1
 * @property {number} rr2
 * @property {string[]} reasons
 * @property {string} targets_basis
 * @property {string} valid_until
 * @property {string} execution_type
 * @property {string} [source_structure_id]
 */

/**
 * @typedef {Object} Analysis
 * @property {string} bias             "看多" | "看空" | other (neutral)
 * @property {number} confidence       0..100
 * @property {string} summary
 * @property {ExecutionPlan} [execution_plan]
 * @property {{long?:SidePlan, short?:SidePlan}} [plans]
 * @property {Object} [current_plan]
 * @property {Object} [market_reading]
 * @property {SidePlan} [trade_plan]
 * @property {{report:string, display_report?:string, issues:{side:string,message:string}[]}} [presentation]
 * @property {string[]} bull_factors
 * @property {string[]} bear_factors
 * @property {string} invalidation
 */

/**
 * @typedef {Object} Packet
 * @property {string} symbol
 * @property {string} school
 * @property {string} timeframe
 * @property {string} analysis_scope
 * @property {number} [reference_price]
 * @property {number} [execution_price]
 * @property {{reason:string, changed:boolean, requested:string, resolved:string}} [period_selection]
 * @property {string[]} data_warnings
 * @property {Drawings} drawings
 * @property {Object} [reference_original]
 */

/**
 * @typedef {Object} AnalysisRecord
 * @property {string} symbol
 * @property {string} school
 * @property {string} timeframe        the resolved analysis timeframe ("15m" | "1h" | "4h" | "1d")
 * @property {boolean} joint           joint-timeframe school
 * @property {string} viewKey
 * @property {Analysis} analysis       after the school vocabulary and plan wording rewrites
 * @property {Packet} packet           as the service sent it (after the general wording rewrite)
 * @property {string} history_id
 * @property {string} analyzed_at
 * @property {boolean} cached
 * @property {boolean} fromMemory      restored from the last-analysis memory ("上次分析")
 * @property {number|null} referencePrice   execution price, else reference price, else null
 * @property {'long'|'short'} selectedSide
 * @property {boolean} busy            an analysis of this view is running (re-analyse disabled)
 */

export const RECORD_FIELDS = Object.freeze([
  'symbol', 'school', 'timeframe', 'joint', 'viewKey', 'analysis', 'packet', 'history_id', 'analyzed_at',
  'cached', 'fromMemory', 'referencePrice', 'selectedSide', 'busy',
])

// Builds the record the chart and the plan cards receive.
export function analysisRecord(fields) {
  const record = {}
  for (const name of RECORD_FIELDS) record[name] = fields[name] ?? null
  record.joint = Boolean(fields.joint)
  record.cached = Boolean(fields.cached)
  record.fromMemory = Boolean(fields.fromMemory)
  record.busy = Boolean(fields.busy)
  record.selectedSide = fields.selectedSide === 'short' ? 'short' : 'long'
  return Object.freeze(record)
}
