/*
 * Checks and normalises the arguments of host commands. Session tokens are checked for length and
 * NUL bytes. External links are parsed with libcurl's URL API and rebuilt in a canonical https
 * form. Chart images are checked for size, canonical Base64 and the PNG signature, and save names
 * are filtered. Refusals carry the user-facing sentences from command_messages.h inside Checked.
 */
#include "main/command_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include <curl/curl.h>

#include "encoding/base64.h"
#include "main/command_messages.h"

namespace ombrix {
namespace {

// These deleters let unique_ptr release libcurl handles and strings on every return path.
struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  // A part that is absent, such as no port or no query, comes back as an error code and maps to
  // nullopt.
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  CurlText text(raw);
  return std::string(text.get());
}

// RFC 3986 scheme followed by ":", as a browser's parser would find it.
std::optional<std::string> leadingScheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return std::nullopt;
  }
  std::string scheme;
  for (const char c : text.substr(0, colon)) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme.push_back(static_cast<char>(std::tolower(u)));
  }
  return scheme;
}

// Bytes outside ASCII as %XX; existing escapes and ASCII stay as parsed.
std::string escapeNonAscii(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      // For example, byte 0xC3 becomes "%C3".
      out += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return out;
}

// The form handed to the browser: lower-case host (international names as punycode), ASCII only.
std::optional<std::string> canonicalHttpsUrl(CURLU* url) {
  // CURLU_PUNYCODE asks libcurl for an international host in its punycode form.
  auto host = urlPart(url, CURLUPART_HOST, CURLU_PUNYCODE);
  if (!host || host->empty()) return std::nullopt;
  std::transform(host->begin(), host->end(), host->begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string text = "https://" + *host;
  // The port appears only when the text named one, because libcurl reports no port part otherwise.
  if (const auto port = urlPart(url, CURLUPART_PORT)) text += ":" + *port;
  // A missing path becomes "/".
  text += escapeNonAscii(urlPart(url, CURLUPART_PATH).value_or("/"));
  if (const auto query = urlPart(url, CURLUPART_QUERY)) text += "?" + escapeNonAscii(*query);
  if (const auto fragment = urlPart(url, CURLUPART_FRAGMENT)) text += "#" + escapeNonAscii(*fragment);
  return text;
}


size_t countCharacters(std::string_view utf8) {
  size_t count = 0;
  // Counts UTF-8 code points by skipping continuation bytes of the form 10xxxxxx.
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

// For example, an empty token or one of 16,385 bytes fails.
bool tokenLengthValid(std::string_view token) { return !token.empty() && token.size() <= kMaxTokenBytes; }

bool tokenStorable(std::string_view token) {
  return tokenLengthValid(token) && token.find('\0') == std::string_view::npos;
}

Checked<std::string> externalUrl(std::string_view text) {
  const std::string owned(text);
  // The scheme is read from the raw text, so "mailto:x" gets kHttpsOnly while text with no scheme
  // gets kLinkInvalid.
  const auto scheme = leadingScheme(owned);
  if (!scheme) return Checked<std::string>::refuse(messages::kLinkInvalid);
  if (*scheme != "https") return Checked<std::string>::refuse(messages::kHttpsOnly);
  // A backslash is read as a path separator by browsers but as text by libcurl ("https://a\@b/" has
  // host "a" in one and "b" in the other): refuse the ambiguity instead of choosing.
  if (owned.find('\\') != std::string::npos) return Checked<std::string>::refuse(messages::kLinkInvalid);
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) {
    return Checked<std::string>::refuse(messages::kLinkInvalid);
  }
  // Credentials are refused rather than silently dropped, since the canonical form would leave
  // them out.
  if (urlPart(url.get(), CURLUPART_USER) || urlPart(url.get(), CURLUPART_PASSWORD)) {
    return Checked<std::string>::refuse(messages::kHttpsOnly);
  }
  auto canonical = canonicalHttpsUrl(url.get());
  if (!canonical) return Checked<std::string>::refuse(messages::kLinkInvalid);
  return Checked<std::string>::accept(std::move(*canonical));
}


bool hasPngSignature(std::string_view bytes) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  return bytes.size() >= kSignature.size() && bytes.starts_with(kSignature);
}

Checked<std::string> chartImageBytes(std::string_view base64) {
  // The byte count is tested first and the character count only when it is exceeded, so both must
  // pass 40,000,000 to refuse.
  if (base64.size() > kMaxImageBase64Chars && countCharacters(base64) > kMaxImageBase64Chars) {
    return Checked<std::string>::refuse(messages::kImageTooLarge);
  }
  auto bytes = decodeBase64(base64);
  if (!bytes) return Checked<std::string>::refuse(messages::kImageDataInvalid);
  if (!hasPngSignature(*bytes)) return Checked<std::string>::refuse(messages::kImageFormatInvalid);
  return Checked<std::string>::accept(std::move(*bytes));
}

std::string suggestedPngName(std::string_view requested) {
  std::string name;
  for (const char c : requested) {
    // At most 100 characters are kept, and anything other than ASCII letters, digits, '-', '_' and
    // '.' is dropped rather than replaced.
    if (name.size() == 100) break;
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && (std::isalnum(u) || c == '-' || c == '_' || c == '.')) name.push_back(c);
  }
  // For example, "btc chart.png" becomes "btcchart.png", while "chart" and ".PNG" fall back to the
  // default name.
  if (name.size() >= 4 && name.ends_with(".png")) return name;
  return std::string(kDefaultChartName);
}

}  // namespace ombrix
