// The fast path for response bodies: instead of pulling Base64 chunks over the bridge, the page reads
// a body as a streamed response of the "ombrix-egress:" scheme, GET ombrix-egress://body/<bodyId>?key=<k>.
// Only bodies of requests the HTTP egress already admitted can be read, each once, with the unguessable
// key handed out in that request's "http.send" answer, and only by the app's own page in the given view.
#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace ombrix {

inline constexpr const char* kEgressBodyScheme = "ombrix-egress";

// Call once on the main thread, after registerEgress and before the page loads. `appOrigin` is the
// origin of the app's pages (e.g. "ombrix://app"); the content security policy must allow
// "ombrix-egress:" in connect-src. Without this call the page keeps pulling bodies over the bridge.
void registerEgressBodyScheme(WebKitWebContext* context, WebKitWebView* appView, const std::string& appOrigin);

}  // namespace ombrix
