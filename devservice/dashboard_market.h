#pragma once
// Generated market-structure data: the liquidation and large-trade feeds, long/short account ratios per
// exchange, liquidation totals, taker fund flows, and sparklines from the simulated market's candles.
// Values follow the wall clock's time slots, so an answer stays the same within its slot.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "market_engine.h"

namespace devservice {

// The symbols with several exchange sources (others are "extended" symbols).
const std::vector<std::string>& multiSourceSymbols();
bool isDataPeriod(const std::string& period);  // "1h" or "4h"

// {liquidations: {items, sources}, trades: {items, sources}}
nlohmann::json marketFeeds(int64_t nowMs);
// {items, sources}: the newest liquidations or large trades, of every symbol or (non-empty `symbol`) of one.
nlohmann::json liquidationFeed(int64_t nowMs, int limit, const std::string& symbol = {});
nlohmann::json tradeFeed(int64_t nowMs, int limit, const std::string& symbol = {});

// {rows, realtime_rows, note}
nlohmann::json longShortRatios(const std::string& symbol, const std::string& period, int64_t nowMs);
// {windows: {"1h"|"4h"|"12h"|"24h": {total_usd, long_usd, short_usd}}, quote_currency, sources}
nlohmann::json liquidationTotals(const SymbolSpec& spec, int64_t nowMs);
// One coin of the flow overview: {symbol, net_quote, quote_currency, direction, buy_pct, available_sources,
// window_end_ms, sources}; extended symbols come from one exchange's sample.
nlohmann::json flowCoin(const SymbolSpec& spec, const std::string& period, int64_t nowMs, bool multiSource);
// {symbol, period, ratios, flow}: the market-wide sample's view of one symbol.
nlohmann::json universeSummary(const SymbolSpec& spec, const std::string& period, int64_t nowMs);
// {overview: {coins, note}, observed: {sources}}
nlohmann::json fundFlows(const MarketCatalog& catalog, const std::string& period, int64_t nowMs);
// {ratios: {symbol: {period: ...}}, liquidations: {symbol: ...}, flows: {period: ...}}
nlohmann::json marketOverview(const MarketCatalog& catalog, int64_t nowMs);

// {symbol: {at, rows}} — the last 25 hourly candles of the home screen's symbols.
nlohmann::json sparkSeries(const MarketEngine& market, int64_t nowMs);

}  // namespace devservice
