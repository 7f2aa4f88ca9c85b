#include "egress/scope.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

#include <arpa/inet.h>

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

// A dot segment, also with path parameters ("..;x"), which some servers strip before routing.
bool hasDotSegment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    segment = segment.substr(0, segment.find(';'));
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path with its escapes decoded once; nothing when an escape is malformed.
std::optional<std::string> percentDecoded(std::string_view path) {
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      decoded.push_back(path[i]);
      continue;
    }
    if (i + 2 >= path.size()) return std::nullopt;
    const int high = hexValue(path[i + 1]);
    const int low = hexValue(path[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return decoded;
}

// Well-formed UTF-8 (shortest forms only, no surrogates, at most U+10FFFF): an overlong form such as
// C0 AE is a dot to some decoders.
bool isWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// What a server that decodes the path once (or twice) could read as another path: dot segments,
// separators written as escapes, escaped escapes ("%252e"), overlong UTF-8 dots ("%c0%ae").
bool isAmbiguousPath(std::string_view path) {
  if (hasEncodedSeparator(path) || hasDotSegment(path)) return true;
  const auto decoded = percentDecoded(path);
  return !decoded || !isWellFormedUtf8(*decoded) || hasEncodedSeparator(*decoded);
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
  if (lower(urlPart(url, CURLUPART_HOST)) != service.urlHost) return false;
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
  const std::string path = urlPart(url.get(), CURLUPART_PATH);
  if (hasPart(url.get(), CURLUPART_USER) || hasPart(url.get(), CURLUPART_PASSWORD) ||
      hasPart(url.get(), CURLUPART_OPTIONS) || hasPart(url.get(), CURLUPART_ZONEID) ||
      hasPart(url.get(), CURLUPART_QUERY) || hasPart(url.get(), CURLUPART_FRAGMENT) || (!path.empty() && path != "/")) {
    throw std::invalid_argument("service origin must be a bare origin");
  }
  ServiceOrigin service;
  service.urlHost = lower(urlPart(url.get(), CURLUPART_HOST));
  const bool bracketed = service.urlHost.size() > 2 && service.urlHost.front() == '[' && service.urlHost.back() == ']';
  service.host = bracketed ? service.urlHost.substr(1, service.urlHost.size() - 2) : service.urlHost;
  const std::string port = urlPart(url.get(), CURLUPART_PORT);
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) {
    throw std::invalid_argument("service origin has no usable port");
  }
  service.port = port.empty() ? 443 : std::stol(port);
  if (service.host.empty() || service.port <= 0 || service.port > 65535) {
    throw std::invalid_argument("service origin has no usable host or port");
  }
  unsigned char address[16];
  service.ipAddress = inet_pton(bracketed ? AF_INET6 : AF_INET, service.host.c_str(), address) == 1;
  if (bracketed && !service.ipAddress) throw std::invalid_argument("service origin has no usable host");
  service.authority = service.urlHost + (service.port == 443 ? "" : ":" + std::to_string(service.port));
  service.origin = "https://" + service.authority;
  return service;
}

std::optional<CurlUrl> admitHttpUrl(std::string_view text, const ServiceOrigin& service) {
  if (text.size() > kMaxUrlLength || hasForbiddenCharacter(text)) return std::nullopt;
  CurlUrl url = parse(text, 0);
  if (!url || !sameAuthority(url.get(), "https", service)) return std::nullopt;
  std::string path = urlPart(url.get(), CURLUPART_PATH);
  if (!path.starts_with(kApiPrefix) || isAmbiguousPath(path)) {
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
