// The content security policy attached to every document the host serves.
#pragma once

#include <string>
#include <string_view>

namespace ombrix {

// The host (with port, if any) of an origin such as "https://svc.example:8443"; empty if the text
// is not an http(s) origin.
std::string originHost(std::string_view origin);

// default-src, connect-src, img-src, style-src, font-src, script-src, object-src, frame-src, in
// that order; the page may connect to the host's own schemes and to the service as https:// and
// wss:// on its host.
std::string contentSecurityPolicy(std::string_view serviceOrigin);

}  // namespace ombrix
