#pragma once
// The content of an analysis ("解盘"): the request it answers, the phases it reports while it runs and
// the result record, computed from the view's closed candles (analysis/analysis_builder.h).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_builder.h"

namespace devservice {

struct AnalysisRequest {
  std::string requestId;
  std::string symbol;
  std::string school;
  std::string timeframe;  // "15m", "1h", "4h" or "1d"
};

struct AnalysisPhase {
  std::string_view phase;
  int atMs;  // offset from the start of the analysis
  bool withTimeframe = false;
};

// The nine schools in their display order.
std::vector<std::string_view> knownSchools();
bool isKnownSchool(std::string_view school);
bool isJointSchool(std::string_view school);
bool isAnalysisTimeframe(std::string_view timeframe);
// Accepts the client's request identifiers (UUIDs and similar): 1 to 64 of [A-Za-z0-9_-].
bool isValidRequestId(std::string_view id);

// The progress phases in order; the result follows at analysisDurationMs().
const std::vector<AnalysisPhase>& analysisPhases();
int analysisDurationMs();

// The "progress" line of a phase.
nlohmann::json progressRecord(const AnalysisRequest& request, const AnalysisPhase& phase);

// The result record: analysis, packet, history_id, analyzed_at, cached, request_id, computed from the
// candles in `input`. `ownerId` scopes the history id.
nlohmann::json buildAnalysisResult(const AnalysisRequest& request, int64_t ownerId, const analysis::AnalysisInput& input,
                                   int64_t finishedAtMs);

}  // namespace devservice
