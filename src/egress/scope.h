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

// The service origin, normalised once; every part of the egress uses these forms.
struct ServiceOrigin {
  std::string host;       // lower case, without brackets: what the resolver, SNI and the certificate check get
  std::string urlHost;    // as a URL writes it: "[::1]" for an IPv6 address, else `host`
  long port = 443;
  bool ipAddress = false;  // the host is an address literal (no SNI is sent for it)
  std::string authority;  // urlHost, plus ":port" unless 443: the Host header
  std::string origin;     // "https://" + authority: the Origin header, as the page writes it too
};

// Parses and normalises the configured service origin (scheme and host in lower case, the default port
// dropped, brackets only in the URL forms). Throws std::invalid_argument unless it is a bare https
// origin: no user, path, query, fragment or zone.
ServiceOrigin parseServiceOrigin(std::string_view origin);

// The parsed URL when it lies inside the HTTP scope, nothing otherwise.
std::optional<CurlUrl> admitHttpUrl(std::string_view url, const ServiceOrigin& service);

// The parsed URL when it is the tick-stream endpoint, nothing otherwise.
std::optional<CurlUrl> admitWebSocketUrl(std::string_view url, const ServiceOrigin& service);

// A part of a parsed URL ("" when absent).
std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0);

}  // namespace ombrix::egress
