// Wires the egress operations onto the page bridge.
#include <memory>

#include "egress/egress.h"
#include "egress/http_egress.h"
#include "egress/ws_egress.h"

namespace ombrix {
namespace {

using egress::Answer;

// Each callback holds its own copy of reply, one forwarding a value and one an error message.
Answer answerThrough(Reply reply) {
  return Answer{[reply](nlohmann::json value) { reply.value(std::move(value)); },
                [reply](std::string message) { reply.error(std::move(message)); }};
}

// Binds a member function to a shared service; each handler keeps the service alive as long as the
// bridge keeps the handler, and each call gets an Answer built from that call's Reply.
template <typename Service>
OperationHandler operation(std::shared_ptr<Service> service,
                           void (Service::*method)(const nlohmann::json&, Answer)) {
  return [service, method](const nlohmann::json& args, Reply reply) {
    ((*service).*method)(args, answerThrough(std::move(reply)));
  };
}

}  // namespace

void registerEgress(Bridge& bridge, const EgressConfig& config) {
  // Read once and shared by the HTTP and WebSocket egress.
  auto trust = std::make_shared<const egress::TrustAnchors>(config.extraCaFile);
  // Owned by the handlers the bridge keeps: the workers live as long as the bridge does.
  auto http = std::make_shared<egress::HttpEgress>(config, trust);
  egress::setCurrentHttpEgress(http);
  // The emit callback holds the bridge by reference, so the bridge has to outlive the socket
  // worker that calls it.
  auto sockets = std::make_shared<egress::WebSocketEgress>(
      config, trust, [&bridge](std::string event, nlohmann::json payload) {
        bridge.emit(std::move(event), std::move(payload));
      });

  bridge.on("http.fetch", operation(http, &egress::HttpEgress::fetch));
  bridge.on("http.send", operation(http, &egress::HttpEgress::send));
  bridge.on("http.read_body", operation(http, &egress::HttpEgress::readBody));
  bridge.on("http.cancel", operation(http, &egress::HttpEgress::cancel));
  // Both cancel operations reach the same method.
  bridge.on("http.cancel_body", operation(http, &egress::HttpEgress::cancel));
  bridge.on("ws.connect", operation(sockets, &egress::WebSocketEgress::connect));
  bridge.on("ws.send", operation(sockets, &egress::WebSocketEgress::send));
  bridge.on("ws.disconnect", operation(sockets, &egress::WebSocketEgress::disconnect));
}

}  // namespace ombrix
