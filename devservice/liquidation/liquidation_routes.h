#pragma once
// The liquidation map endpoints (catalog, map, demand; a development damage switch with --dev-mailbox).
#include "router.h"
#include "services.h"

namespace devservice {

void registerLiquidationRoutes(Router& router, Services& services);

}  // namespace devservice
