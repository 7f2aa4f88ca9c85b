// WebSocket egress: the tick-stream connection to the service, Boost.Beast over TLS on one I/O thread.
//
// Operations:
//   connect    {url, headers: [[name, value]...]} → {id} once the opening handshake succeeded. Only the
//              tick endpoint is admitted; the only header the page may add is Origin, and it must be
//              the service's own origin (which is presented anyway).
//   send       {id, message: {type: "Text" | "Binary" | "Close", data?, code?, reason?}} → null once
//              written. Binary data is Base64.
//   disconnect {id} → null; sends a close frame 1000 "Disconnected by client".
// Incoming messages are emitted in order as "ws.message" {id, type, data} (Binary data in Base64);
// the end of a connection as {id, type: "Close", data: "", code, reason} (1006 when it broke).
#pragma once

#include <memory>

#include "egress/answer.h"
#include "egress/egress.h"
#include "egress/tls_trust.h"

namespace ombrix::egress {

class WebSocketEgress {
 public:
  WebSocketEgress(const EgressConfig& config, std::shared_ptr<const TrustAnchors> trust, EmitEvent emit);
  ~WebSocketEgress();
  WebSocketEgress(const WebSocketEgress&) = delete;
  WebSocketEgress& operator=(const WebSocketEgress&) = delete;

  void connect(const nlohmann::json& args, Answer answer);
  void send(const nlohmann::json& args, Answer answer);
  void disconnect(const nlohmann::json& args, Answer answer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrix::egress
