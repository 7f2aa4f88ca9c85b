/*
 * Turns candles into a rule-based chart analysis. readStructure condenses the chosen timeframe and
 * a higher one into Structures. Prices fits every price to the structure's range and the tick
 * size. readingOf scores bias and confidence. A school-specific function adds drawings and a
 * Chinese markdown report, and sidePlan derives long and short plans. buildAnalysis assembles
 * these into the analysis and packet JSON, and followUpAnswer later answers questions from that
 * saved JSON by keyword.
 */
#include "analysis_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "market_structure.h"
#include "price_path.h"

namespace devservice::analysis {
namespace {

using json = nlohmann::json;

// These three schools, matched exactly, are treated as multi-timeframe: the higher structure feeds
// the reading and the factors, and the scope fields say "multi_timeframe".
bool isJoint(const std::string& school) { return school == "ICT/SMC" || school == "裸K" || school == "道氏"; }

// A timeframe not listed is returned unchanged as its own label.
std::string longLabel(const std::string& tf) {
  if (tf == "15m") return "15分钟";
  if (tf == "1h") return "1小时";
  if (tf == "4h") return "4小时";
  if (tf == "1d") return "日线";
  if (tf == "1w") return "周线";
  return tf;
}

// Falls back to one hour (3600 s) when intervalIndex does not know the timeframe.
int64_t intervalSecondsOf(const std::string& tf) {
  if (auto index = intervalIndex(tf)) return kIntervals[*index].seconds;
  return 3600;
}

// Formats prices with the symbol's tick size; every price the answer names goes through it, so the text
// and the drawings agree to the tick.
class Prices {
 public:
  // A tick of zero or less becomes 0.01. The tick is multiplied by 10 until it reaches about 1,
  // and each multiplication adds a decimal place: 0.01 gives 2 decimals, 0.5 gives 1 and 5 gives
  // 0. The count is capped at 10, and the 0.999999 bound absorbs floating error from the repeated
  // multiplication.
  Prices(const Structure& s, double tickSize) : s_(s), tick_(tickSize > 0 ? tickSize : 0.01) {
    for (double step = tick_; step < 0.999999 && decimals_ < 10; step *= 10) ++decimals_;
  }
  // Passes the price through clampToRange with the structure, then quantizes it to the tick.
  double operator()(double price) const { return quantizePrice(clampToRange(s_, price), tick_); }
  std::string text(double price) const {
    char buf[48];
    // Formats the clamped, quantized price rather than the raw one, so the text matches the
    // numbers placed in the JSON.
    std::snprintf(buf, sizeof buf, "%.*f", decimals_, (*this)(price));
    return buf;
  }

