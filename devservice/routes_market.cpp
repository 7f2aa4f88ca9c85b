// Market data: symbol catalog, tickers, gainers and losers, candles, fear and greed.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "routes.h"
#include "tick_hub.h"

namespace devservice {
namespace {

// Largest number of distinct symbols one /api/tickers call may ask for.
constexpr size_t kMaxTickerSymbols = 100;
// Length of each of the gainers and losers lists.
constexpr size_t kRankSize = 20;

// The whole text must parse as a 64-bit integer. "12abc", "" and out-of-range values all give
// nullopt.
std::optional<int64_t> parseInteger(const std::string& text) {
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The distinct symbols of a comma-separated list, in first-seen order; stops as soon as more than `cap`
// distinct symbols were found (the caller refuses the list then).
std::vector<std::string> splitSymbols(const std::string& list, size_t cap) {
  std::vector<std::string> out;
  // The views point into `list`, which outlives this function.
  std::unordered_set<std::string_view> seen;
  size_t pos = 0;
  // `pos <= size` lets a trailing empty item be examined. `out.size() <= cap` lets the loop
  // collect cap+1 items, so the caller can see an over-long list. Example: "BTC, ETH,,BTC" gives
  // ["BTC", "ETH"], since blanks and the repeat are skipped.
  while (pos <= list.size() && out.size() <= cap) {
    size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    std::string_view item(list.data() + pos, end - pos);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty() && seen.insert(item).second) out.emplace_back(item);
    // Skips past the comma. After the last item pos becomes size+1, which ends the loop.
    pos = end + 1;
  }
  return out;
}

Response symbols(Services& s) {
  // One market step and one "now" serve every record, so all items come from the same moment.
  const auto step = s.market.latest();
  const double now = wallSeconds();
  nlohmann::json items = nlohmann::json::array();
  const auto& specs = s.market.catalog().symbols();
  for (size_t i = 0; i < specs.size(); ++i) {
    nlohmann::json entry = s.market.tickerRecord(*step, static_cast<int>(i), now);
    entry["baseAsset"] = specs[i].baseAsset;
    entry["quote_asset"] = "USDT";
    entry["contract_type"] = "PERPETUAL";
    entry["status"] = "TRADING";
    entry["quote_status"] = "ready";
    items.push_back(std::move(entry));
  }
  return Response::json({{"items", std::move(items)}, {"count", specs.size()}});
}

Response tickers(const Request& req, Services& s) {
  const auto list = req.queryValue("symbols");
  if (!list || list->empty()) throw ApiError{400, "缺少参数 symbols"};
  const auto wanted = splitSymbols(*list, kMaxTickerSymbols);
  // splitSymbols stops at 101 distinct names, so more than 100 distinct symbols are refused, while
  // repeats and blanks do not count.
  if (wanted.size() > kMaxTickerSymbols) throw ApiError{400, "一次最多查询 100 个交易对"};
  const auto step = s.market.latest();
  const double now = wallSeconds();
  nlohmann::json out = nlohmann::json::array();
  for (const auto& symbol : wanted) {
    const int index = s.market.catalog().indexOf(symbol);
    // Unknown symbols are left out silently, so the array can be shorter than the request or
    // empty.
    if (index >= 0) out.push_back(s.market.tickerRecord(*step, index, now));  // unknown symbols are left out
  }
  return Response::json(out);
}

Response ticker(const Request& req, Services& s) {
  const int index = symbolIndexOrThrow(s, req.queryValue("symbol").value_or(""));
  return Response::json(s.market.tickerRecord(*s.market.latest(), index, wallSeconds()));
}

Response gainers(Services& s) {
  const auto step = s.market.latest();
  std::vector<int> order(step->symbols.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Sorts descending by 24 h change. Losers are read from the end of the same order, so with 20 or
  // fewer symbols both lists hold every symbol, in reverse order of each other.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return step->symbols[static_cast<size_t>(a)].quote.changePct() > step->symbols[static_cast<size_t>(b)].quote.changePct();
  });
  const double now = wallSeconds();
  nlohmann::json up = nlohmann::json::array(), down = nlohmann::json::array();
  for (size_t i = 0; i < kRankSize && i < order.size(); ++i) {
    up.push_back(s.market.tickerRecord(*step, order[i], now));
    down.push_back(s.market.tickerRecord(*step, order[order.size() - 1 - i], now));
  }
  return Response::json({{"gainers", up}, {"losers", down}});
}

Response klines(const Request& req, Services& s) {
  // Here an unknown symbol is a 400, not the default 404.
  const int index = symbolIndexOrThrow(s, req.queryValue("symbol").value_or(""), 400);
  const std::string intervalText = req.queryValue("interval").value_or("");
  const auto interval = intervalIndex(intervalText);
  // The echoed interval is cut to 16 characters.
  if (!interval) throw ApiError{400, "不支持的周期：" + intervalText.substr(0, 16)};
  int limit = 500;
  if (auto text = req.queryValue("limit")) {
    auto n = parseInteger(*text);
    if (!n || *n < 1) throw ApiError{400, "limit 必须是 1 到 1000 的整数"};
    // Values above kMaxKlines are clamped rather than refused. A missing limit gives 500.
    limit = static_cast<int>(std::min<int64_t>(*n, MarketEngine::kMaxKlines));
  }
  std::optional<int64_t> before;
  if (auto text = req.queryValue("before")) {
    auto n = parseInteger(*text);
    // before is in seconds and must be positive; when absent, the newest candles are returned.
    if (!n || *n <= 0) throw ApiError{400, "before 必须是以秒为单位的正整数时间"};
    before = *n;
  }
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& c : s.market.klines(index, *interval, limit, before)) rows.push_back(klineJson(c));
  return Response::json(rows);
}

