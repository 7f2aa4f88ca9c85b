/*
 * Builds the page's content security policy from the service origin. The origin is reduced to its
 * host text, and any origin whose text could add extra directives or sources is refused.
 */
#include "main/content_policy.h"

#include <stdexcept>

#include "main/app_config.h"

namespace ombrix {

std::string originHost(std::string_view origin) {
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (!origin.starts_with(scheme)) continue;
    std::string_view host = origin.substr(scheme.size());
    while (!host.empty() && host.back() == '/') host.remove_suffix(1);
    if (host.empty() || host.find_first_of("/?#@ ;'\"\\") != std::string_view::npos) return {};
    return std::string(host);
  }
  return {};
}

std::string contentSecurityPolicy(std::string_view serviceOrigin) {
  const std::string host = originHost(serviceOrigin);
  // An empty host throws, so the policy is never built around an empty host.
  if (host.empty()) throw std::invalid_argument("service origin is not an http(s) origin");
  return "default-src 'self'; "
         "connect-src 'self' " + std::string(kBridgeSchemes) + " https://" + host + " wss://" + host + "; "
         "img-src 'self' data: blob: https:; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; "
         "script-src 'self'; "
         "object-src 'none'; "
         "frame-src 'none'";
}

}  // namespace ombrix
