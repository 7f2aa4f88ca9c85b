/*
 * Simulates live prices for every catalog symbol on top of a deterministic PricePath. step
 * advances all symbols under an exclusive lock: each tick draws a return with GARCH(1,1)-style
 * variance, nudges the price toward the path, and extends every interval's candles and the running
 * 24 h figures. It then publishes an immutable MarketStep under a second mutex, so latest() never
 * waits on a step. klines reads under a shared lock, serving buckets still held live and
 * rebuilding older ones from the path.
 */
#include "market_engine.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace devservice {
namespace {

// When a series grows past this, its oldest candles are dropped, and candleAt rebuilds those
// buckets from the path.
constexpr size_t kLiveCandleCap = 1500;   // per interval and symbol; older candles come from the path
// Alpha and beta sum to 0.98, leaving a weight of 0.02 on the base variance, so after a shock the
// variance decays back toward the base level.
constexpr double kGarchAlpha = 0.06;
constexpr double kGarchBeta = 0.92;
constexpr double kFreshSeconds = 10;
constexpr double kMaxAgeSeconds = 120;

// Daily variance is scaled by the square of the path's volatility factor and by dt as a fraction
// of a day. BTC at 0.028 with factor 1 and dt 0.25 gives about 2.27e-9, a per-tick standard
// deviation near 4.8e-5.
double baseVariance(const SymbolSpec& spec, const PricePath& path, double now, double dt) {
  const double vf = path.volFactor(now);
  return spec.dailyVol * spec.dailyVol * vf * vf * dt / 86400.0;
}

void extend(Candle& c, double price, double volume) {
  c.high = std::max(c.high, price);
  c.low = std::min(c.low, price);
  c.close = price;
  c.volume += volume;
}

}  // namespace

