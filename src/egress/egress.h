// The host's network egress: the only way the page reaches the network.
//
// HTTP: HTTPS requests to the service origin under /api/ (libcurl, on a worker thread, never following
// redirects, with a persistent cookie jar). WebSocket: the one tick-stream endpoint of the service
// (Boost.Beast over TLS). Every URL is checked on its parsed form before anything goes out.
#pragma once

#include <chrono>
#include <string>

#include "main/bridge.h"

namespace ombrix {

struct EgressConfig {
  // The service origin, e.g. "https://localhost:8443" (OMBRIX_SERVICE_ORIGIN at build time).
  std::string serviceOrigin;
  // An extra trusted CA bundle (PEM) on top of the system store; empty for none (OMBRIX_DEV_CA_FILE).
  std::string extraCaFile;
  // The cookie jar, "<per-application data dir>/.cookies"; created with mode 0600 when missing.
  std::string cookieJarPath;
  // An HTTP request that receives (or sends) no byte for this long fails with the network error text,
  // so a stalled service never holds a request, or a body being read, forever.
  std::chrono::milliseconds httpIdleTimeout{60'000};
};

// Registers the operations "http.fetch", "http.send", "http.read_body", "http.cancel",
// "http.cancel_body", "ws.connect", "ws.send" and "ws.disconnect" on the bridge, and emits
// "ws.message" events {id, type: "Text" | "Binary" | "Close", data, code?, reason?}.
// Call once on the main thread before the page loads. The egress workers live until process exit
// (the cookie jar is written back after every answer that changed it).
void registerEgress(Bridge& bridge, const EgressConfig& config);

}  // namespace ombrix
