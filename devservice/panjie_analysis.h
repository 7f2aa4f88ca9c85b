#pragma once
// The content of an analysis ("解盘"): the request it answers, the phases it reports while it runs and
// the result record. Everything is derived from the request and the price at its start, so the same
// request always yields the same answer.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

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

// The result record: analysis, packet, history_id, analyzed_at, cached, request_id.
// `ownerId` scopes the history id; `referencePrice` is the price when the analysis started.
nlohmann::json buildAnalysisResult(const AnalysisRequest& request, int64_t ownerId, double referencePrice,
                                   double tickSize, int64_t finishedAtMs);

}  // namespace devservice
