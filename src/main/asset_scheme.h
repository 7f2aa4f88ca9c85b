// Serves the embedded interface under ombrix://app/ with the content security policy.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "assets/asset_table.h"

namespace ombrix {

// Registers the app scheme on `context` as secure and CORS-enabled. `table` and the policy text
// must outlive the context.
void registerAssetScheme(WebKitWebContext* context, const AssetTable& table, const std::string& policy);

}  // namespace ombrix
