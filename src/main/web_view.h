// The web view that shows the interface: its context, persistent storage and settings.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace ombrix {

// The view belongs to its window; the context and the content manager are released with this
// object, which must outlive everything that uses them.
struct WebViewParts {
  WebViewParts() = default;
  WebViewParts(const WebViewParts&) = delete;
  WebViewParts& operator=(const WebViewParts&) = delete;
  ~WebViewParts() {
    if (contents != nullptr) g_object_unref(contents);
    if (context != nullptr) g_object_unref(context);
  }

  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* contents = nullptr;
  WebKitWebView* view = nullptr;
};

// The per-application data directory (XDG data dir + application identifier), created if needed.
std::string applicationDataDir();

// A web context whose website data (local storage, IndexedDB, cookies of the page) persists under the
// application's data directory, and a web view on it.
// Fills `parts` (declared by the caller before anything that uses it).
void createWebView(WebViewParts& parts);

}  // namespace ombrix
