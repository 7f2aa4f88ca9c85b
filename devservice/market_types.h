#pragma once
// Records shared by the market engine, its routes and the tick stream.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devservice {

struct IntervalInfo {
  std::string_view id;
  int64_t seconds;
};

inline constexpr std::array<IntervalInfo, 14> kIntervals{{
    {"1m", 60}, {"3m", 180}, {"5m", 300}, {"15m", 900}, {"30m", 1800}, {"1h", 3600}, {"2h", 7200},
    {"4h", 14400}, {"6h", 21600}, {"8h", 28800}, {"12h", 43200}, {"1d", 86400}, {"3d", 259200}, {"1w", 604800},
}};
inline constexpr int kIntervalCount = static_cast<int>(kIntervals.size());
inline constexpr int kOneMinute = 0;
inline constexpr int kOneHour = 5;
inline constexpr int64_t kWeekOffset = 345600;  // 1970-01-05 was a Monday: weeks start Monday 00:00 UTC

inline std::optional<int> intervalIndex(std::string_view id) {
  for (int i = 0; i < kIntervalCount; ++i)
    if (kIntervals[i].id == id) return i;
  return std::nullopt;
}

inline int64_t intervalOffset(int interval) { return kIntervals[interval].id == "1w" ? kWeekOffset : 0; }

// Open time of the candle that contains second `t`.
inline int64_t candleStart(int64_t t, int interval) {
  const int64_t len = kIntervals[interval].seconds;
  const int64_t off = intervalOffset(interval);
  const int64_t shifted = t - off;
  const int64_t q = shifted >= 0 ? shifted / len : -((-shifted + len - 1) / len);
  return q * len + off;
}

struct Candle {
  int64_t time = 0;  // open time, seconds
  double open = 0, high = 0, low = 0, close = 0;
  double volume = 0;  // base asset units
};

// One quote as the engine knows it.
struct Quote {
  double price = 0;
  double open24h = 0;
  double high24h = 0;
  double low24h = 0;
  double volume24h = 0;       // base units
  double quoteVolume24h = 0;  // USDT
  int64_t eventMs = 0;        // time of the last tick
  double changePct() const { return open24h > 0 ? (price - open24h) / open24h * 100.0 : 0.0; }
};

}  // namespace devservice
