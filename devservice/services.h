#pragma once
// Everything a route file may use. Route files receive it by reference from registerAllRoutes().
#include "auth_service.h"
#include "captcha.h"
#include "database.h"
#include "dev_mailbox.h"
#include "market_engine.h"
#include "options.h"
#include "rate_limiter.h"

namespace devservice {

struct Services {
  const Options& options;
  MarketEngine& market;
  Database& db;
  AuthService& auth;
  CaptchaStore& captchas;
  DevMailbox& mailbox;
  RateLimiter& limiter;
};

}  // namespace devservice
