#include "panjie_analysis.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "content_hash.h"
#include "market_engine.h"
#include "price_path.h"

namespace devservice {
namespace {

constexpr std::array<std::string_view, 9> kSchools{"ICT/SMC", "裸K", "道氏", "缠论", "威科夫",
                                                   "谐波形态", "形态学", "波浪理论", "江恩"};
constexpr std::array<std::string_view, 4> kTimeframes{"15m", "1h", "4h", "1d"};

std::string_view timeframeLabel(std::string_view tf) {
  if (tf == "15m") return "15分钟";
  if (tf == "1h") return "1小时";
  if (tf == "4h") return "4小时";
  return "日线";
}

std::string baseAsset(const std::string& symbol) { return symbol.substr(0, symbol.size() - 4); }

int decimalsFor(double tickSize) {
  int decimals = 0;
  for (double step = tickSize; step < 0.999999 && decimals < 10; step *= 10) ++decimals;
  return decimals;
}

std::string priceText(double price, double tickSize) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimalsFor(tickSize), price);
  return buf;
}

enum class Bias { Bull, Bear, Range };

struct Reading {
  Bias bias;
  int confidence;
  double support;
  double resistance;
};

Reading readingFor(uint64_t seed, double price, double tickSize) {
  const double u = unitFromHash(seed, 1);
  const Bias bias = u < 0.42 ? Bias::Bull : (u < 0.8 ? Bias::Bear : Bias::Range);
  const int confidence = 45 + static_cast<int>(std::floor(unitFromHash(seed, 2) * 41));
  const double below = 0.006 + unitFromHash(seed, 3) * 0.02;
  const double above = 0.006 + unitFromHash(seed, 4) * 0.02;
  return {bias, confidence, quantizePrice(price * (1 - below), tickSize), quantizePrice(price * (1 + above), tickSize)};
}

std::string_view biasText(Bias bias) {
  switch (bias) {
    case Bias::Bull: return "看多";
    case Bias::Bear: return "看空";
    default: return "震荡";
  }
}

const std::array<std::string_view, 5> kBullFactors{
    "回踩需求区后出现放量承接", "高点与低点依次抬高，结构保持完整", "下方流动性已被扫过后迅速收回",
    "资金费率回落，多头拥挤度下降", "关键均线上方企稳，回撤幅度有限"};
const std::array<std::string_view, 5> kBearFactors{
    "上方供给区多次试探未能突破", "反弹量能递减，追涨意愿不足", "前高附近存在明显的卖出流动性",
    "持仓量上升但价格滞涨，警惕多头踩踏", "日内高点逐步下移，短线动能转弱"};

nlohmann::json pickFactors(const std::array<std::string_view, 5>& pool, uint64_t seed, uint64_t salt) {
  nlohmann::json out = nlohmann::json::array();
  const size_t first = static_cast<size_t>(unitFromHash(seed, salt) * pool.size());
  const size_t count = 2 + static_cast<size_t>(unitFromHash(seed, salt + 1) * 2);
  for (size_t i = 0; i < count; ++i) out.push_back(std::string(pool[(first + i * 2) % pool.size()]));
  return out;
}

std::string summaryText(const AnalysisRequest& r, const Reading& reading, double tickSize) {
  const std::string asset = baseAsset(r.symbol);
  const std::string scope = isJointSchool(r.school) ? "多周期联合" : std::string(timeframeLabel(r.timeframe)) + "周期";
  const std::string support = priceText(reading.support, tickSize);
  const std::string resistance = priceText(reading.resistance, tickSize);
  switch (reading.bias) {
    case Bias::Bull:
      return asset + " 在" + scope + "上，" + r.school + " 视角下结构偏多：价格在 " + support +
             " 一线获得承接，若能站稳并突破 " + resistance + "，上行空间有望打开。";
    case Bias::Bear:
      return asset + " 在" + scope + "上，" + r.school + " 视角下结构偏空：" + resistance +
             " 附近抛压明显，若跌破 " + support + "，下行可能延续。";
    default:
      return asset + " 在" + scope + "上，" + r.school + " 视角下处于区间整理：上沿 " + resistance + "，下沿 " +
             support + "，等待方向选择后再行动。";
  }
}

std::string invalidationText(const Reading& reading, double tickSize) {
  if (reading.bias == Bias::Bear) return "若价格收于 " + priceText(reading.resistance, tickSize) + " 上方，当前判断失效。";
  return "若价格收于 " + priceText(reading.support, tickSize) + " 下方，当前判断失效。";
}

}  // namespace

bool isKnownSchool(std::string_view school) {
  for (auto s : kSchools)
    if (s == school) return true;
  return false;
}

bool isJointSchool(std::string_view school) { return school == "ICT/SMC" || school == "裸K" || school == "道氏"; }

bool isAnalysisTimeframe(std::string_view timeframe) {
  for (auto t : kTimeframes)
    if (t == timeframe) return true;
  return false;
}

bool isValidRequestId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

const std::vector<AnalysisPhase>& analysisPhases() {
  static const std::vector<AnalysisPhase> phases{
      {"preparing", 0},          {"fetching_klines", 300},  {"computing_structure", 700},
      {"checking_period", 1100, true}, {"reviewing_ai", 1500}, {"validating_result", 1800},
      {"preparing_result", 2100}, {"saving_result", 2300}};
  return phases;
}

int analysisDurationMs() { return 2500; }

nlohmann::json progressRecord(const AnalysisRequest& request, const AnalysisPhase& phase) {
  nlohmann::json line = {{"type", "progress"}, {"phase", phase.phase}, {"request_id", request.requestId}};
  if (phase.withTimeframe) line["timeframe"] = request.timeframe;
  return line;
}

nlohmann::json buildAnalysisResult(const AnalysisRequest& r, int64_t ownerId, double referencePrice, double tickSize,
                                   int64_t finishedAtMs) {
  const uint64_t seed = fnv1a64(r.symbol + '\n' + r.school + '\n' + r.timeframe + '\n' + r.requestId);
  const Reading reading = readingFor(seed, referencePrice, tickSize);
  const double price = quantizePrice(referencePrice, tickSize);

  nlohmann::json analysis = {
      {"bias", biasText(reading.bias)},
      {"confidence", reading.confidence},
      {"summary", summaryText(r, reading, tickSize)},
      {"bull_factors", pickFactors(kBullFactors, seed, 10)},
      {"bear_factors", pickFactors(kBearFactors, seed, 20)},
      {"invalidation", invalidationText(reading, tickSize)},
      {"key_levels", {{"support", reading.support}, {"resistance", reading.resistance}}},
  };
  nlohmann::json packet = {
      {"symbol", r.symbol},
      {"school", r.school},
      {"timeframe", r.timeframe},
      {"analysis_scope", isJointSchool(r.school) ? "multi_timeframe" : "single_timeframe"},
      {"reference_price", price},
      {"execution_price", price},
      {"data_warnings", nlohmann::json::array()},
      {"drawings", nlohmann::json::array()},
  };
  const std::string historyKey = std::to_string(ownerId) + '\n' + r.requestId;
  return {{"request_id", r.requestId},
          {"history_id", "h-" + hex64(fnv1a64(historyKey)).substr(0, 16)},
          {"analyzed_at", isoTimeFromMs(finishedAtMs)},
          {"cached", false},
          {"analysis", analysis},
          {"packet", packet}};
}

}  // namespace devservice
