/*
 * Produces the dashboard's market figures from hashes of symbol, period and time slot rather than
 * stored data, so a given instant always yields the same numbers, and they change only when a slot
 * rolls over. The liquidation and trade feeds walk backwards over fixed-length slots through
 * slotItems, and each slot gives one event at a hashed time within it. Ratios, flows and
 * liquidation totals hash five-minute slots. marketOverview and marketFeeds assemble these pieces
 * for the channels, and sparkSeries reads hourly klines from MarketEngine.
 */
#include "dashboard_market.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "content_hash.h"
#include "price_path.h"

namespace devservice {
namespace {

constexpr int64_t kSecondMs = 1000;
constexpr int64_t kMinuteMs = 60 * kSecondMs;
constexpr int64_t kHourMs = 60 * kMinuteMs;
constexpr int64_t kLiquidationSlotMs = 15 * kSecondMs;
constexpr int64_t kTradeSlotMs = 25 * kSecondMs;
constexpr int64_t kRatioSlotMs = 5 * kMinuteMs;
constexpr int64_t kFlowSlotMs = 5 * kMinuteMs;

struct Exchange {
  std::string_view code;
  std::string_view label;
};
constexpr std::array<Exchange, 4> kLiveExchanges{{{"binance", "Binance"}, {"okx", "OKX"}, {"bybit", "Bybit"}, {"bitget", "Bitget"}}};

const std::array<std::string_view, 8> kFeedSymbols{"BTCUSDT", "ETHUSDT", "SOLUSDT", "BNBUSDT",
                                                   "XRPUSDT", "DOGEUSDT", "HYPEUSDT", "ZECUSDT"};
const std::array<std::string_view, 8> kSparkSymbols = kFeedSymbols;

// One live row per exchange, stamped with nowMs floored to the minute; for example 125,000 ms
// becomes 120,000.
nlohmann::json sourcesAt(int64_t nowMs) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& e : kLiveExchanges)
    out.push_back({{"exchange", e.code}, {"label", e.label}, {"status", "live"}, {"reason", ""},
                   {"as_of_ms", nowMs / kMinuteMs * kMinuteMs}});
  return out;
}

// A notional between `low` and `high`, skewed towards the low end.
double notional(uint64_t h, uint64_t salt, double low, double high) {
  // low * (high / low)^(u²) runs from low at u 0 to high at u 1, and squaring u keeps most values
  // near low. For example, with 500,000 to 8,000,000 and u 0.5, the ratio 16 raised to 0.25 gives
  // 1,000,000.
  const double u = unitFromHash(h, salt);
  return roundTo(low * std::pow(high / low, u * u), 0);
}

constexpr int kMaxSlotsScanned = 4000;

// The newest `limit` items of the slots before now, optionally only those of one symbol.
template <class MakeItem>
nlohmann::json slotItems(int64_t nowMs, int64_t slotMs, int limit, uint64_t salt, const std::string& symbol,
                         MakeItem make) {
  nlohmann::json items = nlohmann::json::array();
  // Scans slots backwards from the one containing now. A slot's event falls at least a second
  // before the slot ends, and in the current slot it may still be ahead of now and is skipped.
  // Scanning stops after 4000 slots, so a rarely matching symbol filter can return fewer than
  // limit items.
  const int64_t newest = nowMs / slotMs;
  for (int64_t slot = newest; static_cast<int>(items.size()) < limit && newest - slot < kMaxSlotsScanned; --slot) {
    // The salt is the hash's starting value, so feeds with different salts draw independent events
    // from the same slot numbers.
    const uint64_t h = fnv1a64(std::to_string(slot), salt);
    const int64_t at = slot * slotMs + static_cast<int64_t>(unitFromHash(h, 1) * (slotMs - kSecondMs));
    if (at > nowMs) continue;
    auto item = make(slot, h, at);
    if (symbol.empty() || item["symbol"] == symbol) items.push_back(std::move(item));
  }
  return items;
}

