// /api/v1/smart-money/...: discovery, the action feed, rankings, wallet pages, identity evidence, home
// insights and the signed-in user's follows with their alert settings. With --dev-mailbox,
// POST /api/dev/smart-money/act makes a wallet act at once (so that alerts can be fired on demand).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "follow_store.h"
#include "population.h"
#include "routes.h"
#include "smart_world.h"

namespace devservice {
namespace {

using smartmoney::Follow;
using smartmoney::FollowStore;
using smartmoney::SmartWorld;

// Registers the smart-money HTTP handlers on a router; each handler checks its query, path or JSON
// input, signs in the caller where required, and hands off to one shared SmartContext. The context
// pairs a SmartWorld, which simulates wallet activity and answers the read queries, with a
// FollowStore kept in smartmoney.sqlite3 under the data directory. Handlers that need the caller's
// follows load them first and pass them to the world, so that responses can flag followed wallets
// and count unread actions. Bad input surfaces as ApiError with an HTTP status and an error code.
constexpr double kMaxAlertAmount = 1e12;
// This order is the order kindsFrom returns, whatever order the request used, and a new follow
// starts with all four kinds.
const std::vector<std::string> kAllKinds{"open", "add", "reduce", "close"};

// Wall-clock milliseconds since the Unix epoch. Every handler passes this to the world as its
// "now", so the simulated history keeps pace with real time.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Built once at registration and shared by every route through a shared_ptr captured in each
// lambda. The world's start time is the registration time.
struct SmartContext {
  SmartContext(Services& services, int64_t startMs)
      : services(services),
        world(services.options.seed, services.market, startMs),
        follows(services.options.dataDir / "smartmoney.sqlite3") {}
  Services& services;
  SmartWorld world;
  FollowStore follows;
};

// A missing or empty parameter gives the fallback. The whole text must parse: "30" gives 30, while
// "30x" throws 400. Out-of-range or non-numeric text makes std::stoi throw invalid_argument or
// out_of_range, both logic_errors, which map to the same 400.
int intParam(const Request& req, const char* name, int fallback) {
  const auto value = req.queryValue(name);
  if (!value || value->empty()) return fallback;
  try {
    size_t used = 0;
    const int parsed = std::stoi(*value, &used);
    if (used != value->size()) throw ApiError{400, std::string("参数格式不正确：") + name, "BAD_REQUEST"};
    return parsed;
  } catch (const std::logic_error&) {
    throw ApiError{400, std::string("参数格式不正确：") + name, "BAD_REQUEST"};
  }
}

// Only 1 to 18 decimal digits are accepted, so std::stoll cannot overflow (18 nines is below the
// int64 maximum). A sign, a letter or an empty id is answered as a missing record (404), not as a
// bad request.
int64_t idParam(const Request& req) {
  const std::string text = req.param("id");
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    throw ApiError{404, "关注记录不存在", "NOT_FOUND"};
  return std::stoll(text);
}

// Only 0x-prefixed addresses are folded to lower case ("0xAbC" gives "0xabc"). Other families keep
// their case. This is the same rule SmartWorld uses in sameAddressKey.
std::string canonicalAddress(const std::string& address) {
  if (address.rfind("0x", 0) != 0) return address;
  std::string out = address;
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The pair of a request, checked; the platform defaults to the address family's own.
std::pair<std::string, std::string> walletPair(std::string address, std::string platform) {
  // Returns {platform, canonical address}. An empty family means the address format is not
  // recognised. With no platform given, the family itself becomes the platform, which isValidPair
  // must then accept.
  if (address.size() > 128) throw ApiError{400, "地址格式不正确", "BAD_ADDRESS"};
  const std::string family = smartmoney::addressFamily(address);
  if (family.empty()) throw ApiError{400, "地址格式不正确", "BAD_ADDRESS"};
  if (platform.empty()) platform = family;
  if (!smartmoney::isValidPair(platform, address)) throw ApiError{400, "该地址不属于所选平台", "BAD_PLATFORM"};
  return {platform, canonicalAddress(address)};
}

// The output follows kAllKinds order, so ["close","open"] gives ["open","close"]. Entries that are
// not strings, or that name no known kind, are ignored. A list with no known kind is rejected.
std::vector<std::string> kindsFrom(const nlohmann::json& value) {
  if (!value.is_array()) throw ApiError{400, "提醒动作格式不正确", "BAD_REQUEST"};
  std::vector<std::string> kinds;
  for (const auto& kind : kAllKinds)
    for (const auto& item : value)
      if (item.is_string() && item.get<std::string>() == kind) kinds.push_back(kind);
  if (kinds.empty()) throw ApiError{400, "至少选择一种动作", "BAD_REQUEST"};
  return kinds;
}

// Integers and floats are both accepted. The amount must lie in [0, 1e12] USD.
double amountFrom(const nlohmann::json& value) {
  if (!value.is_number()) throw ApiError{400, "请填写有效的金额", "BAD_REQUEST"};
  const double amount = value.get<double>();
  if (!std::isfinite(amount) || amount < 0 || amount > kMaxAlertAmount) throw ApiError{400, "请填写有效的金额", "BAD_REQUEST"};
  return amount;
}

// The requireUser call is what makes every route that uses this helper require a signed-in user.
std::vector<Follow> followsOf(SmartContext& c, const Request& req) { return c.follows.list(requireUser(req, c.services).id); }

Response discover(SmartContext& c, const Request& req) {
  const auto follows = followsOf(c, req);
  const int window = intParam(req, "window_min", 60);
  // Only these three window lengths are accepted.
  if (window != 60 && window != 240 && window != 1440) throw ApiError{400, "观察窗口只支持 60、240 或 1440 分钟", "BAD_REQUEST"};
  std::string coin = req.queryValue("symbol").value_or("");
  // Strips a trailing quote asset: "BTCUSDT" gives "BTC". A bare "USDT" is kept, because the
  // length must exceed 4.
  if (coin.size() > 4 && coin.ends_with("USDT")) coin.resize(coin.size() - 4);
  return Response::json(c.world.discovery(window, coin, follows, nowMs()));
}

Response feed(SmartContext& c, const Request& req) {
  const auto follows = followsOf(c, req);
  // All query parameters go through unparsed; SmartWorld::feed reads and defaults them itself.
  return Response::json(c.world.feed(req.query, follows, nowMs()));
}

Response leaderboard(SmartContext& c, const Request& req) {
  // The result is discarded; the call only enforces sign-in.
  requireUser(req, c.services);
  const std::string tab = req.queryValue("tab").value_or("verified");
  if (tab != "verified" && tab != "all") throw ApiError{400, "榜单类型不正确", "BAD_REQUEST"};
  const int days = intParam(req, "days", 30);
  if (days != 30 && days != 90) throw ApiError{400, "统计窗口只支持 30 或 90 天", "BAD_REQUEST"};
  // limit is clamped: 0 becomes 1 and 500 becomes 100.
  return Response::json(c.world.leaderboard(tab, std::clamp(intParam(req, "limit", 30), 1, 100), days, nowMs()));
}

Response subscriptions(SmartContext& c, const Request& req) {
  nlohmann::json out = nlohmann::json::array();
  // Each follow is a separate world call, and each call catches the simulation up to now.
  for (const auto& follow : followsOf(c, req)) out.push_back(c.world.subscription(follow, nowMs()));
  return Response::json(out);
}

Response addSubscription(SmartContext& c, const Request& req) {
  const UserRow user = requireUser(req, c.services);
  const auto body = req.jsonObject();
  const std::string address = requiredString(body, "address", 128);
  // platform is optional; a non-string value is treated as absent.
  const std::string platform = body.contains("platform") && body["platform"].is_string() ? body["platform"].get<std::string>() : "";
  // The first member holds the platform name.
  const auto [pair, canonical] = walletPair(address, platform);
  // The cap counts existing follows, so the 201st follow is refused.
  if (c.follows.list(user.id).size() >= 200) throw ApiError{400, "最多关注 200 个钱包", "FOLLOWS_FULL"};
  Follow follow;
  follow.platform = pair;
  follow.address = canonical;
  // Without an explicit threshold, alerts fire for actions of 10,000 USD or more.
  follow.minAmountUsd = body.contains("min_amount_usd") ? amountFrom(body["min_amount_usd"]) : 10'000;
  follow.kinds = kAllKinds;
  // Starting the read cursor at the newest event means actions from before the follow never count
  // as unread.
  follow.seenEventId = c.world.lastEventId();
  // The response is built from the stored record, so it carries the id the store assigned.
  const Follow stored = c.follows.add(user.id, follow, nowMs());
  return Response::json(c.world.subscription(stored, nowMs()));
}

Response patchSubscription(SmartContext& c, const Request& req) {
  const UserRow user = requireUser(req, c.services);
  // The lookup is scoped to the user, so another user's id gives 404.
  auto follow = c.follows.byId(user.id, idParam(req));
  if (!follow) throw ApiError{404, "关注记录不存在", "NOT_FOUND"};
  const auto body = req.jsonObject();
  // Each field is optional and only present fields change. Every check runs before update, so one
  // bad field leaves the stored record untouched.
  if (body.contains("min_amount_usd")) follow->minAmountUsd = amountFrom(body["min_amount_usd"]);
  if (body.contains("in_app_enabled")) {
    if (!body["in_app_enabled"].is_boolean()) throw ApiError{400, "提醒开关格式不正确", "BAD_REQUEST"};
    follow->inAppEnabled = body["in_app_enabled"].get<bool>();
  }
  if (body.contains("notify_kinds")) follow->kinds = kindsFrom(body["notify_kinds"]);
  // An empty body still writes the unchanged record back.
  c.follows.update(user.id, *follow);
  return Response::json(c.world.subscription(*follow, nowMs()));
}

Response deleteSubscription(SmartContext& c, const Request& req) {
  const UserRow user = requireUser(req, c.services);
  // A false result from remove (no matching row for this user) becomes 404.
  if (!c.follows.remove(user.id, idParam(req))) throw ApiError{404, "关注记录不存在", "NOT_FOUND"};
  return Response::json({{"ok", true}});
}

// Body: the read cursor of a wallet page, {sub_id, wallet_id, last_action_id}.
Response markSeen(SmartContext& c, const Request& req) {
  const UserRow user = requireUser(req, c.services);
  const auto body = req.jsonObject();
  // Both ids must be JSON integers. wallet_id from the read cursor is neither required nor read.
  if (!body.contains("sub_id") || !body["sub_id"].is_number_integer() || !body.contains("last_action_id") ||
      !body["last_action_id"].is_number_integer())
    throw ApiError{400, "已读标记格式不正确", "BAD_REQUEST"};
  c.follows.markSeen(user.id, body["sub_id"].get<int64_t>(), body["last_action_id"].get<int64_t>());
  return Response::json({{"ok", true}});
}

Response lookup(SmartContext& c, const Request& req) {
  requireUser(req, c.services);
  const std::string address = req.queryValue("address").value_or("");
  const std::string platform = req.queryValue("platform").value_or("");
  // platform is optional and goes to the world unchecked; there it only narrows the search.
  if (address.empty() || address.size() > 128 || smartmoney::addressFamily(address).empty())
    throw ApiError{400, "地址格式不正确", "BAD_ADDRESS"};
  return Response::json(c.world.lookup(address, platform, nowMs()));
}

Response walletDetail(SmartContext& c, const Request& req) {
  const UserRow user = requireUser(req, c.services);
  // With no platform query, "hyperliquid" is assumed, unlike POST subs, which falls back to the
  // address family. An explicit empty value still falls back to the family inside walletPair.
  const auto [platform, address] = walletPair(req.param("address"), req.queryValue("platform").value_or("hyperliquid"));
  const int days = intParam(req, "days", 30);
  if (days != 30 && days != 90) throw ApiError{400, "统计窗口只支持 30 或 90 天", "BAD_REQUEST"};
  // find supplies the caller's follow of this exact pair, if any, so the page can show its alert
  // settings.
  return Response::json(c.world.walletDetail(platform, address, days, c.follows.find(user.id, platform, address), nowMs()));
}

Response identity(SmartContext& c, const Request& req) {
  requireUser(req, c.services);
  // The raw path segment is compared against identity ids.
  auto evidence = c.world.identityEvidence(req.param("id"), nowMs());
  if (!evidence) throw ApiError{404, "身份依据不存在", "NOT_FOUND"};
  return Response::json(*evidence);
}

Response homeInsights(SmartContext& c, const Request& req) {
  return Response::json(c.world.homeInsights(followsOf(c, req), nowMs()));
}

// No sign-in check is made; the route is registered only when devMailbox is set.
Response actNow(SmartContext& c, const Request& req) {
  const auto body = req.jsonObject();
  const auto [platform, address] = walletPair(requiredString(body, "address", 128),
                                              body.contains("platform") && body["platform"].is_string() ? body["platform"].get<std::string>() : "");
  // SmartWorld::actNow returns false both for an untracked wallet and once a slot's cap on forced
  // actions is spent; both cases give this 404.
  if (!c.world.actNow(platform, address, nowMs())) throw ApiError{404, "该钱包未被收录", "NOT_FOUND"};
  // This is the id of the newest event, normally the one just forced.
  return Response::json({{"ok", true}, {"last_action_id", c.world.lastEventId()}});
}

}  // namespace

void registerSmartMoneyRoutes(Router& router, Services& services) {
  auto context = std::make_shared<SmartContext>(services, nowMs());
  const std::string base = "/api/v1/smart-money/";
  // Every route gets the shared prefix and keeps the context alive through its captured
  // shared_ptr.
  auto route = [&](http::verb verb, const std::string& path, Response (*handler)(SmartContext&, const Request&)) {
    router.add(verb, base + path, [context, handler](const Request& r) { return handler(*context, r); }, Execution::Blocking);
  };
  route(http::verb::get, "discover", discover);
  route(http::verb::get, "feed", feed);
  route(http::verb::get, "leaderboard", leaderboard);
  route(http::verb::get, "subs", subscriptions);
  route(http::verb::post, "subs", addSubscription);
  route(http::verb::post, "subs/seen", markSeen);
  route(http::verb::patch, "subs/{id}", patchSubscription);
  route(http::verb::delete_, "subs/{id}", deleteSubscription);
  route(http::verb::get, "wallets/lookup", lookup);
  route(http::verb::get, "wallets/{address}", walletDetail);
  route(http::verb::get, "identities/{id}", identity);
  route(http::verb::get, "home-insights", homeInsights);
  // The dev route sits outside the /api/v1 prefix and exists only with --dev-mailbox.
  if (services.options.devMailbox) {
    router.add(http::verb::post, "/api/dev/smart-money/act", [context](const Request& r) { return actNow(*context, r); },
               Execution::Blocking);
  }
}

}  // namespace devservice
