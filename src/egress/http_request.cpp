/*
 * Turns the page's JSON arguments into an HttpRequest or an error message, checking the fields in
 * order: method, URL, headers, body, maxRedirections. The method is checked against a fixed list
 * and the URL through admitHttpUrl. Headers are limited by count and total size, names must be
 * tokens and values may not break lines. The body is limited by base64 length and must decode.
 * Headers in the drop list or under the proxy-, sec- and x-forwarded- prefixes are skipped rather
 * than refused, and the first failing check returns at once.
 */
#include "egress/http_request.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <variant>

#include "egress/answer.h"
#include "encoding/base64.h"

namespace ombrix::egress {
namespace {

// The limit applies to the base64 text before decoding, so the decoded body is at most about three
// quarters of it.
constexpr std::size_t kMaxBodyBase64 = 64 * 1024 * 1024;
constexpr std::size_t kMaxHeaders = 100;
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

// Compared after upper-casing, so "post" passes as POST; CONNECT, TRACE or anything else fails.
constexpr std::array<std::string_view, 7> kMethods = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};

constexpr std::array<std::string_view, 18> kDroppedHeaders = {
    "host", "cookie", "cookie2", "content-length", "transfer-encoding", "connection", "keep-alive",
    "upgrade", "te", "trailer", "expect", "via", "origin", "referer", "accept-encoding",
    // Front ends reroute a request by these (another path, another client or scheme).
    "x-original-url", "x-rewrite-url", "forwarded"};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A name passes only when it is non-empty and every character is a letter, a digit or one of
// kExtra; a space or a colon rejects it.
bool isToken(std::string_view name) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || kExtra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// Only CR, LF and NUL are refused, which keeps a value from starting a new header line; other
// control bytes pass.
bool isFieldValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](unsigned char c) {
    return c == '\r' || c == '\n' || c == '\0';
  });
}

// Expects a name already lower-cased: an exact match in kDroppedHeaders or one of the three
// prefixes, so "Proxy-Authorization" lowered to "proxy-authorization" is dropped.
bool isDropped(const std::string& lowered) {
  return std::find(kDroppedHeaders.begin(), kDroppedHeaders.end(), lowered) != kDroppedHeaders.end() ||
         lowered.starts_with("proxy-") || lowered.starts_with("sec-") || lowered.starts_with("x-forwarded-");
}

HttpRequestError invalid() { return {messages::kInvalidRequest}; }

}  // namespace

std::variant<HttpRequest, HttpRequestError> parseHttpRequest(const nlohmann::json& args,
                                                              const ServiceOrigin& service) {
  // A missing or non-string method falls back to GET; the url has no default.
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) return invalid();
  HttpRequest request;
  request.method = args.contains("method") && args["method"].is_string()
                       ? args["method"].get<std::string>() : std::string("GET");
  std::transform(request.method.begin(), request.method.end(), request.method.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (std::find(kMethods.begin(), kMethods.end(), request.method) == kMethods.end()) return invalid();

  // A URL outside the scope gets its own message rather than the invalid-request one.
  auto url = admitHttpUrl(args["url"].get_ref<const std::string&>(), service);
  if (!url) return HttpRequestError{messages::kOutOfScope};
  request.url = std::move(*url);

  if (args.contains("headers") && !args["headers"].is_null()) {
    const auto& headers = args["headers"];
    if (!headers.is_array() || headers.size() > kMaxHeaders) return invalid();
    std::size_t total = 0;
    // total grows before the drop check, so dropped pairs count too: 100 pairs of 200 bytes make
    // 20000, above 16384, and fail.
    for (const auto& pair : headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return invalid();
      std::string name = pair[0].get<std::string>();
      std::string value = pair[1].get<std::string>();
      total += name.size() + value.size();
      // Validation runs before dropping, so a malformed Host header fails the whole request
      // instead of being skipped.
      if (!isToken(name) || !isFieldValue(value) || total > kMaxHeaderBytes) return invalid();
      if (isDropped(lower(name))) continue;
      request.headers.emplace_back(std::move(name), std::move(value));
    }
  }

  if (args.contains("body") && !args["body"].is_null()) {
    // A null body counts as absent; any body on GET or HEAD fails.
    if (!args["body"].is_string() || request.method == "GET" || request.method == "HEAD") return invalid();
    const auto& text = args["body"].get_ref<const std::string&>();
    if (text.size() > kMaxBodyBase64) return invalid();
    auto bytes = decodeBase64(text);
    if (!bytes) return invalid();
    request.body = std::move(*bytes);
  }

  // Passes when absent, null or a number of at least zero; the value is never copied into the
  // request.
  if (args.contains("maxRedirections") && !args["maxRedirections"].is_null() &&
      !(args["maxRedirections"].is_number() && args["maxRedirections"].get<double>() >= 0)) {
    return invalid();  // whatever the number, redirects are not followed
  }
  return request;
}

}  // namespace ombrix::egress
