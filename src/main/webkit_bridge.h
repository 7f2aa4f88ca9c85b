// The bridge on WebKitGTK. Script messages are accepted only in an isolated script world that the
// host injects into the app's top frame alone (see bridge_script.h); the main world of the page and
// every subframe have no message handler at all. Each message is also checked against the web
// view's current address before any handler runs.
#pragma once

#include <map>
#include <string>

#include <webkit2/webkit2.h>

#include "main/bridge.h"

namespace ombrix {

class WebKitBridge final : public Bridge {
 public:
  // Installs the isolated-world script and the message handler into `contents`.
  WebKitBridge(WebKitWebView* view, WebKitUserContentManager* contents);
  ~WebKitBridge() override;
  WebKitBridge(const WebKitBridge&) = delete;
  WebKitBridge& operator=(const WebKitBridge&) = delete;

  void on(std::string op, OperationHandler handler) override;
  void emit(std::string event, nlohmann::json payload) override;

 private:
  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self);
  void dispatch(const std::string& text, Reply reply);

  WebKitWebView* view_;
  WebKitUserContentManager* contents_;
  gulong messageSignal_ = 0;
  std::map<std::string, OperationHandler, std::less<>> handlers_;
};

}  // namespace ombrix
