#pragma once
// Route registration. Each feature registers its endpoints from its own routes_<feature>.cpp file;
// registerAllRoutes() is the one list of features (see router.h for the pattern).
#include "router.h"
#include "services.h"

namespace devservice {

void registerMarketRoutes(Router& router, Services& services);     // symbols, tickers, gainers, klines, fear-greed
void registerFavoriteRoutes(Router& router, Services& services);   // /favorites (signed in)
void registerAuthRoutes(Router& router, Services& services);       // /auth/*, /v1/activity/ping
void registerDevRoutes(Router& router, Services& services);        // /dev/* (only with --dev-mailbox)
void registerPanjieRoutes(Router& router, Services& services);     // /panjie/*: analyze, ask, recovery polls, history, schools, packet; /dev/fault
void registerDashboardRoutes(Router& router, Services& services);  // /v1/public-dashboard, news, market data, coin icons
void registerSmartMoneyRoutes(Router& router, Services& services); // /v1/smart-money/* (smartmoney/)

void registerAccountRoutes(Router& router, Services& services);   // /auth/profile, /auth/security/*, settings, release (account/)
void registerAdminRoutes(Router& router, Services& services);     // /admin/* (admin/)

void registerAllRoutes(Router& router, Services& services);

// The signed-in user of a request; throws a 401 ApiError when the token is missing, unknown or expired.
UserRow requireUser(const Request& request, Services& services);

// The signed-in profile as the sign-in answers and /auth/me carry it.
nlohmann::json profileJson(const UserRow& user, const Services& services);

// Shared parameter helpers for route files.
// 400 for a missing or malformed symbol; `unknownStatus` (404 or 400) for a well-formed unknown one.
int symbolIndexOrThrow(const Services& services, const std::string& symbol, unsigned unknownStatus = 404);
std::string requiredString(const nlohmann::json& body, const char* field, size_t maxBytes = 512);

}  // namespace devservice
