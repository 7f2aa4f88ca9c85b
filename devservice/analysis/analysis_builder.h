#pragma once
// Builds an analysis answer ({analysis, packet}) from the closed candles of a view: the bias, the plans,
// the structure drawings and a report written in the school's own vocabulary. Everything but the two
// packet prices depends only on the candles, so the same candle close gives the same analysis.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "market_types.h"

namespace devservice::analysis {

struct AnalysisInput {
  std::string symbol;
  std::string school;
  std::string timeframe;          // "15m", "1h", "4h" or "1d"
  std::vector<Candle> candles;    // closed candles of the timeframe, oldest first
  std::string higherTimeframe;    // the next larger interval (joint schools read it too)
  std::vector<Candle> higher;     // its closed candles
  double referencePrice = 0;      // the live price when the analysis ran
  double tickSize = 0.01;
};

struct BuiltAnalysis {
  nlohmann::json analysis;
  nlohmann::json packet;
};

// The larger interval a view is checked against ("15m" → "1h" … "1d" → "1w").
std::string higherTimeframeOf(const std::string& timeframe);

BuiltAnalysis buildAnalysis(const AnalysisInput& input);

// A short follow-up answer about a stored analysis, in Markdown.
std::string followUpAnswer(const std::string& question, const nlohmann::json& analysis, const nlohmann::json& packet);

}  // namespace devservice::analysis