 private:
  const Structure& s_;
  double tick_;
  int decimals_ = 0;
};

std::string barTime(int64_t t) {
  // Adds 8 hours and formats the result as UTC, giving a UTC+8 "MM-DD HH:MM" label. For example,
  // t=0 gives "01-01 08:00".
  const time_t shifted = static_cast<time_t>(t + 8 * 3600);
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
  return buf;
}

// The label key is left out when the label is empty.
json point(int64_t time, double price, const std::string& label = "") {
  json p = {{"time", time}, {"price", price}};
  if (!label.empty()) p["label"] = label;
  return p;
}

json item(const std::string& id, const std::string& kind, const std::string& label, bool confirmed = true,
          const std::string& role = "视角结构") {
  return {{"structure_id", id}, {"kind", kind}, {"label", label}, {"state", confirmed ? "confirmed" : "pending"},
          {"role", role}};
}

// ----- reading shared by every school -----

struct Reading {
  std::string bias;  // "看多", "看空", "震荡"
  int confidence = 50;
  int side = 0;  // +1 long preferred, -1 short preferred
};

// score = 2×trend, plus the higher trend when one is passed, plus 1 when the close is above the
// range midpoint or minus 1 otherwise. For example, trend 1, higher 1 and a close above the
// midpoint give 4: bias 看多, and with 7 swings the confidence is 48+32+2 = 82, clamped to 35–92.
Reading readingOf(const Structure& s, const Structure* higher) {
  int score = s.trend * 2;
  if (higher) score += higher->trend;
  const double mid = (s.rangeHigh + s.rangeLow) / 2;
  score += s.lastClose > mid ? 1 : -1;
  Reading r;
  // side is never zero, and a score of 0 (possible only with a higher structure) counts as short.
  r.side = score > 0 ? 1 : -1;
  // Only |score| ≥ 2 picks a direction. A score of ±1 reads as 震荡 even though side still leans one
  // way.
  r.bias = score >= 2 ? "看多" : (score <= -2 ? "看空" : "震荡");
  r.confidence = std::clamp(48 + std::abs(score) * 8 + static_cast<int>(s.swings.size() % 5), 35, 92);
  return r;
}

struct Plan {
  bool tradable = false;
  double entry = 0, stop = 0, tp1 = 0, tp2 = 0;
  std::string executionType;
};

// atr is floored at 0.01% of the close. Long example: support 100, resistance 110, atr 2, close
// 105 gives entry min(105, 100.6) = 100.6, stop 98.8, tp1 110, and tp2 is the larger of resistance
// and range high. All values are rounded by px before the tradable order check.
Plan sidePlan(const Structure& s, const Prices& px, bool longSide) {
  Plan p;
  const double atr = std::max(s.averageRange, s.lastClose * 1e-4);
  if (longSide) {
    p.entry = px(std::min(s.lastClose, s.support + atr * 0.3));
    p.stop = px(s.support - atr * 0.6);
    p.tp1 = px(s.resistance);
    p.tp2 = px(std::max(s.resistance, s.rangeHigh));
    // advance_limit means the entry waits below the current close. When the close itself is the
    // entry, the type is retest_close. The short side mirrors this above the close.
    p.executionType = p.entry < s.lastClose ? "advance_limit" : "retest_close";
    p.tradable = p.stop < p.entry && p.entry < p.tp1;
  } else {
    p.entry = px(std::max(s.lastClose, s.resistance - atr * 0.3));
    p.stop = px(s.resistance + atr * 0.6);
    p.tp1 = px(s.support);
    p.tp2 = px(std::min(s.support, s.rangeLow));
    p.executionType = p.entry > s.lastClose ? "advance_limit" : "retest_close";
    p.tradable = p.stop > p.entry && p.entry > p.tp1;
  }
  // A tp2 equal to tp1 is zeroed. Later code treats tp2 > 0 as having a second target.
  if (p.tp2 == p.tp1) p.tp2 = 0;
  return p;
}

// Rounds to two decimals and returns 0 for zero risk. For example, reward 9.4 over risk 1.8 is
// 5.222, which gives 5.22.
double ratio(double reward, double risk) { return risk > 0 ? std::round(reward / risk * 100) / 100 : 0; }

json sidePlanJson(const Plan& p, bool longSide, const std::string& tf, const Prices& px) {
  const std::string dir = longSide ? "做多" : "做空";
  // An untradable plan still yields a card, marked NO_TRADE with a reason and no prices.
  if (!p.tradable)
    return {{"label", longSide ? "多头方案" : "空头方案"}, {"direction", "NO_TRADE"}, {"side", longSide ? "long" : "short"},
            {"timeframes", json::array({tf})}, {"reasons", json::array({"结构空间不足，暂不设计划"})}};
  const double risk = std::fabs(p.entry - p.stop);
  json plan = {{"label", longSide ? "多头方案" : "空头方案"},
               {"direction", dir},
               {"side", longSide ? "long" : "short"},
               {"timeframes", json::array({tf})},
               {"trigger", (longSide ? "回踩 " : "反弹 ") + px.text(p.entry) + " 附近出现确认K线"},
               {"invalidation", "收盘" + std::string(longSide ? "跌破 " : "升破 ") + px.text(p.stop)},
               {"entry", p.entry},
               {"stop_loss", p.stop},
               {"tp1", p.tp1},
               {"rr1", ratio(std::fabs(p.tp1 - p.entry), risk)},
               {"rr", ratio(std::fabs(p.tp1 - p.entry), risk)},
               {"reasons", json::array({longSide ? "入场靠近结构支撑" : "入场靠近结构压力", "止损放在结构失效位之外"})},
               {"targets_basis", "前方摆动点与区间边界"},
               {"execution_type", p.executionType},
               {"source_structure_id", longSide ? "support" : "resistance"}};
  // tp2 and rr2 appear only when a distinct second target exists.
  if (p.tp2 > 0) {
    plan["tp2"] = p.tp2;
    plan["rr2"] = ratio(std::fabs(p.tp2 - p.entry), risk);
  }
  return plan;
}

json scenarioJson(const Plan& p, bool longSide, bool preferred, const Prices& px) {
  const double risk = std::fabs(p.entry - p.stop);
  json targets = json::array();
  targets.push_back({{"price", p.tp1}, {"label", "第一目标"}, {"rr", ratio(std::fabs(p.tp1 - p.entry), risk)}});
  if (p.tp2 > 0) targets.push_back({{"price", p.tp2}, {"label", "第二目标"}, {"rr", ratio(std::fabs(p.tp2 - p.entry), risk)}});
  return {{"id", longSide ? "long-main" : "short-main"},
          {"side", longSide ? "long" : "short"},
          {"label", longSide ? "回踩挂多" : "反弹挂空"},
          {"preferred", preferred},
          {"execution_type", p.executionType},
          {"entry", p.entry},
          {"stop", p.stop},
          {"targets", targets},
          {"stop_distance", px(risk + px(0)) - px(0)},
          {"stop_pct", p.entry > 0 ? std::round(risk / p.entry * 10000) / 100 : 0},
          {"stop_basis", longSide ? "结构低点下方" : "结构高点上方"},
          {"confirmation", longSide ? "回踩不破并收出阳线" : "反弹受阻并收出阴线"},
          {"cancellation", "收盘" + std::string(longSide ? "跌破 " : "升破 ") + px.text(p.stop)}};
}

// Plain UTC, unlike barTime's UTC+8 labels.
std::string isoFromSeconds(int64_t t) {
  const time_t secs = static_cast<time_t>(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// ----- drawings and report per school -----

struct SchoolOutput {
  json paths = json::array();
  json regions = json::array();
  json levels = json::array();
  json markers = json::array();
  std::string report;
  std::string caption;
};

json swingPath(const std::vector<Swing>& swings, size_t keep, const std::string& id, const std::string& label,
               bool withCodes) {
  json path = item(id, "swing", label);
  path["points"] = json::array();
  // Keeps the last keep swings, or all of them when there are fewer.
  const size_t from = swings.size() > keep ? swings.size() - keep : 0;
  for (size_t i = from; i < swings.size(); ++i)
    path["points"].push_back(point(swings[i].time, swings[i].price, withCodes ? swings[i].code : ""));
  return path;
}

void addLevel(SchoolOutput& o, const std::string& id, const std::string& kind, const std::string& label, double price,
              bool confirmed = true) {
  json level = item(id, kind, label, confirmed);
  level["price"] = price;
  o.levels.push_back(level);
}

void addRegion(SchoolOutput& o, const std::string& id, const std::string& kind, const std::string& label, int64_t from,
               int64_t to, double high, double low, bool confirmed = true) {
  json region = item(id, kind, label, confirmed);
  region.update({{"from_time", from}, {"to_time", to}, {"high", high}, {"low", low}});
  o.regions.push_back(region);
}

void addMarker(SchoolOutput& o, const std::string& id, const std::string& kind, const std::string& label, int64_t time,
               double price, bool confirmed = true) {
  json marker = item(id, kind, label, confirmed);
  marker.update({{"time", time}, {"price", price}});
  o.markers.push_back(marker);
}

std::string trendWords(int trend) { return trend > 0 ? "上升" : (trend < 0 ? "下降" : "横向整理"); }

const char* kRiskSection =
    "\n\n## 风险提示\n\n- 本报告区分结构识别与涨跌预测，结构会随新K线变化。\n- 仅供参考，不构成投资建议。\n";

// Draws the last 8 own swings and the last 5 higher swings, up to 2 order blocks (confirmed), up
// to 2 FVGs (pending) and up to 3 BOS/CHOCH markers. It adds pending BSL and SSL lines at the
// range edges and an EQ line at their midpoint, then writes the matching report.
SchoolOutput ictSmc(const Structure& s, const Structure& h, const std::string& tf, const std::string& htf,
                    const Prices& px) {
  SchoolOutput o;
  o.paths.push_back(swingPath(s.swings, 8, "ict-swings", "ICT 市场结构", false));
  json higherPath = swingPath(h.swings, 5, "ict-higher", longLabel(htf) + "结构", false);
  higherPath["source_timeframe"] = htf;
  higherPath["role"] = "参考结构";
  o.paths.push_back(higherPath);
  const auto blocks = orderBlocks(s, 2);
  const auto gaps = fairValueGaps(s, 2);
  const auto breaks = structureBreaks(s, 3);
  int n = 0;
  for (const Zone& z : blocks)
    addRegion(o, "ob-" + std::to_string(n++), "order_block", std::string(z.bullish ? "看涨 " : "看跌 ") + "OB（Order Block）",
              z.fromTime, z.toTime, px(z.high), px(z.low));
  n = 0;
  for (const Zone& z : gaps)
    addRegion(o, "fvg-" + std::to_string(n++), "fvg", std::string(z.bullish ? "看涨 " : "看跌 ") + "FVG", z.fromTime,
              z.toTime, px(z.high), px(z.low), false);
  n = 0;
  for (const BreakEvent& e : breaks)
    addMarker(o, "brk-" + std::to_string(n++), e.changeOfCharacter ? "choch" : "bos", e.changeOfCharacter ? "CHOCH" : "BOS",
              e.time, px(e.price));
  const double eq = (s.rangeHigh + s.rangeLow) / 2;
  addLevel(o, "bsl", "liquidity", "BSL · open", px(s.rangeHigh), false);
  addLevel(o, "ssl", "liquidity", "SSL · open", px(s.rangeLow), false);
  addLevel(o, "eq", "equilibrium", "EQ", px(eq));

  std::string r = "## 市场结构\n\n";
  r += "- " + longLabel(tf) + "摆动结构呈" + trendWords(s.trend) + "，" + longLabel(htf) + "为" + trendWords(h.trend) + "。\n";
  if (!breaks.empty()) {
    // Only the most recent break is described in the text, although up to three are drawn.
    const BreakEvent& e = breaks.back();
    r += std::string("- 最近一次") + (e.changeOfCharacter ? "CHOCH" : "BOS") + (e.bullish ? "向上" : "向下") + "，突破位 " +
         px.text(e.price) + "（" + barTime(e.time) + "）。\n";
  }
  r += "\n## 关键区域\n\n";
  for (const Zone& z : blocks)
    r += std::string("- ") + (z.bullish ? "看涨" : "看跌") + "订单块（OB）：" + px.text(z.low) + " – " + px.text(z.high) + "\n";
  for (const Zone& z : gaps)
    r += std::string("- ") + (z.bullish ? "看涨" : "看跌") + " FVG 未回补：" + px.text(z.low) + " – " + px.text(z.high) + "\n";
  r += "- BSL " + px.text(s.rangeHigh) + " 与 SSL " + px.text(s.rangeLow) + " 之间的 EQ 为 " + px.text(eq) + "。\n";
  r += std::string("- 价格当前位于均衡位") + (s.lastClose > eq ? "上方的溢价区" : "下方的折价区") + "。\n";
  // This plan text comes from support and averageRange directly and is computed independently of
  // sidePlan.
  r += "\n## 条件交易计划\n\n- 入场参考 " + px.text(s.support) + " 附近的需求区。\n- 止损 放在 " +
       px.text(s.support - s.averageRange * 0.6) + " 下方。\n";
  r += kRiskSection;
  o.report = r;
  o.caption = "ICT 市场结构与流动性";
  return o;
}

SchoolOutput nakedK(const Structure& s, const std::string& tf, const Prices& px) {
  SchoolOutput o;
  o.paths.push_back(swingPath(s.swings, 8, "pa-swings", "摆动结构", true));
  // The zones span from the first candle to the last bar, ±0.4 average range around support and
  // resistance. candles.front() needs at least one candle.
  const double band = s.averageRange * 0.4;
  addRegion(o, "pa-support", "support", "支撑区", s.candles.front().time, s.lastTime, px(s.support + band), px(s.support - band));
  addRegion(o, "pa-resistance", "resistance", "阻力区", s.candles.front().time, s.lastTime, px(s.resistance + band),
            px(s.resistance - band));
  // The guard line sits at support while the trend is zero or up, and at resistance when it is
  // down.
  addLevel(o, "pa-guard", "support", "趋势保护位", px(s.trend >= 0 ? s.support : s.resistance));
  std::string codes;
  // Lists the coded swings among the last four, joined with 、, with each price formatted to the
  // tick.
  for (size_t i = s.swings.size() > 4 ? s.swings.size() - 4 : 0; i < s.swings.size(); ++i)
    if (!s.swings[i].code.empty()) codes += (codes.empty() ? "" : "、") + s.swings[i].code + " " + px.text(s.swings[i].price);
  std::string r = "## 当前结构\n\n- " + longLabel(tf) + "摆动点依次为 " + codes + "，结构" + trendWords(s.trend) + "。\n";
  r += "- 支撑区 " + px.text(s.support - band) + " – " + px.text(s.support + band) + "，阻力区 " + px.text(s.resistance - band) +
       " – " + px.text(s.resistance + band) + "。\n";
  r += "\n## 综合判断\n\n- 趋势保护位 " + px.text(s.trend >= 0 ? s.support : s.resistance) + "，收盘失守前维持原判断。\n";
  r += "\n## 条件交易计划\n\n- 多头方案：回踩支撑区出现底分型后跟随。\n- 空头方案：反弹阻力区出现顶分型后跟随。\n";
  r += kRiskSection;
  o.report = r;
  o.caption = "裸K摆动结构";
  return o;
}

SchoolOutput dow(const Structure& s, const Structure& h, const std::string& tf, const std::string& htf, const Prices& px) {
  SchoolOutput o;
  // The higher timeframe's swings form the primary trend, and this timeframe's swings form the
  // secondary one.
  json primary = swingPath(h.swings, 6, "dow-primary", "主要趋势", true);
  primary["source_timeframe"] = htf;
  o.paths.push_back(primary);
  o.paths.push_back(swingPath(s.swings, 8, "dow-secondary", "次级走势", true));
  addLevel(o, "dow-high", "resistance", "前高", px(s.resistance));
  addLevel(o, "dow-low", "support", "前低", px(s.support));
  std::string r = "## 当前盘面\n\n";
  r += "- " + longLabel(htf) + "主要趋势" + trendWords(h.trend) + "。" + longLabel(tf) + "次级走势" + trendWords(s.trend) + "。\n";
  r += "\n## 本视角为什么选这里\n\n- 前高 " + px.text(s.resistance) + " 与前低 " + px.text(s.support) + " 是趋势确认的两条边界。\n";
  r += "- 收盘突破前高确认 HH，跌破前低则出现 LL。\n";
  r += "\n## 条件交易计划\n\n- 上破 " + px.text(s.resistance) + " 后顺势跟随。\n";
  r += kRiskSection;
  o.report = r;
  o.caption = "道氏三层趋势";
  return o;
}

SchoolOutput chan(const Structure& s, const std::string& tf, const Prices& px) {
  SchoolOutput o;
  // With up to 9 strokes the path starts at the first stroke's origin and then adds each stroke's
  // end, so n strokes give n+1 points.
  const auto strokes = chanStrokes(s, 9);
  const auto centres = chanCentres(strokes);
  json path = item("chan-strokes", "stroke", "已确认笔");
  path["points"] = json::array();
  for (size_t i = 0; i < strokes.size(); ++i) {
    if (i == 0) path["points"].push_back(point(strokes[i].from.time, px(strokes[i].from.price), strokes[i].from.high ? "顶分型" : "底分型"));
    path["points"].push_back(point(strokes[i].to.time, px(strokes[i].to.price), strokes[i].to.high ? "顶分型" : "底分型"));
  }
  o.paths.push_back(path);
  int n = 0;
  for (const Centre& c : centres)
    addRegion(o, "chan-centre-" + std::to_string(n++), "centre", "中枢", c.fromTime, c.toTime, px(c.high), px(c.low));
  std::string r = "## 笔与分型\n\n";
  r += "- " + longLabel(tf) + "共识别 " + std::to_string(strokes.size()) + " 笔";
  if (!strokes.empty()) {
    const Stroke& last = strokes.back();
    r += std::string("，最后一笔") + (last.to.high ? "向上" : "向下") + "，自 " + px.text(last.from.price) + " 至 " +
         px.text(last.to.price) + "，终点为" + (last.to.high ? "顶分型" : "底分型");
  }
  r += "。\n\n## 中枢\n\n";
  if (centres.empty()) {
    r += "- 最近的笔尚未形成重叠，暂无中枢。\n";
  } else {
    const Centre& c = centres.back();
    r += "- 最近中枢区间 " + px.text(c.low) + " – " + px.text(c.high) + "。\n";
    // The close is compared with the latest centre: above its high, below its low, or inside.
    r += std::string("- 价格当前") + (s.lastClose > c.high ? "位于中枢上方，关注回抽不进中枢的三买。"
                                         : s.lastClose < c.low ? "位于中枢下方，关注反抽不进中枢的三卖。"
                                                               : "在中枢内部震荡，等待离开中枢的一笔。") +
         "\n";
  }
  r += kRiskSection;
  o.report = r;
  o.caption = "缠论笔与中枢";
  return o;
}

SchoolOutput wyckoff(const Structure& s, const Prices& px) {
  SchoolOutput o;
  const WyckoffReading w = wyckoffReading(s);
  const std::string phase = std::string("Phase ") + w.phase;
  // The range counts as confirmed only from phase D onward, by character comparison ('D', 'E', …).
  addRegion(o, "wy-range", "range", phase, w.fromTime, w.toTime, px(w.rangeHigh), px(w.rangeLow), w.phase >= 'D');
  addLevel(o, "wy-top", "resistance", "区间上沿", px(w.rangeHigh));
  addLevel(o, "wy-bottom", "support", "区间下沿", px(w.rangeLow));
  int n = 0;
  std::string events;
  for (const WyckoffEvent& e : w.events) {
    addMarker(o, "wy-event-" + std::to_string(n++), "event", e.code, e.time, px(e.price), e.confirmed);
    // Each event is both drawn as a marker and listed in the report with its price.
    events += (events.empty() ? "" : "，") + e.code + " " + px.text(e.price);
  }
  std::string r = std::string("## 结构判断\n\n- 当前更接近") + (w.accumulation ? "吸筹" : "派发") + "结构，处于 " + phase + "。\n";
  r += "- 事件序列：" + events + "。\n";
  r += "- 区间上沿 " + px.text(w.rangeHigh) + "，区间下沿 " + px.text(w.rangeLow) + "。\n";
  r += std::string("\n## 后续观察\n\n- ") +
       (w.accumulation ? "若出现 Spring 后放量站上区间上沿，视为 SOS。" : "若出现 UTAD 后放量跌破区间下沿，视为 SOW。") + "\n";
  r += kRiskSection;
  o.report = r;
  o.caption = std::string("威科夫") + (w.accumulation ? "吸筹" : "派发") + "区间";
  return o;
}

SchoolOutput harmonic(const Structure& s, const Prices& px) {
  SchoolOutput o;
  const HarmonicPattern h = harmonicPattern(s);
  // Labels are indexed by point position, so the pattern may supply at most five points.
  static const char* names[] = {"X", "A", "B", "C", "D"};
  json path = item("harmonic", "harmonic", h.name.empty() ? "谐波候选" : h.name, false);
  path["points"] = json::array();
  for (size_t i = 0; i < h.points.size(); ++i) path["points"].push_back(point(h.points[i].time, px(h.points[i].price), names[i]));
  // The path and the PRZ region are drawn only when the pattern has points. The predicted D sits
  // at the last bar time, at the PRZ midpoint. The report is written either way.
  if (!h.points.empty()) {
    const int64_t dTime = s.lastTime;
    path["points"].push_back(point(dTime, px((h.przLow + h.przHigh) / 2), "D? 预测"));
    o.paths.push_back(path);
    addRegion(o, "prz", "prz", "PRZ", h.points.back().time, s.lastTime, px(h.przHigh), px(h.przLow), false);
  }
  char ratios[96];
  std::snprintf(ratios, sizeof ratios, "AB/XA %.3f，BC/AB %.3f", h.abRatio, h.bcRatio);
  std::string r = "## 形态识别\n\n- 最近的摆动点组成" + std::string(h.bullish ? "看涨" : "看跌") + " " +
                  (h.name.empty() ? "ABCD" : h.name) + " 候选，" + ratios + "。\n";
  r += "- PRZ 位于 " + px.text(h.przLow) + " – " + px.text(h.przHigh) + "，等待价格进入反转区后的确认K线。\n";
  r += kRiskSection;
  o.report = r;
  o.caption = "谐波形态候选";
  return o;
}

SchoolOutput patterns(const Structure& s, const Prices& px) {
  SchoolOutput o;
  const ChartPattern p = chartPattern(s);
  // Drawings appear only when a pattern was found. The report still quotes neckline and target
  // either way.
  if (!p.points.empty()) {
    json path = item("pattern", "pattern", p.name, false);
    path["points"] = json::array();
    for (const Swing& sw : p.points) path["points"].push_back(point(sw.time, px(sw.price)));
    o.paths.push_back(path);
    addLevel(o, "neckline", "neckline", "颈线", px(p.neckline), false);
    addLevel(o, "measured", "target", "测距目标", px(p.target), false);
  }
  std::string r = "## 形态\n\n- 最近结构接近" + (p.name.empty() ? std::string("整理形态") : p.name) + "，颈线 " +
                  px.text(p.neckline) + "。\n";
  r += std::string("- 收盘") + (p.bullish ? "突破" : "跌破") + "颈线后，形态测距目标 " + px.text(p.target) + "。\n";
  r += "- 阻力边界 " + px.text(s.resistance) + "，支撑边界 " + px.text(s.support) + "。\n";
  r += kRiskSection;
  o.report = r;
  o.caption = "经典形态";
  return o;
}

SchoolOutput waves(const Structure& s, const Prices& px) {
  SchoolOutput o;
  const WaveCount w = waveCount(s);
  if (!w.points.empty()) {
    json path = item("waves", "wave", w.impulse ? "浪型候选" : "备选浪型", false);
    path["points"] = json::array();
    for (size_t i = 0; i < w.points.size(); ++i) path["points"].push_back(point(w.points[i].time, px(w.points[i].price), w.labels[i]));
    o.paths.push_back(path);
    const double from = w.points.front().price;
    const double to = w.points.back().price;
    // Levels retrace from the last point back toward the first. For a count from 100 to 120, 0.382
    // gives 112.36 and 0.618 gives 107.64.
    for (double f : {0.382, 0.618}) {
      char label[32];
      std::snprintf(label, sizeof label, "Fib %.3f", f);
      // label + 4 skips "Fib ", so the ids become "fib-0.382" and "fib-0.618".
      addLevel(o, std::string("fib-") + (label + 4), "fib", label, px(to - (to - from) * f), false);
    }
  }
  std::string r = "## 浪型\n\n";
  if (w.points.empty()) {
    r += "- 摆动点不足，暂以兜底计数观察。\n";
  } else {
    r += std::string("- 主计数：") + (w.impulse ? "五浪推动" : "ABC 调整") + (w.rising ? "向上" : "向下") + "，浪型候选终点 " +
         px.text(w.points.back().price) + "。\n";
    r += "- Fib 回撤 0.382 与 0.618 是下一段的观察位。\n";
  }
  r += kRiskSection;
  o.report = r;
  o.caption = "波浪计数";
  return o;
}

SchoolOutput gann(const Structure& s, int64_t intervalSeconds, const Prices& px) {
  SchoolOutput o;
  const GannReading g = gannReading(s, intervalSeconds);
  // With no swings, the output has no drawings and an empty report and caption, even though
  // gannReading has already run.
  if (s.swings.empty()) return o;
  json one = item("gann-1x1", "gann", "江恩 1x1");
  one["points"] = json::array({point(g.pivot.time, px(g.pivot.price)), point(s.lastTime, px(g.oneByOne))});
  o.paths.push_back(one);
  json two = item("gann-2x1", "gann", "江恩 2x1", false);
  two["points"] = json::array({point(g.pivot.time, px(g.pivot.price)), point(s.lastTime, px(g.twoByOne))});
  o.paths.push_back(two);
  // squareLevels is zero-based, so k/8 reads index k-1: indices 1, 3 and 5.
  for (int k : {2, 4, 6}) addLevel(o, "gann-sq-" + std::to_string(k), "gann", "江恩方格 " + std::to_string(k) + "/8", px(g.squareLevels[k - 1]));
  // The marker is clamped to the last bar time, while the report text below uses the unclamped
  // window time.
  addMarker(o, "gann-window", "time_window", "时间窗口", std::min(g.timeWindow, s.lastTime), px(s.lastClose), false);
  std::string r = "## 角度线\n\n- 自 " + px.text(g.pivot.price) + "（" + barTime(g.pivot.time) + "）引出的江恩 1x1 当前在 " +
                  px.text(g.oneByOne) + "，2x1 在 " + px.text(g.twoByOne) + "。\n";
  r += "\n## 价格与时间\n\n- 江恩方格 4/8 位于 " + px.text(g.squareLevels[3]) + "。\n- 下一个时间窗口在 " + barTime(g.timeWindow) + " 前后。\n";
  r += kRiskSection;
  o.report = r;
  o.caption = "江恩角度与方格";
  return o;
}

// Builds one candidate that is also the primary. Its pattern is "distribution" only when the
// caption contains 派发, which only the Wyckoff caption can, and "accumulation" for every other
// school. Its events are the marker ids.
json referenceOriginal(const std::string& school, const SchoolOutput& o) {
  // Structure candidates the text rewrites read (pattern per candidate).
  json candidates = json::array();
  std::string pattern = o.caption.find("派发") != std::string::npos ? "distribution" : "accumulation";
  json events = json::array();
  for (const json& m : o.markers) events.push_back({{"id", m["structure_id"]}});
  candidates.push_back({{"id", "primary"}, {"pattern", pattern}, {"events", events}});
  return {{"school", school},
          {"result", {{"theoryResult", {{"structures", {{"candidates", candidates}, {"primaryCandidate", candidates[0]}}}}}}}};
}

// Dispatches on exact school names. Any unlisted school falls through to the Gann output.
SchoolOutput schoolOutput(const AnalysisInput& in, const Structure& s, const Structure& h, const Prices& px) {
  const std::string& school = in.school;
  if (school == "ICT/SMC") return ictSmc(s, h, in.timeframe, in.higherTimeframe, px);
  if (school == "裸K") return nakedK(s, in.timeframe, px);
  if (school == "道氏") return dow(s, h, in.timeframe, in.higherTimeframe, px);
  if (school == "缠论") return chan(s, in.timeframe, px);
  if (school == "威科夫") return wyckoff(s, px);
  if (school == "谐波形态") return harmonic(s, px);
  if (school == "形态学") return patterns(s, px);
  if (school == "波浪理论") return waves(s, px);
  return gann(s, intervalSecondsOf(in.timeframe), px);
}

// Collects every drawn time from path points, region edges and markers (levels have no time),
// sorted with duplicates removed.
json focusTimes(const SchoolOutput& o) {
  std::vector<int64_t> times;
  for (const json& p : o.paths)
    for (const json& pt : p["points"]) times.push_back(pt["time"].get<int64_t>());
  for (const json& r : o.regions) {
    times.push_back(r["from_time"].get<int64_t>());
    times.push_back(r["to_time"].get<int64_t>());
  }
  for (const json& m : o.markers) times.push_back(m["time"].get<int64_t>());
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

std::string summaryOf(const AnalysisInput& in, const Structure& s, const Reading& r, const Prices& px) {
  // Drops the last four characters, so "BTCUSDT" becomes "BTC". A shorter symbol is kept whole,
  // because the unsigned length wraps and substr then takes everything.
  const std::string asset = in.symbol.substr(0, in.symbol.size() - 4);
  const std::string scope = isJoint(in.school) ? "多周期联合" : longLabel(in.timeframe) + "周期";
  if (r.bias == "看多")
    return asset + " 在" + scope + "上结构偏多：支撑 " + px.text(s.support) + " 一线有承接，站稳后上看 " + px.text(s.resistance) + "。";
  if (r.bias == "看空")
    return asset + " 在" + scope + "上结构偏空：压力 " + px.text(s.resistance) + " 附近承压，跌破 " + px.text(s.support) + " 后下行延续。";
  return asset + " 在" + scope + "上区间整理：上沿 " + px.text(s.rangeHigh) + "，下沿 " + px.text(s.rangeLow) + "，等待方向选择。";
}

}  // namespace

// 1d, 1w and any unknown timeframe all map to 1w.
std::string higherTimeframeOf(const std::string& timeframe) {
  if (timeframe == "15m") return "1h";
  if (timeframe == "1h") return "4h";
  if (timeframe == "4h") return "1d";
  return "1w";
}

BuiltAnalysis buildAnalysis(const AnalysisInput& in) {
  const Structure s = readStructure(in.candles, 3);
  const Structure h = readStructure(in.higher, 2);
  const Prices px(s, in.tickSize);
  // The higher structure affects the reading only for the joint schools. The school outputs still
  // receive it regardless.
  const Reading reading = readingOf(s, isJoint(in.school) ? &h : nullptr);
  SchoolOutput out = schoolOutput(in, s, h, px);

  const Plan longPlan = sidePlan(s, px, true);
  const Plan shortPlan = sidePlan(s, px, false);
  const bool preferLong = reading.side > 0;
  json scenarios = json::array();
  // Only tradable plans become scenarios. Each scenario is marked preferred when its side matches
  // the reading's side.
  if (longPlan.tradable) scenarios.push_back(scenarioJson(longPlan, true, preferLong, px));
  if (shortPlan.tradable) scenarios.push_back(scenarioJson(shortPlan, false, !preferLong, px));
  const int64_t interval = intervalSecondsOf(in.timeframe);
  const bool joint = isJoint(in.school);

  json analysis = {
      {"bias", reading.bias},
      {"confidence", reading.confidence},
      {"summary", summaryOf(in, s, reading, px)},
      {"bull_factors", json::array()},
      {"bear_factors", json::array()},
      {"invalidation", preferLong ? "收盘跌破 " + px.text(s.support) + "，偏多判断失效。"
                                  : "收盘升破 " + px.text(s.resistance) + "，偏空判断失效。"},
      {"presentation", {{"report", out.report}, {"issues", json::array()}}},
      {"plans", {{"long", sidePlanJson(longPlan, true, in.timeframe, px)}, {"short", sidePlanJson(shortPlan, false, in.timeframe, px)}}},
      {"execution_plan",
       {{"bias", reading.bias},
        {"action", scenarios.empty() ? "wait" : "ready"},
        {"action_label", scenarios.empty() ? "等待结构" : (preferLong ? "关注回踩做多" : "关注反弹做空")},
        {"execution_blocked", scenarios.empty()},
        {"assessment", summaryOf(in, s, reading, px)},
        {"analysis_scope", joint ? "multi_timeframe" : "single_timeframe"},
        {"schema_version", 1},
        {"preferred_side", preferLong ? "long" : "short"},
        {"scenarios", scenarios},
        {"confirmation", "以" + longLabel(in.timeframe) + "收盘为准"},
        {"cancellation", "价格先触及目标或止损位即取消"},
        {"expires_at", isoFromSeconds(s.lastTime + interval * 13)},
        {"expiry_scope", "entry"},
        {"input", {{"forming_bars", 1}}},
        {"cost_assumption", "按双边 0.1% 手续费估算"}}},
  };
  // Factors read from the structure itself.
  json& bull = analysis["bull_factors"];
  json& bear = analysis["bear_factors"];
  (s.trend > 0 ? bull : bear).push_back(longLabel(in.timeframe) + "摆动结构" + trendWords(s.trend));
  if (joint) (h.trend > 0 ? bull : bear).push_back(longLabel(in.higherTimeframe) + "结构" + trendWords(h.trend));
  (s.lastClose > (s.rangeHigh + s.rangeLow) / 2 ? bull : bear)
      .push_back(std::string("收盘位于近期区间") + (s.lastClose > (s.rangeHigh + s.rangeLow) / 2 ? "上半部" : "下半部"));
  // Support is always listed as a bull factor and resistance as a bear factor, whatever the bias.
  bull.push_back("下方支撑 " + px.text(s.support));
  bear.push_back("上方压力 " + px.text(s.resistance));

  json drawings = {{"version", "vendim-reference-1"},
                   {"timeframe", in.timeframe},
                   {"analysis_scope", joint ? "multi_timeframe" : "single_timeframe"},
                   {"school", in.school},
                   {"paths", out.paths},
                   {"regions", out.regions},
                   {"levels", out.levels},
                   {"markers", out.markers},
                   {"caption", out.caption},
                   {"focus_times", focusTimes(out)}};
  // Plan items travel with the drawings, as the real service sends them; the chart leaves them to the cards.
  if (longPlan.tradable && preferLong) {
    json entry = item("ps-entry-long", "entry", "入场参考", true, "价格预案");
    entry["price"] = longPlan.entry;
    drawings["levels"].push_back(entry);
  } else if (shortPlan.tradable && !preferLong) {
    json entry = item("ps-entry-short", "entry", "入场参考", true, "价格预案");
    entry["price"] = shortPlan.entry;
    drawings["levels"].push_back(entry);
  }
  // A supplied reference price is quantized with the raw tickSize and not clamped. Otherwise the
  // last close is used.
  const double reference = in.referencePrice > 0 ? quantizePrice(in.referencePrice, in.tickSize) : s.lastClose;
  json packet = {{"symbol", in.symbol},
                 {"school", in.school},
                 {"timeframe", in.timeframe},
                 {"analysis_scope", joint ? "multi_timeframe" : "single_timeframe"},
                 {"reference_price", reference},
                 {"execution_price", reference},
                 {"basis_close_time", s.lastTime},
                 {"price_range", {{"low", s.low}, {"high", s.high}}},
                 {"data_warnings", in.candles.size() < 60 ? json::array({"K线样本较少，结构仅供参考"}) : json::array()},
                 {"drawings", drawings},
                 {"reference_original", referenceOriginal(in.school, out)}};
  return {analysis, packet};
}

// Reads only the saved analysis and packet. It takes the preferred side's scenario (the last one
// if several share that side) and prints its prices with %g, which keeps six significant digits,
// so 104321.5 becomes "104322".
std::string followUpAnswer(const std::string& question, const json& analysis, const json& packet) {
  const std::string school = packet.value("school", "");
  const std::string bias = analysis.value("bias", "震荡");
  std::string entry, stop, target;
  const json plan = analysis.value("execution_plan", json::object());
  const std::string preferred = plan.value("preferred_side", "long");
  for (const json& sc : plan.value("scenarios", json::array())) {
    if (sc.value("side", "") != preferred) continue;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%g", sc.value("entry", 0.0));
    entry = buf;
    std::snprintf(buf, sizeof buf, "%g", sc.value("stop", 0.0));
    stop = buf;
    if (!sc["targets"].empty()) {
      std::snprintf(buf, sizeof buf, "%g", sc["targets"][0].value("price", 0.0));
      target = buf;
    }
  }
  std::string a = "**" + school + "视角**下，本次解盘结论为" + bias + "。\n\n";
  // Keywords are tested in order 失效, then 确认, then 观望, by byte substring search. Anything else
  // gets the plan summary, or advice to wait when no preferred scenario exists.
  if (question.find("失效") != std::string::npos) {
    a += "- 判断失效条件：" + analysis.value("invalidation", std::string("关键结构被收盘突破")) + "\n";
    a += "- 失效后原方案作废，需要重新解盘。\n";
  } else if (question.find("确认") != std::string::npos) {
    a += "- 多空确认都以收盘为准：" + plan.value("confirmation", std::string("以收盘为准")) + "。\n";
    if (!entry.empty()) a += "- 当前优先方向在 " + entry + " 一带等待确认K线。\n";
  } else if (question.find("观望") != std::string::npos) {
    a += "- 价格离计划入场位还有距离，追价的盈亏比不划算，所以建议等待回到计划位置。\n";
  } else {
    if (entry.empty()) a += "- 当前没有满足条件的方案，先观望。\n";
    else a += "- 计划入场 " + entry + "，止损 " + stop + (target.empty() ? "" : "，第一目标 " + target) + "。\n";
    a += "- 未触发前不提前进场。\n";
  }
  // The question is echoed at the end of every answer.
  a += "\n你的问题：" + question;
  return a;
}

}  // namespace devservice::analysis
