// Public data: the combined dashboard (GET /api/v1/public-dashboard, signed in), the coin logo table,
// and the single endpoints the dashboard's channels stand for (news lists, archive, macro calendar and
// news detail; long/short ratios, liquidation totals, fund flows and the market-wide sample of
// /market/universe/*), which screens fetch themselves when the dashboard has not delivered them yet.
#include <chrono>
#include <charconv>

#include "dashboard_channels.h"
#include "dashboard_market.h"
#include "dashboard_news.h"
#include "news/article_body.h"
#include "routes.h"

namespace devservice {
namespace {

// Prefix of each logo link. coinIcons appends the base asset and ".png".
constexpr const char* kLogoBase = "https://bin.bnbstatic.com/static/assets/logos/";

// Wall-clock milliseconds since the epoch, passed as "now" to each data generator below.
int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// from_chars must consume the whole text, so "10x" or " 10" fails, and the value must be within
// 1..most. A missing limit gives the fallback. Example: with fallback 30 and most 50, limit=51 is
// a 400 BAD_LIMIT, and no limit gives 30.
int limitParam(const Request& req, int fallback, int most) {
  const auto text = req.queryValue("limit");
  if (!text) return fallback;
  int value = 0;
  auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || ptr != text->data() + text->size() || value < 1 || value > most)
    throw ApiError{400, "limit 必须是 1 到 " + std::to_string(most) + " 的整数", "BAD_LIMIT"};
  return value;
}

// A missing period means "1h"; whatever isDataPeriod rejects is a 400.
std::string periodParam(const Request& req) {
  const std::string period = req.queryValue("period").value_or("1h");
  if (!isDataPeriod(period)) throw ApiError{400, "period 只支持 1h 或 4h", "BAD_PERIOD"};
  return period;
}

// A missing symbol becomes "", which symbolIndexOrThrow answers with 400, while an unknown symbol
// is 404. The returned reference points into the catalog's symbol list.
const SymbolSpec& symbolParam(const Request& req, Services& s) {
  const std::string symbol = req.queryValue("symbol").value_or("");
  return s.market.catalog().symbols()[static_cast<size_t>(symbolIndexOrThrow(s, symbol))];
}

// The sentiment record exactly as GET /api/fear-greed answers it.
nlohmann::json fearRecord(const Router& router) {
  // Builds a synthetic GET and runs it through the router, so the dashboard's sentiment is exactly
  // the /api/fear-greed answer. A missing route, a non-200 status or an unparsable body yields
  // null instead of an error.
  Request req;
  req.method = http::verb::get;
  req.path = "/api/fear-greed";
  const auto match = router.find(req);
  if (!match.handler) return nullptr;
  const Response res = Router::invoke(*match.handler, req);
  if (res.status != 200) return nullptr;
  // Parsing with exceptions off returns a discarded value on bad JSON, which is turned into null
  // below.
  auto parsed = nlohmann::json::parse(res.body, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json(nullptr) : parsed;
}

// Requires sign-in and a channels parameter. versions is optional, and an absent one is parsed
// from an empty string. The fear-greed record is handed over as a callable, so the builder decides
// whether it is fetched.
Response dashboard(const Request& req, Services& s, const Router& router) {
  requireUser(req, s);
  const auto channels = req.queryValue("channels");
  if (!channels) throw ApiError{400, "缺少参数 channels", "BAD_CHANNELS"};
  const auto names = parseChannelList(*channels);
  const auto held = parseVersions(req.queryValue("versions").value_or(""));
  DashboardBuilder builder(s.market, [&router] { return fearRecord(router); }, wallMs());
  return Response::json(builder.answer(names, held));
}

// Accepts only 1 to 32 uppercase ASCII letters and digits. "BTC" and "1000PEPE" pass, "btc" and ""
// do not, so each logo link is built only from plain names.
bool isLogoKey(const std::string& base) {
  if (base.empty() || base.size() > 32) return false;
  for (unsigned char c : base)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Symbols that share a base asset write the same key, so the object holds one entry per base
// asset.
Response coinIcons(Services& s) {
  nlohmann::json logos = nlohmann::json::object();
  for (const auto& spec : s.market.catalog().symbols())
    if (isLogoKey(spec.baseAsset)) logos[spec.baseAsset] = kLogoBase + spec.baseAsset + ".png";
  return Response::json({{"logos", logos}});
}

// Only kind=crypto, the default, is accepted. limit defaults to 30, at most 50.
Response newsList(const Request& req) {
  if (req.queryValue("kind").value_or("crypto") != "crypto") throw ApiError{400, "kind 只支持 crypto", "BAD_KIND"};
  return Response::json(cryptoNews(wallMs(), limitParam(req, 30, 50)));
}

// kind is passed to newsDetail without checking it. A missing id is a 400, and an id newsDetail
// does not find is a 404.
Response newsDetailRoute(const Request& req) {
  const std::string kind = req.queryValue("kind").value_or("crypto");
  const std::string id = req.queryValue("id").value_or("");
  if (id.empty()) throw ApiError{400, "缺少参数 id", "BAD_REQUEST"};
  auto detail = newsDetail(kind, id, wallMs());
  if (!detail) throw ApiError{404, "未找到该条快讯", "NEWS_NOT_FOUND"};
  return Response::json(*detail);
}

// /market/universe/events?kind=liquidation|trade&symbol=ALL|<symbol>&limit=n
Response universeEvents(const Request& req, Services& s) {
  // kind is required and must be one of the two feeds. The limit defaults to 20, up to 100.
  const std::string kind = req.queryValue("kind").value_or("");
  if (kind != "liquidation" && kind != "trade") throw ApiError{400, "kind 只支持 liquidation 或 trade", "BAD_KIND"};
  std::string symbol = req.queryValue("symbol").value_or("ALL");
  // A missing symbol or "ALL" becomes an empty string, which is passed to the feed for every
  // symbol. Any other text must be a known symbol, giving 404 when unknown, and is then passed on
  // as written.
  if (symbol == "ALL") symbol.clear();
  else symbolIndexOrThrow(s, symbol);
  const int limit = limitParam(req, 20, 100);
  return Response::json(kind == "trade" ? tradeFeed(wallMs(), limit, symbol) : liquidationFeed(wallMs(), limit, symbol));
}

}  // namespace

void registerDashboardRoutes(Router& router, Services& services) {
  // Module-level news and macro settings are taken from the options here, before any route can
  // run.
  setHostileNews(services.options.devMailbox);
  setMacroSeed(services.options.seed);
  Services* s = &services;
  // Only the dashboard and the watch routes are Blocking and need sign-in. All other routes here
  // are public.
  const Router* r = &router;
  router.add(http::verb::get, "/api/v1/public-dashboard", [s, r](const Request& req) { return dashboard(req, *s, *r); },
             Execution::Blocking);
  router.add(http::verb::get, "/api/market/coin-icons", [s](const Request&) { return coinIcons(*s); });
  router.add(http::verb::get, "/api/v1/news/list", [](const Request& req) { return newsList(req); });
  // The archive cursor is passed through as an optional value without checking it here.
  router.add(http::verb::get, "/api/v1/news/archive", [](const Request& req) {
    return Response::json(newsArchive(wallMs(), limitParam(req, 30, 50), req.queryValue("cursor")));
  });
  router.add(http::verb::get, "/api/v1/news/macro",
             [](const Request& req) { return Response::json(macroCalendar(wallMs(), limitParam(req, 20, 100))); });
  router.add(http::verb::get, "/api/v1/news/detail", [](const Request& req) { return newsDetailRoute(req); });
  // longShortRatios takes only the symbol name, while liquidationTotals and universeSummary take
  // the whole spec.
  router.add(http::verb::get, "/api/market/longshort", [s](const Request& req) {
    return Response::json(longShortRatios(symbolParam(req, *s).symbol, periodParam(req), wallMs()));
  });
  router.add(http::verb::get, "/api/market/liquidations",
             [s](const Request& req) { return Response::json(liquidationTotals(symbolParam(req, *s), wallMs())); });
  router.add(http::verb::get, "/api/market/fund-flows", [s](const Request& req) {
    return Response::json(fundFlows(s->market.catalog(), periodParam(req), wallMs()));
  });
  router.add(http::verb::get, "/api/market/universe/summary", [s](const Request& req) {
    return Response::json(universeSummary(symbolParam(req, *s), periodParam(req), wallMs()));
  });
  // Same answer as /api/market/liquidations, under the universe path.
  router.add(http::verb::get, "/api/market/universe/liquidations",
             [s](const Request& req) { return Response::json(liquidationTotals(symbolParam(req, *s), wallMs())); });
  router.add(http::verb::get, "/api/market/universe/events", [s](const Request& req) { return universeEvents(req, *s); });
  // The service starts sampling a symbol a user looks at; the sample here is always there.
  router.add(http::verb::post, "/api/market/universe/watch", [s](const Request& req) {
    // Sign-in is required, but the route only checks the symbol and echoes it back. Nothing else
    // is recorded.
    requireUser(req, *s);
    return Response::json({{"ok", true}, {"symbol", symbolParam(req, *s).symbol}});
  }, Execution::Blocking);
}

}  // namespace devservice
