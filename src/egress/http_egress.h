// HTTP egress: requests to the service under /api/, run by libcurl on one worker thread.
//
// Operations (arguments and answers are JSON; ids are numbers):
//   fetch     {method, url, headers: [[name, value]...], body: Base64 | null, maxRedirections}
//             → {rid}; the URL must lie inside the HTTP scope. Redirects are never followed.
//   send      {rid} → {status, statusText, url, headers: [[name, value]...], bodyId} once the
//             response head has arrived.
//   readBody  {bodyId, max?} → {data: Base64, done}: the bytes received since the last read (at most
//             `max`, default 1 MiB), waiting for at least one byte or the end of the body.
//   cancel    {rid} / {bodyId} → null: stops the transfer; pending sends and reads fail with
//             "Request cancelled".
// Answers may arrive on the worker thread. Unread bodies pause the transfer once 4 MiB are buffered.
// With body channels enabled (body_scheme.h), the send answer also carries
// bodyUrl "ombrix-egress://body/<bodyId>?key=<k>": the page may read the body there instead.
#pragma once

#include <memory>
#include <string>

#include "egress/answer.h"
#include "egress/body_channel.h"
#include "egress/egress.h"
#include "egress/tls_trust.h"

namespace ombrix::egress {

class HttpEgress {
 public:
  HttpEgress(const EgressConfig& config, std::shared_ptr<const TrustAnchors> trust);
  ~HttpEgress();
  HttpEgress(const HttpEgress&) = delete;
  HttpEgress& operator=(const HttpEgress&) = delete;

  void fetch(const nlohmann::json& args, Answer answer);
  void send(const nlohmann::json& args, Answer answer);
  void readBody(const nlohmann::json& args, Answer answer);
  void cancel(const nlohmann::json& args, Answer answer);

  // The body of an answered request, for the body scheme; any thread. A wrong id or key gives a
  // channel that fails at once. Each body can be opened once, and not after reads over the bridge.
  std::shared_ptr<BodyChannel> openBodyChannel(uint64_t bodyId, const std::string& key);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The HTTP egress registered on the bridge (registerEgress), for the body scheme.
std::shared_ptr<HttpEgress> currentHttpEgress();
void setCurrentHttpEgress(std::weak_ptr<HttpEgress> egress);
// Turns on the bodyUrl in send answers (called when the body scheme is registered).
void enableBodyChannels();

}  // namespace ombrix::egress