// Scales liquidation sizes per symbol: BTCUSDT ranges 25,000 to 3,550,000 USD, while symbols at
// 0.08 range 6,600 to 330,000.
double liquidationShare(const std::string& symbol) {
  if (symbol == "BTCUSDT") return 1.0;
  if (symbol == "ETHUSDT") return 0.55;
  if (symbol == "SOLUSDT") return 0.22;
  return 0.08;
}

}  // namespace

const std::vector<std::string>& multiSourceSymbols() {
  static const std::vector<std::string> symbols{"BTCUSDT", "ETHUSDT", "SOLUSDT", "BNBUSDT", "ZECUSDT"};
  return symbols;
}

bool isDataPeriod(const std::string& period) { return period == "1h" || period == "4h"; }

nlohmann::json liquidationFeed(int64_t nowMs, int limit, const std::string& symbol) {
  // Each liquidation slot is 15 s long; the low hash bits pick the exchange and the bits from
  // eight up pick the symbol.
  auto items = slotItems(nowMs, kLiquidationSlotMs, limit, 0x11C, symbol, [](int64_t slot, uint64_t h, int64_t at) {
    const auto& ex = kLiveExchanges[h % kLiveExchanges.size()];
    const std::string symbol(kFeedSymbols[(h >> 8) % kFeedSymbols.size()]);
    const double scale = liquidationShare(symbol);
    return nlohmann::json{{"id", "liq-" + std::to_string(slot)}, {"symbol", symbol},
                          {"side", unitFromHash(h, 2) < 0.55 ? "long" : "short"},
                          {"notional_usd", notional(h, 3, 20'000 * scale + 5'000, 3'500'000 * scale + 50'000)},
                          {"quote_currency", "USD"}, {"exchange", ex.code}, {"exchange_label", ex.label},
                          {"ts_ms", at}};
  });
  return {{"items", items}, {"sources", sourcesAt(nowMs)}};
}

nlohmann::json tradeFeed(int64_t nowMs, int limit, const std::string& symbol) {
  auto items = slotItems(nowMs, kTradeSlotMs, limit, 0x7AD, symbol, [](int64_t slot, uint64_t h, int64_t at) {
    const auto& ex = kLiveExchanges[h % kLiveExchanges.size()];
    const std::string symbol(kFeedSymbols[(h >> 8) % kFeedSymbols.size()]);
    return nlohmann::json{{"id", "trade-" + std::to_string(slot)}, {"symbol", symbol},
                          {"side", unitFromHash(h, 2) < 0.5 ? "buy" : "sell"},
                          {"notional_usd", notional(h, 3, 500'000, 8'000'000)}, {"quote_currency", "USDT"},
                          {"exchange", ex.code}, {"exchange_label", ex.label}, {"ts_ms", at}};
  });
  return {{"items", items}, {"sources", sourcesAt(nowMs)}};
}

nlohmann::json universeSummary(const SymbolSpec& spec, const std::string& period, int64_t nowMs) {
  const auto& multi = multiSourceSymbols();
  // Symbols outside the multi-source list get Binance-only ratios and a flow scaled by 0.3.
  const bool multiSource = std::find(multi.begin(), multi.end(), spec.symbol) != multi.end();
  return {{"symbol", spec.symbol}, {"period", period}, {"ratios", longShortRatios(spec.symbol, period, nowMs)},
          {"flow", flowCoin(spec, period, nowMs, multiSource)}};
}

nlohmann::json marketFeeds(int64_t nowMs) {
  return {{"liquidations", liquidationFeed(nowMs, 20)}, {"trades", tradeFeed(nowMs, 10)}};
}

nlohmann::json longShortRatios(const std::string& symbol, const std::string& period, int64_t nowMs) {
  // Figures are keyed on the five-minute slot, so they change every five minutes and report the
  // slot start as their check time.
  const int64_t slot = nowMs / kRatioSlotMs;
  const int64_t checked = slot * kRatioSlotMs;
  const auto& multi = multiSourceSymbols();
  const bool multiSource = std::find(multi.begin(), multi.end(), symbol) != multi.end();
  nlohmann::json rows = nlohmann::json::array();
  int order = 1;
  for (const auto& ex : kLiveExchanges) {
    // Extended symbols keep only the Binance row; display_order and rank count only the rows
    // actually added.
    if (!multiSource && ex.code != "binance") continue;
    const uint64_t h = fnv1a64(symbol + period + std::string(ex.code) + std::to_string(slot));
    // Long share lies in 42 to 66 percent, and short is its complement, each rounded to two
    // places.
    const double longPct = roundTo(42 + unitFromHash(h, 1) * 24, 2);
    rows.push_back({{"exchange", ex.code}, {"label", ex.label}, {"status", "live"}, {"long_pct", longPct},
                    {"short_pct", roundTo(100 - longPct, 2)}, {"display_order", order}, {"rank", order},
                    {"last_checked_ms", checked}, {"reason", ""}, {"as_of_ms", checked}});
    ++order;
  }
  // Two sources that exist but are not usable right now.
  rows.push_back({{"exchange", "htx"}, {"label", "HTX"}, {"status", "live"}, {"long_pct", 50.0}, {"short_pct", 50.0},
                  {"display_order", order}, {"rank", order}, {"last_checked_ms", checked}, {"reason", ""},
                  {"as_of_ms", checked}});
  ++order;
  rows.push_back({{"exchange", "gate"}, {"label", "Gate"}, {"status", "not_integrated"}, {"long_pct", nullptr},
                  {"short_pct", nullptr}, {"display_order", order}, {"rank", order}, {"last_checked_ms", checked},
                  {"reason", "尚未接入"}, {"as_of_ms", nullptr}});
  // The top-trader row uses its own hash key, giving a long share of 45 to 65 percent.
  const uint64_t h = fnv1a64(symbol + period + "top" + std::to_string(slot));
  const double topLong = roundTo(45 + unitFromHash(h, 1) * 20, 2);
  nlohmann::json realtime = nlohmann::json::array(
      {{{"exchange", "binance"}, {"label", "Binance 大户持仓"}, {"long_pct", topLong}, {"short_pct", roundTo(100 - topLong, 2)}}});
  return {{"symbol", symbol}, {"period", period}, {"rows", rows}, {"realtime_rows", realtime},
          {"note", "账户比统计净多、净空账户数量，不代表持仓资金比例或全市场方向。各交易所统计范围不同，不简单平均。"}};
}

nlohmann::json liquidationTotals(const SymbolSpec& spec, int64_t nowMs) {
  const int64_t slot = nowMs / kFlowSlotMs;
  nlohmann::json windows = nlohmann::json::object();
  const std::array<std::pair<std::string_view, double>, 4> spans{{{"1h", 1}, {"4h", 4}, {"12h", 12}, {"24h", 24}}};
  double carried = 0;
  for (const auto& [label, hours] : spans) {
    const uint64_t h = fnv1a64(spec.symbol + std::string(label) + std::to_string(slot));
    // Roughly 0.05 % of the day's turnover per hour, growing with the window.
    const double total = std::max(carried + 1, roundTo(spec.quoteVolume24h * 0.0005 * hours * (0.6 + unitFromHash(h, 1) * 0.8), 0));
    carried = total;
    // Long share of the total lies in 35 to 65 percent.
    const double longShare = 0.35 + unitFromHash(h, 2) * 0.3;
    windows[std::string(label)] = {{"total_usd", total}, {"long_usd", roundTo(total * longShare, 0)},
                                   {"short_usd", roundTo(total * (1 - longShare), 0)}};
  }
  return {{"symbol", spec.symbol}, {"windows", windows}, {"quote_currency", "USD"}, {"sources", sourcesAt(nowMs)}};
}

nlohmann::json flowCoin(const SymbolSpec& spec, const std::string& period, int64_t nowMs, bool multiSource) {
  const int64_t slot = nowMs / kFlowSlotMs;
  const uint64_t h = fnv1a64(spec.symbol + period + std::to_string(slot));
  const double buyPct = roundTo(38 + unitFromHash(h, 1) * 24, 1);
  const double hours = period == "4h" ? 4 : 1;
  // Net equals hourly volume × hours × (buy% − 50) / 100. For example, 2.4e9 daily volume over 4h
  // at 55 percent gives 20,000,000, or 6,000,000 when the 0.3 factor applies.
  const double net = roundTo(spec.quoteVolume24h / 24 * hours * (buyPct - 50) / 100 * (multiSource ? 1 : 0.3), 0);
  // Between 48 and 52 percent inclusive the direction is "balanced".
  const char* direction = buyPct > 52 ? "buy" : (buyPct < 48 ? "sell" : "balanced");
  nlohmann::json sources = nlohmann::json::array();
  for (const auto& ex : kLiveExchanges) {
    sources.push_back(ex.code);
    if (!multiSource) break;  // extended symbols: the Binance sample only
  }
  return {{"symbol", spec.symbol}, {"net_quote", net}, {"quote_currency", "USDT"}, {"direction", direction},
          {"buy_pct", buyPct}, {"available_sources", sources.size()}, {"window_end_ms", slot * kFlowSlotMs},
          {"sources", sources}};
}

nlohmann::json fundFlows(const MarketCatalog& catalog, const std::string& period, int64_t nowMs) {
  nlohmann::json coins = nlohmann::json::array();
  // Only BTCUSDT and ETHUSDT, each skipped when the catalog lacks it, and always treated as
  // multi-source.
  for (const std::string symbol : {"BTCUSDT", "ETHUSDT"}) {
    const int index = catalog.indexOf(symbol);
    if (index >= 0) coins.push_back(flowCoin(catalog.symbols()[static_cast<size_t>(index)], period, nowMs, true));
  }
  return {{"period", period},
          {"overview", {{"coins", coins}, {"note", "采样可能不完整，不是充值提现或链上资金流入流出。"}}},
          {"observed", {{"sources", sourcesAt(nowMs)}}}};
}

nlohmann::json marketOverview(const MarketCatalog& catalog, int64_t nowMs) {
  nlohmann::json ratios = nlohmann::json::object();
  nlohmann::json liquidations = nlohmann::json::object();
  for (const auto& symbol : multiSourceSymbols()) {
    for (const std::string period : {"1h", "4h"}) ratios[symbol][period] = longShortRatios(symbol, period, nowMs);
    const int index = catalog.indexOf(symbol);
    // Symbols missing from the catalog get ratios but no liquidation totals.
    if (index >= 0) liquidations[symbol] = liquidationTotals(catalog.symbols()[static_cast<size_t>(index)], nowMs);
  }
  nlohmann::json flows = nlohmann::json::object();
  for (const std::string period : {"1h", "4h"}) flows[period] = fundFlows(catalog, period, nowMs);
  return {{"ratios", ratios}, {"liquidations", liquidations}, {"flows", flows}};
}

nlohmann::json sparkSeries(const MarketEngine& market, int64_t nowMs) {
  nlohmann::json out = nlohmann::json::object();
  // Symbols missing from the catalog are left out; each present one gets 25 one-hour klines
  // stamped with nowMs.
  for (auto symbol : kSparkSymbols) {
    const int index = market.catalog().indexOf(std::string(symbol));
    if (index < 0) continue;
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& c : market.klines(index, kOneHour, 25, std::nullopt)) rows.push_back(klineJson(c));
    out[std::string(symbol)] = {{"at", nowMs}, {"rows", rows}};
  }
  return out;
}

}  // namespace devservice
