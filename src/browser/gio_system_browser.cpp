/*
 * Starts the default handler for a URL asynchronously; the callback moves onto the heap as GIO
 * user data, and the completion handler calls it with the launch result and then deletes it.
 */
#include <gio/gio.h>

#include "browser/system_browser.h"

namespace ombrix {

void openInSystemBrowser(const std::string& url, std::function<void(bool)> done) {
  using Done = std::function<void(bool)>;
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* callback = static_cast<Done*>(data);
        GError* error = nullptr;
        const bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
        g_clear_error(&error);
        (*callback)(launched);
        delete callback;
      },
      new Done(std::move(done)));
}

}  // namespace ombrix
