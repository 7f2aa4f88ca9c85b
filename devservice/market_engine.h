#pragma once
// The simulated market: every symbol ticks several times a second (GARCH-style volatility clustering),
// live candles of all intervals follow the ticks, and older candles come from the deterministic price path.
#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "market_catalog.h"
#include "market_types.h"
#include "price_path.h"

namespace devservice {

// What one symbol did in one engine step.
struct SymbolStep {
  Quote quote;
  std::string tickerItem;                          // the stream's ticker item, serialised once per step
  std::array<Candle, kIntervalCount> live;         // the open candle of every interval
  std::vector<std::pair<int, Candle>> closed;      // candles that closed during this step (interval, candle)
};

struct MarketStep {
  int64_t eventMs = 0;
  std::vector<SymbolStep> symbols;  // indexed like the catalog

  // Stream frames built for this step, by subscription: sockets with the same subscription share one.
  mutable std::mutex frameMutex;
  mutable std::unordered_map<std::string, std::shared_ptr<const std::string>> frames;
};

class MarketEngine {
 public:
  static constexpr int kMaxKlines = 1000;
  static constexpr int64_t kHistoryStart = 1483228800;  // 2017-01-01: no candles before this

  MarketEngine(uint64_t seed, double startSeconds);

  const MarketCatalog& catalog() const { return catalog_; }

  // Advances every symbol by one tick at wall time `now` (seconds) and publishes the result.
  std::shared_ptr<const MarketStep> step(double now);
  std::shared_ptr<const MarketStep> latest() const;

  // Candles oldest first; the last one is the live candle unless `before` excludes it.
  // `before` keeps only candles whose open time is earlier than it.
  std::vector<Candle> klines(int symbol, int interval, int limit, std::optional<int64_t> before) const;

  // REST ticker record (with the data-status block) for one symbol of a step.
  nlohmann::json tickerRecord(const MarketStep& step, int symbol, double nowSeconds) const;

 private:
  struct SymbolState {
    PricePath path;
    std::mt19937_64 rng;
    double variance = 0;  // per-tick variance of the log return
    Quote quote;
    std::array<std::deque<Candle>, kIntervalCount> candles;  // since start; back() is live
    std::vector<std::pair<int, Candle>> closed;
  };

  void tickSymbol(int index, SymbolState& s, double now, double dt);
  void refreshDailyStats(SymbolState& s, double now) const;
  Candle candleAt(const SymbolState& s, int interval, int64_t bucket) const;
  std::shared_ptr<MarketStep> snapshot(int64_t eventMs) const;

  const MarketCatalog& catalog_;
  double startSeconds_;
  double lastStep_;
  uint64_t stepCount_ = 0;
  mutable std::shared_mutex mutex_;
  std::vector<SymbolState> states_;
  std::shared_ptr<const MarketStep> latest_;
  mutable std::mutex latestMutex_;
};

std::string isoTimeFromMs(int64_t ms);
nlohmann::json klineJson(const Candle& c);
nlohmann::json dataStatusBlock(double ageSeconds);

}  // namespace devservice
