#include "main/host_app.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include <glib-unix.h>
#include <unistd.h>

#include "assets/asset_table.h"
#include "dialogs/gtk_dialogs.h"
#include "egress/body_scheme.h"
#include "egress/egress.h"
#include "egress/scope.h"
#include "main/app_config.h"
#include "main/asset_scheme.h"
#include "main/content_policy.h"
#include "main/deployment.h"
#include "main/download_guard.h"
#include "main/host_commands.h"
#include "main/navigation_guard.h"
#include "main/web_view.h"
#include "main/webkit_bridge.h"
#include "vault/credential_store.h"
#include "window/gtk_main_window.h"
#include "window/window_ops.h"

#ifdef OMBRIX_TEST_HOOKS
#include "main/test_hooks.h"
#endif

namespace ombrix {
namespace {

constexpr auto kSmokeDeadline = std::chrono::milliseconds(90'000);

// The self-check must end on its own; if it has not after 90 s, end it with exit code 2.
void startSmokeWatchdog() {
#ifdef OMBRIX_TEST_HOOKS
  const auto deadline = testSmokeDeadline().value_or(kSmokeDeadline);
#else
  const auto deadline = kSmokeDeadline;
#endif
  std::thread([deadline] {
    std::this_thread::sleep_for(deadline);
    std::fputs("[host] native self-check timed out\n", stderr);
    std::fflush(nullptr);
    _exit(2);
  }).detach();
}

// The window shows the page's own icon (icons/BTC.png, as index.html names it).
void setWindowIcon(GtkWindow* window, const AssetTable& assets) {
  const AssetEntry* entry = assets.find("icons/BTC.png");
  if (entry == nullptr) return;
  const std::string png = assets.contents(*entry);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  const bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
  if (loaded) gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
  g_object_unref(loader);
}

// SIGTERM (session logout, kill), SIGINT and SIGHUP close the window from the event loop, as a close
// that skips the page's question: the host then leaves its loop, releases the egress (which writes the
// cookie jar) and exits with 0 instead of dying on the signal.
class StopSignals {
 public:
  explicit StopSignals(GtkMainWindow& window) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      sources_.push_back(g_unix_signal_add(signal, &StopSignals::onSignal, &window));
    }
  }
  ~StopSignals() {
    for (const guint source : sources_) g_source_remove(source);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static gboolean onSignal(gpointer window) {
    std::fputs("[host] stop signal: closing the window\n", stderr);
    static_cast<GtkMainWindow*>(window)->destroy();
    return G_SOURCE_CONTINUE;
  }
  std::vector<guint> sources_;
};

EgressConfig egressConfig(const egress::ServiceOrigin& service) {
  return {service.origin, std::string(developmentCaFile()), applicationDataDir() + "/.cookies"};
}

}  // namespace

int runHost(const HostOptions& options) {
  if (options.nativeSmoke) startSmokeWatchdog();
  const AssetTable& assets = embeddedAssets();
  // One normalised form of the service origin for the policy and the egress.
  const egress::ServiceOrigin service = egress::parseServiceOrigin(configuredServiceOrigin());
  const std::string policy = contentSecurityPolicy(service.origin);

  WebViewParts web;
  createWebView(web);
  registerAssetScheme(web.context, assets, policy);
  guardNavigation(web.view);

  const std::string title(kProductName);
  const std::string label(kMainWindowLabel);
  GtkMainWindow window({title.c_str(), label.c_str(), {kInitialWidth, kInitialHeight}, {kMinimumWidth, kMinimumHeight}},
                       [view = web.view] { return webkit_web_view_get_is_web_process_responsive(view) != FALSE; });
  gtk_container_add(GTK_CONTAINER(window.widget()), GTK_WIDGET(web.view));
  setWindowIcon(window.widget(), assets);

  WebKitBridge bridge(web.view, web.contents);
  window.attachBridge(&bridge);
  registerWindowOperations(bridge, window);
  auto vault = makeSecretServiceStore();
  auto dialogs = makeGtkDialogs([&window] { return window.widget(); });
  guardDownloads(web.context, *dialogs);
  registerHostCommands(bridge, {options, *vault, *dialogs, [&window]() -> MainWindow* {
                                  return window.alive() ? &window : nullptr;
                                }});
  registerEgress(bridge, egressConfig(service));
  registerEgressBodyScheme(web.context, web.view, std::string(kAppOrigin));
#ifdef OMBRIX_TEST_HOOKS
  installTestHooks(web);
#endif

  // A close guard belongs to one document: once another document is committed in the main frame
  // (a reload, page recovery), close requests close until that document registers its own guard.
  g_signal_connect(web.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkMainWindow*>(data)->setCloseGuarded(false);
                   }),
                   &window);
  // A crashed page cannot answer close requests; the reloaded one registers its guard again.
  g_signal_connect(web.view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
                     static_cast<GtkMainWindow*>(data)->setCloseGuarded(false);
                     webkit_web_view_load_uri(view, std::string(kStartUrl).c_str());
                   }),
                   &window);
  window.onDestroyed([] { gtk_main_quit(); });
  const StopSignals stopSignals(window);
  webkit_web_view_load_uri(web.view, std::string(kStartUrl).c_str());
  gtk_widget_show_all(GTK_WIDGET(window.widget()));
  gtk_main();
  return 0;  // the egress, released with the bridge on the way out, writes the cookie jar back
}

}  // namespace ombrix