std::string isoTimeFromMs(int64_t ms) {
  const time_t secs = static_cast<time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

nlohmann::json klineJson(const Candle& c) {
  return {{"time", c.time}, {"open", c.open}, {"high", c.high}, {"low", c.low}, {"close", c.close},
          {"volume", roundTo(c.volume, 4)}};
}

nlohmann::json dataStatusBlock(double ageSeconds) {
  // Both tests are strict: an age of exactly 10 s is still ready, 15 s is delayed and 121 s is
  // stale.
  const char* state = ageSeconds > kMaxAgeSeconds ? "stale" : ageSeconds > kFreshSeconds ? "delayed" : "ready";
  return {{"contract_version", 1},       {"state", state},
          {"age_seconds", roundTo(ageSeconds, 3)}, {"fresh_seconds", kFreshSeconds},
          {"max_age_seconds", kMaxAgeSeconds}, {"reason_codes", nlohmann::json::array()}};
}

MarketEngine::MarketEngine(uint64_t seed, double startSeconds)
    : catalog_(MarketCatalog::instance()), startSeconds_(startSeconds), lastStep_(startSeconds) {
  const auto& specs = catalog_.symbols();
  states_.reserve(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    const auto& spec = specs[i];
    // Each symbol has its own generator seeded from the run seed and its index, so a given seed
    // replays the same ticks. The starting variance is the base variance for a 0.25 s step.
    SymbolState s{PricePath(seed, spec), std::mt19937_64(mix64(seed * 1315423911ull + i)), 0, {}, {}, {}};
    s.variance = baseVariance(spec, s.path, startSeconds, 0.25);
    // The candles that contain the start time: the path up to now, continued by the live ticks.
    for (int k = 0; k < kIntervalCount; ++k) {
      const int64_t bucket = candleStart(static_cast<int64_t>(std::floor(startSeconds)), k);
      s.candles[k].push_back(s.path.candle(bucket, kIntervals[k].seconds, startSeconds));
    }
    s.quote.price = s.candles[kOneMinute].back().close;
    s.quote.eventMs = static_cast<int64_t>(startSeconds * 1000);
    refreshDailyStats(s, startSeconds);
    states_.push_back(std::move(s));
  }
  latest_ = snapshot(static_cast<int64_t>(startSeconds * 1000));
}

Candle MarketEngine::candleAt(const SymbolState& s, int interval, int64_t bucket) const {
  const auto& live = s.candles[interval];
  const int64_t len = kIntervals[interval].seconds;
  // Live series have no gaps, because tickSymbol fills them, so the bucket's offset divided by the
  // interval length indexes the deque directly. Any other bucket comes from the path as a candle
  // completed at bucket + len.
  if (!live.empty() && bucket >= live.front().time && bucket <= live.back().time)
    return live[static_cast<size_t>((bucket - live.front().time) / len)];
  return s.path.candle(bucket, len, static_cast<double>(bucket + len));
}

std::vector<Candle> MarketEngine::klines(int symbol, int interval, int limit, std::optional<int64_t> before) const {
  std::shared_lock lock(mutex_);
  const auto& s = states_.at(static_cast<size_t>(symbol));
  const int64_t len = kIntervals[interval].seconds;
  int64_t last = s.candles[interval].back().time;
  // With before, the last row is the bucket containing before - 1, which is the last bucket
  // starting strictly before it.
  if (before) last = std::min(last, candleStart(*before - 1, interval));
  limit = std::clamp(limit, 1, kMaxKlines);
  std::vector<Candle> rows;
  rows.reserve(static_cast<size_t>(limit));
  // Rows reach back limit - 1 intervals, but never before the first bucket starting at or after
  // kHistoryStart. Example: 1 m candles with last 600 and limit 3 give 480, 540 and 600. When that
  // bound lies after last, no rows are returned.
  const int64_t first = std::max(last - static_cast<int64_t>(limit - 1) * len,
                                 candleStart(kHistoryStart, interval) + (candleStart(kHistoryStart, interval) < kHistoryStart ? len : 0));
  for (int64_t b = first; b <= last; b += len) rows.push_back(candleAt(s, interval, b));
  return rows;
}

void MarketEngine::refreshDailyStats(SymbolState& s, double now) const {
  const double from = now - 86400.0;
  const int64_t firstHour = candleStart(static_cast<int64_t>(std::floor(from)), kOneHour);
  const int64_t lastHour = s.candles[kOneHour].back().time;
  double high = s.quote.price, low = s.quote.price, volume = 0, quoteVolume = 0;
  for (int64_t b = firstHour; b <= lastHour; b += 3600) {
    const Candle c = candleAt(s, kOneHour, b);
    // The oldest hour lies partly outside the window: count its share of the turnover.
    const double share = b < from ? std::clamp((b + 3600 - from) / 3600.0, 0.0, 1.0) : 1.0;
    high = std::max(high, c.high);
    low = std::min(low, c.low);
    volume += c.volume * share;
    quoteVolume += c.volume * share * (c.high + c.low + c.close) / 3.0;
  }
  double open24h;
  // For a window that starts before the engine started, the path's price at from is the opening
  // price; otherwise the live minute candle containing from supplies it.
  if (from < startSeconds_) {
    open24h = s.path.priceAt(from);
  } else {
    open24h = candleAt(s, kOneMinute, candleStart(static_cast<int64_t>(std::floor(from)), kOneMinute)).open;
  }
  s.quote.open24h = open24h;
  s.quote.high24h = std::max(high, open24h);
  s.quote.low24h = std::min(low, open24h);
  s.quote.volume24h = volume;
  s.quote.quoteVolume24h = quoteVolume;
}

void MarketEngine::tickSymbol(int index, SymbolState& s, double now, double dt) {
  const auto& spec = catalog_.symbols()[static_cast<size_t>(index)];
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double base = baseVariance(spec, s.path, now, dt);
  double r = std::sqrt(s.variance) * normal(s.rng);
  // About one tick in 2000 adds a jump of eight base standard deviations in a random direction;
  // through r, the jump also feeds the variance update.
  if (uniform(s.rng) < 0.0005) r += std::sqrt(base) * 8.0 * (uniform(s.rng) < 0.5 ? -1 : 1);  // rare jumps
  // A weak pull towards the path keeps long sessions near realistic levels.
  const double pull = 0.0005 * std::log(s.path.priceAt(now) / s.quote.price);
  s.variance = base * (1 - kGarchAlpha - kGarchBeta) + kGarchAlpha * r * r + kGarchBeta * s.variance;
  const double price = s.path.quantize(s.quote.price * std::exp(r + pull));
  const double unitsPerSecond = spec.quoteVolume24h / spec.price / 86400.0;
  const double shock = std::min(std::fabs(r) / std::sqrt(base), 6.0);
  // exp(0.5 N - 0.125) has mean 1, so volume averages the catalog turnover rate, scaled from 0.6
  // up to 3.0 as the move grows, since shock is capped at 6.
  const double volume = unitsPerSecond * dt * std::exp(normal(s.rng) * 0.5 - 0.125) * (0.6 + 0.4 * shock);

  const auto second = static_cast<int64_t>(std::floor(now));
  for (int k = 0; k < kIntervalCount; ++k) {
    auto& series = s.candles[k];
    const int64_t bucket = candleStart(second, k);
    // On entering a new bucket, the finished candle is recorded as closed and skipped buckets are
    // filled flat at the last close. The new candle then opens at the previous close, and the
    // deque is trimmed to the cap.
    if (bucket > series.back().time) {
      s.closed.emplace_back(k, series.back());
      const int64_t len = kIntervals[k].seconds;
      // Buckets without ticks (the process was paused) stay flat so the series has no holes.
      for (int64_t b = series.back().time + len; b < bucket; b += len) {
        const double last = series.back().close;
        series.push_back(Candle{b, last, last, last, last, 0});
      }
      const double open = series.back().close;
      series.push_back(Candle{bucket, open, open, open, open, 0});
      while (series.size() > kLiveCandleCap) series.pop_front();
    }
    extend(series.back(), price, volume);
  }
  s.quote.price = price;
  s.quote.eventMs = static_cast<int64_t>(now * 1000);
  s.quote.high24h = std::max(s.quote.high24h, price);
  s.quote.low24h = std::min(s.quote.low24h, price);
  // Between refreshes the 24 h figures only accumulate; refreshDailyStats later rebuilds them from
  // hourly candles, dropping what has left the window.
  s.quote.volume24h += volume;
  s.quote.quoteVolume24h += volume * price;
}

std::shared_ptr<const MarketStep> MarketEngine::step(double now) {
  std::shared_ptr<MarketStep> snap;
  {
    std::unique_lock lock(mutex_);
    // Time never runs backwards: a repeated or earlier time moves 1 ms past the last step. dt is
    // clamped to 0.05–5 s, so a long pause adds at most 5 s of variance.
    if (now <= lastStep_) now = lastStep_ + 0.001;
    const double dt = std::clamp(now - lastStep_, 0.05, 5.0);
    lastStep_ = now;
    ++stepCount_;
    for (size_t i = 0; i < states_.size(); ++i) {
      auto& s = states_[i];
      // Clearing closed first means each snapshot lists only the candles closed during this step.
      s.closed.clear();
      tickSymbol(static_cast<int>(i), s, now, dt);
      // Each symbol's 24 h figures are rebuilt from its hourly candles about every 30 s.
      if ((stepCount_ + i) % 120 == 0) refreshDailyStats(s, now);
    }
    snap = snapshot(static_cast<int64_t>(now * 1000));
  }
  // The snapshot is built under the exclusive lock but published under latestMutex_ alone, so
  // readers of latest() are not held up by the tick loop.
  std::lock_guard guard(latestMutex_);
  latest_ = snap;
  return snap;
}

std::shared_ptr<MarketStep> MarketEngine::snapshot(int64_t eventMs) const {
  auto snap = std::make_shared<MarketStep>();
  snap->eventMs = eventMs;
  snap->symbols.resize(states_.size());
  const auto& specs = catalog_.symbols();
  for (size_t i = 0; i < states_.size(); ++i) {
    const auto& s = states_[i];
    auto& out = snap->symbols[i];
    out.quote = s.quote;
    for (int k = 0; k < kIntervalCount; ++k) out.live[k] = s.candles[k].back();
    out.closed = s.closed;
    const Quote& q = s.quote;
    nlohmann::json item = {{"symbol", specs[i].symbol},
                           {"event_ms", q.eventMs},
                           {"ts", static_cast<double>(q.eventMs) / 1000.0},
                           {"price", q.price},
                           {"changePct", roundTo(q.changePct(), 4)},
                           {"open24h", q.open24h},
                           {"high24h", q.high24h},
                           {"low24h", q.low24h},
                           {"quoteVolume", roundTo(q.quoteVolume24h, 2)},
                           {"volume", roundTo(q.volume24h, 3)}};
    // The ticker item is serialised once per step, and the replace handler substitutes invalid
    // UTF-8 instead of throwing.
    out.tickerItem = item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return snap;
}

std::shared_ptr<const MarketStep> MarketEngine::latest() const {
  std::lock_guard guard(latestMutex_);
  return latest_;
}

nlohmann::json MarketEngine::tickerRecord(const MarketStep& step, int symbol, double nowSeconds) const {
  const auto& spec = catalog_.symbols()[static_cast<size_t>(symbol)];
  const Quote& q = step.symbols[static_cast<size_t>(symbol)].quote;
  // Age is clamped at 0 when the clock is behind the quote. status knows only ready and stale
  // (past 120 s), while data_status also reports delayed after 10 s.
  const double age = std::max(0.0, nowSeconds - static_cast<double>(q.eventMs) / 1000.0);
  return {{"symbol", spec.symbol},
          {"base_asset", spec.baseAsset},
          {"name", spec.name},
          {"price", q.price},
          {"changePct", roundTo(q.changePct(), 4)},
          {"open24h", q.open24h},
          {"high", q.high24h},
          {"low", q.low24h},
          {"high24h", q.high24h},
          {"low24h", q.low24h},
          {"volume", roundTo(q.volume24h, 3)},
          {"quoteVolume", roundTo(q.quoteVolume24h, 2)},
          {"event_ms", q.eventMs},
          {"ts", static_cast<double>(q.eventMs) / 1000.0},
          {"data_at", isoTimeFromMs(q.eventMs)},
          {"status", age > kMaxAgeSeconds ? "stale" : "ready"},
          {"age_seconds", roundTo(age, 3)},
          {"data_status", dataStatusBlock(age)},
          {"source", "devservice_market"}};
}

}  // namespace devservice
