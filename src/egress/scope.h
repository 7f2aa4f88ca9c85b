// Egress scopes: which URLs the page may reach through the host.
//
// HTTP: https + the service host + the service port + a path under /api/.
// WebSocket: wss + the service host + the service port + exactly /api/v1/ws/ticks.
// Every check runs on the URL as libcurl parses it (the same parsed handle is then used for the
// transfer), never on string prefixes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace ombrix::egress {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct ServiceOrigin {
  std::string host;  // lower case, as libcurl reports it
  long port = 443;
  std::string origin;  // "https://host[:port]", what the service expects in an Origin header
};

// Parses the configured service origin; throws std::invalid_argument when it is not an https origin.
ServiceOrigin parseServiceOrigin(std::string_view origin);

// The parsed URL when it lies inside the HTTP scope, nothing otherwise.
std::optional<CurlUrl> admitHttpUrl(std::string_view url, const ServiceOrigin& service);

// The parsed URL when it is the tick-stream endpoint, nothing otherwise.
std::optional<CurlUrl> admitWebSocketUrl(std::string_view url, const ServiceOrigin& service);

// A part of a parsed URL ("" when absent).
std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0);

}  // namespace ombrix::egress
