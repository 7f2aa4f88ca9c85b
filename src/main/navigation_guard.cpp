#include "main/navigation_guard.h"

#include <iostream>
#include <string>
#include <string_view>

#include "main/app_config.h"
#include "main/app_origin.h"

namespace ombrix {
namespace {

// Only the scheme is logged: addresses can carry secrets in their query.
std::string schemeOf(const char* uri) {
  const std::string text(uri != nullptr ? uri : "");
  return text.substr(0, text.find(':'));
}

// Data the page made itself (a Blob of the app's origin), e.g. a file offered with <a download>.
bool isAppBlob(const char* uri) { return uri != nullptr && std::string_view(uri).starts_with("blob:ombrix://app/"); }

// A Blob is never shown in place of the app: it becomes a download, which asks where to save.
gboolean decideResponse(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!isAppBlob(uri) || !webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  webkit_policy_decision_download(decision);
  return TRUE;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return decideResponse(decision);
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const bool allowed = uri != nullptr && (isAllowedNavigation(uri) || isAppBlob(uri));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !allowed) {
    std::cerr << "[host] refused " << (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new window" : "navigation")
              << " to a " << schemeOf(uri) << ": address\n";
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

// about:blank is allowed for frames; should the top frame ever commit anything but an app page,
// the app is loaded again.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri != nullptr && isAppUri(uri)) return;
  std::cerr << "[host] the window left the app (" << schemeOf(uri) << ":); loading the app again\n";
  webkit_web_view_load_uri(view, std::string(kStartUrl).c_str());
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

void guardNavigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
}

}  // namespace ombrix
