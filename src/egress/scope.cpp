#include "egress/scope.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace ombrix::egress {
namespace {

constexpr std::size_t kMaxUrlLength = 16 * 1024;
constexpr std::string_view kApiPrefix = "/api/";
constexpr std::string_view kTickPath = "/api/v1/ws/ticks";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool hasPart(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  CURLUcode rc = curl_url_get(url, part, &value, 0);
  curl_free(value);
  return rc == CURLUE_OK;
}

// Characters that no URL we send may contain in its raw form: controls, spaces and backslashes
// (parsers disagree on what a backslash means inside the authority).
bool hasForbiddenCharacter(std::string_view url) {
  return std::any_of(url.begin(), url.end(), [](unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '\\';
  });
}

// Percent-encoded dots, slashes, backslashes and NULs are refused in the path: libcurl does not decode
// them before normalising dot segments, but the server may.
bool hasEncodedSeparator(std::string_view path) {
  std::string lowered = lower(std::string(path));
  for (std::string_view bad : {"%2e", "%2f", "%5c", "%00"}) {
    if (lowered.find(bad) != std::string::npos) return true;
  }
  return false;
}

bool hasDotSegment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

CurlUrl parse(std::string_view text, unsigned flags) {
  CurlUrl url(curl_url());
  if (!url) return nullptr;
  std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), flags) != CURLUE_OK) return nullptr;
  return url;
}

// Scheme, authority and port of a parsed URL against the service.
bool sameAuthority(CURLU* url, std::string_view scheme, const ServiceOrigin& service) {
  if (lower(urlPart(url, CURLUPART_SCHEME)) != scheme) return false;
  if (hasPart(url, CURLUPART_USER) || hasPart(url, CURLUPART_PASSWORD) ||
      hasPart(url, CURLUPART_OPTIONS) || hasPart(url, CURLUPART_ZONEID)) {
    return false;
  }
  if (lower(urlPart(url, CURLUPART_HOST)) != service.host) return false;
  std::string port = urlPart(url, CURLUPART_PORT);
  long number = 443;  // https and wss share the default port
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
    number = std::stol(port);
  }
  return number == service.port;
}

}  // namespace

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string result(value);
  curl_free(value);
  return result;
}

ServiceOrigin parseServiceOrigin(std::string_view origin) {
  CurlUrl url = parse(origin, 0);
  if (!url || lower(urlPart(url.get(), CURLUPART_SCHEME)) != "https") {
    throw std::invalid_argument("service origin must be an https origin");
  }
  ServiceOrigin service;
  service.host = lower(urlPart(url.get(), CURLUPART_HOST));
  std::string port = urlPart(url.get(), CURLUPART_PORT);
  service.port = port.empty() ? 443 : std::stol(port);
  if (service.host.empty() || service.port <= 0 || service.port > 65535) {
    throw std::invalid_argument("service origin has no usable host or port");
  }
  service.origin = "https://" + service.host + (port.empty() ? "" : ":" + port);
  return service;
}

std::optional<CurlUrl> admitHttpUrl(std::string_view text, const ServiceOrigin& service) {
  if (text.size() > kMaxUrlLength || hasForbiddenCharacter(text)) return std::nullopt;
  CurlUrl url = parse(text, 0);
  if (!url || !sameAuthority(url.get(), "https", service)) return std::nullopt;
  std::string path = urlPart(url.get(), CURLUPART_PATH);
  if (!path.starts_with(kApiPrefix) || hasEncodedSeparator(path) || hasDotSegment(path)) {
    return std::nullopt;
  }
  // The fragment never leaves the page.
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return url;
}

std::optional<CurlUrl> admitWebSocketUrl(std::string_view text, const ServiceOrigin& service) {
  if (text.size() > kMaxUrlLength || hasForbiddenCharacter(text)) return std::nullopt;
  CurlUrl url = parse(text, CURLU_NON_SUPPORT_SCHEME);
  if (!url || !sameAuthority(url.get(), "wss", service)) return std::nullopt;
  if (urlPart(url.get(), CURLUPART_PATH) != kTickPath || hasPart(url.get(), CURLUPART_QUERY) ||
      hasPart(url.get(), CURLUPART_FRAGMENT)) {
    return std::nullopt;
  }
  return url;
}

}  // namespace ombrix::egress
