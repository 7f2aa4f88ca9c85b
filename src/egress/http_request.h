// The page's description of an HTTP request, validated before anything goes out.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "egress/scope.h"

namespace ombrix::egress {

struct HttpRequest {
  std::string method;  // upper case
  CurlUrl url;         // inside the HTTP scope
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

struct HttpRequestError {
  std::string message;  // one of messages::*
};

// Validates {method, url, headers, body, maxRedirections}. Headers the page may not set (Host, Cookie,
// Content-Length, connection management, proxies) are dropped, as a browser does, and so are those a
// front end would reroute the request by (X-Original-URL, X-Rewrite-URL, X-Forwarded-*, Forwarded).
std::variant<HttpRequest, HttpRequestError> parseHttpRequest(const nlohmann::json& args,
                                                              const ServiceOrigin& service);

}  // namespace ombrix::egress
