// Keeps the web view on the app's own pages: navigations and frame loads elsewhere, new windows and
// permission requests are refused.
#pragma once

#include <webkit2/webkit2.h>

namespace ombrix {

void guardNavigation(WebKitWebView* view);

}  // namespace ombrix