// The bands are 0–24, 25–44, 45–54, 55–74 and 75 or more. For example 44 is "Fear" and 45 is
// "Neutral".
std::string classify(int value) {
  if (value < 25) return "Extreme Fear";
  if (value < 45) return "Fear";
  if (value < 55) return "Neutral";
  if (value < 75) return "Greed";
  return "Extreme Greed";
}

nlohmann::json sentiment(int value) { return {{"value", value}, {"classification", classify(value)}}; }

// Today's value follows market breadth (turnover-weighted 24 h change); past days are fixed per date.
Response fearGreed(Services& s) {
  const auto step = s.market.latest();
  double weighted = 0, weight = 0;
  // The average is weighted by 24 h quote volume. Example: +2% on volume 300 and −1% on volume 100
  // give (600 − 100) / 400 = 1.25.
  for (const auto& sym : step->symbols) {
    weighted += sym.quote.changePct() * sym.quote.quoteVolume24h;
    weight += sym.quote.quoteVolume24h;
  }
  // With zero total volume the breadth is 0, which gives the neutral-ish 52.
  const double breadth = weight > 0 ? weighted / weight : 0;
  // Each point of breadth moves the score by 7, clamped to 3..97. Example: 52 + 1.25 × 7 = 60.75,
  // which rounds to 61, "Greed".
  const int value = static_cast<int>(std::lround(std::clamp(52.0 + breadth * 7.0, 3.0, 97.0)));
  // The day number since the epoch in UTC. It keys the past values, so they change only at
  // midnight.
  const int64_t day = static_cast<int64_t>(wallSeconds()) / 86400;
  // Past values fall between 15 and 85 and depend only on the seed and the day. Yesterday and last
  // week therefore stay the same across requests and restarts with the same seed.
  auto pastValue = [&](int64_t d) {
    return static_cast<int>(15 + std::lround(70 * hashUnit(s.options.seed ^ 0xFEA5, static_cast<uint64_t>(d))));
  };
  nlohmann::json out = sentiment(value);
  out["yesterday"] = sentiment(pastValue(day - 1));
  out["last_week"] = sentiment(pastValue(day - 7));
  out["updated_at"] = isoTimeFromMs(step->eventMs);
  // Age of the latest step in seconds, floored at 0 in case the step's time is ahead of the wall
  // clock.
  out["data_status"] = dataStatusBlock(std::max(0.0, wallSeconds() - static_cast<double>(step->eventMs) / 1000.0));
  return Response::json(out);
}

}  // namespace

// None of these routes needs sign-in, and none is registered as Blocking.
void registerMarketRoutes(Router& router, Services& services) {
  Services* s = &services;
  router.add(http::verb::get, "/api/symbols", [s](const Request&) { return symbols(*s); });
  router.add(http::verb::get, "/api/tickers", [s](const Request& req) { return tickers(req, *s); });
  router.add(http::verb::get, "/api/ticker", [s](const Request& req) { return ticker(req, *s); });
  router.add(http::verb::get, "/api/gainers", [s](const Request&) { return gainers(*s); });
  router.add(http::verb::get, "/api/klines", [s](const Request& req) { return klines(req, *s); });
  router.add(http::verb::get, "/api/fear-greed", [s](const Request&) { return fearGreed(*s); });
}

}  // namespace devservice
