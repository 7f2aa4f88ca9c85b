/*
 * Builds the WebKit objects of the main window. It creates per-user data and cache directories,
 * binds a web context to them, applies restrictive settings and the machine's acceleration policy,
 * and fills WebViewParts with the context, user content manager and view. Directory failures
 * throw, and main turns that into a start failure.
 */
#include "main/web_view.h"

#include <cstdlib>
#include <stdexcept>

#include "main/app_config.h"
#include "main/rendering_path.h"

namespace ombrix {
namespace {

std::string ensureDirectory(const std::string& path) {
  // Mode 0700 keeps the directories private to the user; existing directories are accepted.
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + path);
  return path;
}

// Compositing only where a GPU draws it (OMBRIX_RENDERING=accelerated|software overrides).
WebKitHardwareAccelerationPolicy accelerationPolicy() {
  return machineRenderingPath() == RenderingPath::Accelerated ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                            : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

}  // namespace

std::string applicationDataDir() {
  return ensureDirectory(std::string(g_get_user_data_dir()) + "/" + std::string(kAppId));
}

void createWebView(WebViewParts& parts) {
  // Website data lives under the app's data directory in a "webview" subdirectory, separate from
  // the cache directory.
  const std::string dataDir = ensureDirectory(applicationDataDir() + "/webview");
  const std::string cacheDir = ensureDirectory(std::string(g_get_user_cache_dir()) + "/" + std::string(kAppId));
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
  parts.context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager, so this one is released.
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(parts.context, TRUE);
  webkit_web_context_set_cache_model(parts.context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // Kept in parts so that scripts, such as the test page script, can be added to it later.
  parts.contents = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-html5-local-storage", TRUE,
      "enable-html5-database", TRUE, "enable-webaudio", FALSE, "enable-media-stream", FALSE,
      "enable-webrtc", FALSE,
#ifdef OMBRIX_TEST_HOOKS
      "enable-write-console-messages-to-stdout", TRUE,
#endif
      nullptr);
  // Reads the same rendering choice as applyToolkitSettings, so WebKit's policy matches the
  // environment set before gtk_init.
  webkit_settings_set_hardware_acceleration_policy(settings, accelerationPolicy());
  parts.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts.context,
                                            "user-content-manager", parts.contents, "settings", settings, nullptr));
  // The view now holds the settings; the context and content manager stay owned through parts.
  g_object_unref(settings);
}

}  // namespace ombrix
