// The signed-in user's favourite symbols.
#include <chrono>

#include "routes.h"

namespace devservice {
namespace {

// Checked against the stored count before each insert.
constexpr int kMaxFavorites = 200;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

nlohmann::json favoriteList(Services& s, int64_t userId) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& f : s.db.favorites(userId)) out.push_back({{"symbol", f.symbol}, {"created_at", f.createdAt}});
  return out;
}

// Lists only the signed-in user's rows, in the order the database returns them.
Response list(const Request& req, Services& s) { return Response::json(favoriteList(s, requireUser(req, s).id)); }

Response add(const Request& req, Services& s) {
  const UserRow user = requireUser(req, s);
  // At most 200 bytes. The symbol must also be in the catalog: unknown is 404, malformed is 400.
  const std::string symbol = requiredString(req.jsonObject(), "symbol", 200);
  symbolIndexOrThrow(s, symbol);
  // The count check comes before addFavorite. So once a user holds 200, even re-adding a symbol
  // already listed is refused with FAVORITES_FULL.
  if (s.db.favoriteCount(user.id) >= kMaxFavorites) throw ApiError{400, "自选最多 200 个", "FAVORITES_FULL"};
  s.db.addFavorite(user.id, symbol, nowMs());
  return Response::json({{"ok", true}, {"symbol", symbol}});
}

Response remove(const Request& req, Services& s) {
  const UserRow user = requireUser(req, s);
  const std::string symbol = req.param("symbol");
  // Only the text format is checked, not the catalog. A favourite whose symbol has left the
  // catalog can therefore still be removed.
  if (!isValidSymbolText(symbol)) throw ApiError{400, "交易对格式不正确"};
  s.db.removeFavorite(user.id, symbol);  // removing an absent favourite is not an error
  return Response::json({{"ok", true}, {"symbol", symbol}});
}

}  // namespace

// All three routes need sign-in and run as Blocking.
void registerFavoriteRoutes(Router& router, Services& services) {
  Services* s = &services;
  router.add(http::verb::get, "/api/favorites", [s](const Request& r) { return list(r, *s); }, Execution::Blocking);
  router.add(http::verb::post, "/api/favorites", [s](const Request& r) { return add(r, *s); }, Execution::Blocking);
  router.add(http::verb::delete_, "/api/favorites/{symbol}", [s](const Request& r) { return remove(r, *s); },
             Execution::Blocking);
}

}  // namespace devservice
