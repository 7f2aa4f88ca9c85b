/*
 * Registers every feature's routes on one Router and provides the helpers that handlers use to
 * authenticate users and validate input. Each helper reports failure by throwing ApiError. The dev
 * routes are added only when options.devMailbox is set.
 */
#include "routes.h"

#include "liquidation/liquidation_routes.h"

namespace devservice {

// Router::find takes the first route that matches, so a feature registered earlier wins where its
// patterns overlap a later feature's.
void registerAllRoutes(Router& router, Services& services) {
  registerMarketRoutes(router, services);
  registerFavoriteRoutes(router, services);
  registerAuthRoutes(router, services);
  registerPanjieRoutes(router, services);
  registerSmartMoneyRoutes(router, services);
  registerDashboardRoutes(router, services);
  registerLiquidationRoutes(router, services);
  registerAccountRoutes(router, services);
  registerAdminRoutes(router, services);
  if (services.options.devMailbox) registerDevRoutes(router, services);
}

UserRow requireUser(const Request& request, Services& services) {
  const std::string token = requestToken(request);
  if (!token.empty())
    if (auto user = services.auth.userForToken(token)) return *user;
  throw ApiError{401, "登录已失效，请重新登录", "UNAUTHORIZED"};
}

// unknownStatus lets each caller choose the status for a well-formed but unlisted symbol. A
// malformed symbol is always a 400, and its message echoes at most 40 bytes of the input.
int symbolIndexOrThrow(const Services& services, const std::string& symbol, unsigned unknownStatus) {
  if (symbol.empty()) throw ApiError{400, "缺少参数 symbol"};
  if (!isValidSymbolText(symbol)) throw ApiError{400, "交易对格式不正确：" + symbol.substr(0, 40)};
  const int index = services.market.catalog().indexOf(symbol);
  if (index < 0) throw ApiError{unknownStatus, "未知交易对：" + symbol};
  return index;
}

std::string requiredString(const nlohmann::json& body, const char* field, size_t maxBytes) {
  auto it = body.find(field);
  // A field present with a non-string value is reported the same way as a missing one.
  if (it == body.end() || !it->is_string()) throw ApiError{400, std::string("缺少字段 ") + field, "BAD_REQUEST"};
  std::string value = it->get<std::string>();
  // The limit counts bytes, not characters, of the UTF-8 text.
  if (value.size() > maxBytes) throw ApiError{400, std::string("字段过长：") + field, "BAD_REQUEST"};
  return value;
}

}  // namespace devservice
