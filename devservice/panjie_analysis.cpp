/*
 * Defines the fixed lists of analysis schools and timeframes, checks request fields against them,
 * and holds the timetable of progress phases that a running analysis reports. progressRecord turns
 * one phase of that timetable into a progress line, and buildAnalysisResult computes the final
 * record from the candles. The result's history id is hashed from the owner and request id, so the
 * same pair always yields the same history id.
 */
#include "panjie_analysis.h"

#include <array>
#include <cctype>

#include "content_hash.h"
#include "market_engine.h"

namespace devservice {
namespace {

// The array order is the display order that knownSchools() returns.
constexpr std::array<std::string_view, 9> kSchools{"ICT/SMC", "裸K", "道氏", "缠论", "威科夫",
                                                   "谐波形态", "形态学", "波浪理论", "江恩"};
constexpr std::array<std::string_view, 4> kTimeframes{"15m", "1h", "4h", "1d"};

}  // namespace

std::vector<std::string_view> knownSchools() { return {kSchools.begin(), kSchools.end()}; }

bool isKnownSchool(std::string_view school) {
  for (auto s : kSchools)
    if (s == school) return true;
  return false;
}

// Compares the strings directly instead of consulting kSchools; the three names match the first
// three entries of that array.
bool isJointSchool(std::string_view school) { return school == "ICT/SMC" || school == "裸K" || school == "道氏"; }

bool isAnalysisTimeframe(std::string_view timeframe) {
  for (auto t : kTimeframes)
    if (t == timeframe) return true;
  return false;
}

// The cast to unsigned char keeps std::isalnum defined for UTF-8 bytes at or above 0x80, which are
// then rejected. For example, "abc-1_2" passes, while "a b" fails at the space.
bool isValidRequestId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

const std::vector<AnalysisPhase>& analysisPhases() {
  // This is a function-local static, built once on the first call. The offsets ascend, the last
  // one (2300) falls before analysisDurationMs(), and only checking_period carries the timeframe.
  static const std::vector<AnalysisPhase> phases{
      {"preparing", 0},          {"fetching_klines", 300},  {"computing_structure", 700},
      {"checking_period", 1100, true}, {"reviewing_ai", 1500}, {"validating_result", 1800},
      {"preparing_result", 2100}, {"saving_result", 2300}};
  return phases;
}

// The result follows the last phase by 200 ms.
int analysisDurationMs() { return 2500; }

nlohmann::json progressRecord(const AnalysisRequest& request, const AnalysisPhase& phase) {
  nlohmann::json line = {{"type", "progress"}, {"phase", phase.phase}, {"request_id", request.requestId}};
  if (phase.withTimeframe) line["timeframe"] = request.timeframe;
  return line;
}

nlohmann::json buildAnalysisResult(const AnalysisRequest& r, int64_t ownerId, const analysis::AnalysisInput& input,
                                   int64_t finishedAtMs) {
  const analysis::BuiltAnalysis built = analysis::buildAnalysis(input);
  // The newline separator keeps pairs apart that would otherwise join to the same text: owner 1
  // with id "23x" gives "1\n23x", while owner 12 with id "3x" gives "12\n3x".
  const std::string historyKey = std::to_string(ownerId) + '\n' + r.requestId;
  return {{"request_id", r.requestId},
          {"history_id", "h-" + hex64(fnv1a64(historyKey)).substr(0, 16)},
          {"analyzed_at", isoTimeFromMs(finishedAtMs)},
          {"cached", false},
          {"analysis", built.analysis},
          {"packet", built.packet}};
}

}  // namespace devservice
