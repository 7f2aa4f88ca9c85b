/*
 * Decides whether an address belongs to the app's own origin. It splits off the scheme and the
 * authority by hand and compares both case-insensitively with the configured scheme and host.
 */
#include "main/app_origin.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "main/app_config.h"

namespace ombrix {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool isAppUri(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || !equalsIgnoringCase(uri.substr(0, colon), kAppScheme)) return false;
  std::string_view rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  const auto authorityEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authorityEnd);
  return equalsIgnoringCase(authority, kAppHost);
}

bool isAllowedNavigation(std::string_view uri) {
  return uri == "about:blank" || uri == "about:srcdoc" || isAppUri(uri);
}

}  // namespace ombrix
