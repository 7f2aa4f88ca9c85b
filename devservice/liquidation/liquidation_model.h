#pragma once
// Simulated liquidation maps: for one exchange, symbol and range, a grid of time columns by price bands
// holding the estimated value of leveraged positions that would be liquidated there. Positions open
// with the simulated market's turnover at typical leverage levels; each one's liquidation price sits at
// entry × (1 ∓ 1/leverage), and the price reaching it clears it. So bands follow the price at plausible
// distances and disappear where the price has run through them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "market_engine.h"

namespace devservice::liquidation {

inline constexpr int kMapRows = 300;

struct RangeSpec {
  std::string id;         // "6h", "24h", "3d", "7d"
  int64_t columnSeconds;  // column spacing
  int cols;               // columns shown
  int baseInterval;       // candle interval the columns are built from
  int candlesPerColumn;   // base candles per column
};

const std::vector<RangeSpec>& rangeSpecs();
const RangeSpec* findRange(const std::string& id);
bool isMapSource(const std::string& source);
const std::vector<std::string>& mapSources();

// Coverage of a symbol on an exchange: "ready", "partial", "warming", "delayed" or "unsupported".
std::string coverageStatus(const std::string& source, int symbolIndex);
// The ranges an exchange holds enough history for.
std::vector<std::string> availableRanges(const std::string& source, const std::string& status);

// {source, ready, eligible, items: [{symbol, status}]}
nlohmann::json mapCatalog(const MarketCatalog& catalog, const std::string& source);

// The full map view answer (with the grid, or status-only for symbols without one), computed at `nowMs`.
// `requestedRange` is the range asked for; the answer's `window` is the range served.
nlohmann::json buildMapView(const MarketEngine& market, const std::string& source, int symbolIndex,
                            const std::string& requestedRange, int64_t nowMs);

// Standard padded Base64.
std::string base64Encode(const uint8_t* data, size_t size);

}  // namespace devservice::liquidation
