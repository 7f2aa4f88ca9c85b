// The web view that shows the interface: its context, persistent storage and settings.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace ombrix {

struct WebViewParts {
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* contents = nullptr;
  WebKitWebView* view = nullptr;
};

// The per-application data directory (XDG data dir + application identifier), created if needed.
std::string applicationDataDir();

// A web context whose website data (local storage, IndexedDB, cookies of the page) persists under the
// application's data directory, and a web view on it.
WebViewParts createWebView();

}  // namespace ombrix
