// Which web addresses belong to the app itself.
#pragma once

#include <string_view>

namespace ombrix {

// True for ombrix://app/... (the embedded interface), compared on the parsed scheme and host.
bool isAppUri(std::string_view uri);

// Frame and navigation targets the web view may load: the app's own pages, plus about:blank and
// about:srcdoc, which carry no content of their own (the policy's frame-src 'none' covers them).
bool isAllowedNavigation(std::string_view uri);

}  // namespace ombrix
