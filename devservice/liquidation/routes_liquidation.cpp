// Liquidation map endpoints:
//   GET  /api/market/liquidation/catalog?source=      the symbols an exchange covers, with their status
//   GET  /api/market/liquidation/map?symbol=&window=&cols=&rows=&source=[&version=]
//   POST /api/market/liquidation/demand {symbol, source}
// A map is computed at most every 30 s per view (and again when a new column starts), so its revision
// stays put between polls; a request that names the current revision gets {unchanged: true}. The
// service answers its own resolution per range (`cols` and `rows` of the request are accepted and
// checked but do not change the grid): 6h 360, 24h 720, 3d 432 and 7d 672 columns, 300 price bands.
//
// Development only (--dev-mailbox): POST /api/dev/liquidation/damage {source, symbol, window, mode}
// makes the service send that view damaged ("truncated" heat text, a "nan" amount, wrong "dims") until
// mode "off", so that the client's refusal of invalid views is tested against the real service.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "liquidation/liquidation_model.h"
#include "liquidation/liquidation_routes.h"
#include "log.h"
#include "routes.h"

namespace devservice {
namespace {

constexpr int64_t kRecomputeMs = 30000;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct CachedView {
  std::shared_ptr<const nlohmann::json> view;
  int64_t computedMs = 0;
  int64_t columnStartMs = 0;
};

struct LiquidationState {
  std::mutex mutex;
  std::map<std::string, CachedView> views;
  std::map<std::string, std::string> damage;  // view key -> mode (development only)
  std::map<std::string, int> demand;          // source:symbol -> times asked
};

std::string requiredSource(const Request& req) {
  const std::string source = req.queryValue("source").value_or("binance");
  if (!liquidation::isMapSource(source)) throw ApiError{400, "不支持的清算数据来源：" + source.substr(0, 20)};
  return source;
}

void checkResolution(const Request& req, const char* name, int max) {
  const auto text = req.queryValue(name);
  if (!text) return;
  try {
    size_t used = 0;
    const int value = std::stoi(*text, &used);
    if (used == text->size() && value >= 1 && value <= max) return;
  } catch (const std::exception&) {
  }
  throw ApiError{400, std::string("参数 ") + name + " 无效"};
}

std::shared_ptr<const nlohmann::json> currentView(LiquidationState& state, Services& s, const std::string& source,
                                                  int index, const std::string& range) {
  const std::string key = source + ":" + s.market.catalog().symbols()[static_cast<size_t>(index)].symbol + ":" + range;
  const int64_t now = nowMs();
  const int64_t columnMs = liquidation::findRange(range)->columnSeconds * 1000;
  const int64_t columnStart = now / columnMs * columnMs;
  {
    std::lock_guard lock(state.mutex);
    auto it = state.views.find(key);
    if (it != state.views.end() && now - it->second.computedMs < kRecomputeMs && it->second.columnStartMs == columnStart)
      return it->second.view;
  }
  auto view = std::make_shared<const nlohmann::json>(liquidation::buildMapView(s.market, source, index, range, now));
  std::lock_guard lock(state.mutex);
  state.views[key] = CachedView{view, now, columnStart};
  return view;
}

void applyDamage(nlohmann::json& view, const std::string& mode) {
  if (!view.contains("heat_u8")) return;
  if (mode == "truncated") {
    std::string heat = view["heat_u8"].get<std::string>();
    heat.pop_back();
    view["heat_u8"] = heat;
  } else if (mode == "nan") {
    std::string notional = view["notional_f32le"].get<std::string>();
    notional.replace(0, 8, "AADA/wAA");  // the first float becomes a quiet NaN (00 00 c0 ff)
    view["notional_f32le"] = notional;
  } else if (mode == "dims") {
    view["cols"] = view["cols"].get<int>() + 1;
  }
}

Response map(const Request& req, Services& s, LiquidationState& state) {
  const std::string source = requiredSource(req);
  const std::string symbol = req.queryValue("symbol").value_or("");
  const int index = symbolIndexOrThrow(s, symbol, 404);
  const std::string range = req.queryValue("window").value_or("24h");
  if (!liquidation::findRange(range)) throw ApiError{400, "不支持的时间范围：" + range.substr(0, 10)};
  checkResolution(req, "cols", 720);
  checkResolution(req, "rows", 300);
  const auto view = currentView(state, s, source, index, range);
  std::string damage;
  {
    std::lock_guard lock(state.mutex);
    auto it = state.damage.find(source + ":" + symbol + ":" + range);
    if (it != state.damage.end()) damage = it->second;
  }
  const std::string revision = (*view)["view_revision"].get<std::string>();
  if (damage.empty() && req.queryValue("version").value_or("") == revision) {
    return Response::json({{"unchanged", true},
                           {"source", source},
                           {"symbol", symbol},
                           {"window", (*view)["window"]},
                           {"requested_window", range},
                           {"view_revision", revision},
                           {"observed_ms", nowMs()}});
  }
  nlohmann::json answer = *view;
  answer["observed_ms"] = nowMs();
  if (!damage.empty()) applyDamage(answer, damage);
  return Response::json(answer);
}

Response catalog(const Request& req, Services& s) {
  return Response::json(liquidation::mapCatalog(s.market.catalog(), requiredSource(req)));
}

Response demand(const Request& req, Services& s, LiquidationState& state) {
  const nlohmann::json body = req.jsonObject();
  const std::string symbol = requiredString(body, "symbol", 40);
  const std::string source = requiredString(body, "source", 20);
  if (!liquidation::isMapSource(source)) throw ApiError{400, "不支持的清算数据来源：" + source};
  const int index = symbolIndexOrThrow(s, symbol, 404);
  int count;
  {
    std::lock_guard lock(state.mutex);
    count = ++state.demand[source + ":" + symbol];
  }
  return Response::json({{"accepted", true}, {"status", liquidation::coverageStatus(source, index)}, {"requests", count}});
}

Response damage(const Request& req, Services& s, LiquidationState& state) {
  const nlohmann::json body = req.jsonObject();
  const std::string source = requiredString(body, "source", 20);
  const std::string symbol = requiredString(body, "symbol", 40);
  const std::string range = requiredString(body, "window", 10);
  const std::string mode = requiredString(body, "mode", 20);
  if (!liquidation::isMapSource(source) || !liquidation::findRange(range)) throw ApiError{400, "未知的清算图选择"};
  symbolIndexOrThrow(s, symbol, 404);
  if (mode != "truncated" && mode != "nan" && mode != "dims" && mode != "off")
    throw ApiError{400, "未知的损坏方式：" + mode.substr(0, 20)};
  const std::string key = source + ":" + symbol + ":" + range;
  {
    std::lock_guard lock(state.mutex);
    if (mode == "off") state.damage.erase(key);
    else state.damage[key] = mode;
  }
  logInfo("dev_liquidation_damage", {{"view", key}, {"mode", mode}});
  return Response::json({{"view", key}, {"mode", mode}});
}

}  // namespace

void registerLiquidationRoutes(Router& router, Services& services) {
  auto state = std::make_shared<LiquidationState>();
  Services* s = &services;
  router.add(http::verb::get, "/api/market/liquidation/catalog", [s](const Request& r) { return catalog(r, *s); });
  router.add(
      http::verb::get, "/api/market/liquidation/map", [s, state](const Request& r) { return map(r, *s, *state); },
      Execution::Blocking);
  router.add(http::verb::post, "/api/market/liquidation/demand", [s, state](const Request& r) { return demand(r, *s, *state); });
  if (services.options.devMailbox) {
    router.add(http::verb::post, "/api/dev/liquidation/damage", [s, state](const Request& r) { return damage(r, *s, *state); });
  }
}

}  // namespace devservice
