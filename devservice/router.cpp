/*
 * Implements the Request accessors, the Response builders, the mapping from ApiError to an error
 * body, and a Router that matches paths segment by segment against patterns in registration order.
 * find also reports when a path exists under another method, so the caller can answer 405, and it
 * lets HEAD use GET routes. invoke is where handler exceptions become error responses. splitPath,
 * percentDecode and parseQuery turn a raw target into path segments and query maps.
 */
#include "router.h"

#include <exception>

#include "log.h"

namespace devservice {

// A missing header and an empty header both yield an empty string. queryValue returns an optional
// so the caller can tell those two cases apart.
std::string Request::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

std::optional<std::string> Request::queryValue(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

std::string Request::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

nlohmann::json Request::jsonObject() const {
  // With exceptions disabled, nlohmann returns a discarded value on bad input. An empty body is
  // discarded too, so it also becomes a 400.
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) throw ApiError{400, "请求内容不是有效的 JSON", "BAD_JSON"};
  if (!value.is_object()) throw ApiError{400, "请求内容必须是 JSON 对象", "BAD_JSON"};
  return value;
}

Response Response::json(const nlohmann::json& value, unsigned status) {
  Response r;
  r.status = status;
  // This produces compact output with non-ASCII characters kept as UTF-8. Any invalid UTF-8 in
  // strings is replaced with U+FFFD instead of throwing during the dump.
  r.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

Response Response::rawJson(std::string text, unsigned status) {
  Response r;
  r.status = status;
  r.body = std::move(text);
  return r;
}

Response Response::streamed(std::string contentType, StreamProducer producer, unsigned status) {
  Response r;
  r.status = status;
  r.contentType = std::move(contentType);
  r.stream = std::move(producer);
  return r;
}

Response errorResponse(const ApiError& error) {
  nlohmann::json detail;
  // ApiError{400, "x"} gives {"detail": "x"}. With code "C" and retryAfter 5, the body becomes
  // {"detail": {"message", "code": "C", "retry_after": 5}} and a Retry-After: 5 header is added.
  if (error.code.empty() && error.retryAfter <= 0) {
    detail = error.message;
  } else {
    detail = {{"message", error.message}, {"code", error.code}};
    if (error.retryAfter > 0) detail["retry_after"] = error.retryAfter;
  }
  Response r = Response::json({{"detail", detail}}, error.status);
  if (error.retryAfter > 0) r.headers.emplace_back("Retry-After", std::to_string(error.retryAfter));
  return r;
}

void Router::add(http::verb method, std::string pattern, Handler handler, Execution execution) {
  // The pattern is split once at registration, the same way find splits each request path.
  routes_.push_back(Route{method, splitPath(pattern), std::move(handler), execution});
}

Router::Match Router::find(Request& request) const {
  const auto segments = splitPath(request.path);
  Match match;
  for (const auto& route : routes_) {
    // Segment counts must be equal, so patterns have no wildcard tail. splitPath drops empty
    // segments, so trailing or doubled slashes do not affect matching.
    if (route.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> params;
    bool ok = true;
    for (size_t i = 0; i < segments.size() && ok; ++i) {
      const auto& want = route.segments[i];
      // Only a segment longer than "{}" counts as a parameter, so a bare "{}" is matched
      // literally.
      if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
        if (segments[i].empty()) ok = false;
        else params[want.substr(1, want.size() - 2)] = segments[i];
      } else if (want != segments[i]) {
        ok = false;
      }
    }
    if (!ok) continue;
    // Routes are tried in registration order. A path match with the wrong method only sets
    // pathKnown and the search continues, so a later route with the right method can still win.
    // HEAD is served by GET routes.
    if (route.method != request.method && !(request.method == http::verb::head && route.method == http::verb::get)) {
      match.pathKnown = true;
      continue;
    }
    request.params = std::move(params);
    // This points into routes_, so add must not be called while a Match is still held.
    match.handler = &route.handler;
    match.execution = route.execution;
    return match;
  }
  return match;
}

Response Router::invoke(const Handler& handler, const Request& request) {
  try {
    return handler(request);
  } catch (const ApiError& error) {
    return errorResponse(error);
  } catch (const std::exception& e) {
    logError("handler_failed", {{"path", request.path}, {"error", e.what()}});
    return errorResponse(ApiError{500, "服务器内部错误，请稍后重试", "INTERNAL"});
  }
}

// Leading, trailing and repeated slashes yield no segments: "/api//x/" becomes ["api", "x"].
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    out.emplace_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Decoding needs two hex digits after '%'. Input such as "%4" at the end, or "%zz", is copied
    // literally.
    if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  // The condition <= lets a trailing part be read. For an empty query, j becomes 0, the part is
  // empty, and i reaches 1, ending the loop.
  while (i <= query.size()) {
    size_t j = query.find('&', i);
    if (j == std::string_view::npos) j = query.size();
    auto part = query.substr(i, j - i);
    if (!part.empty()) {
      auto eq = part.find('=');
      auto key = percentDecode(part.substr(0, eq), true);
      auto value = eq == std::string_view::npos ? std::string() : percentDecode(part.substr(eq + 1), true);
      // A key without '=' gets an empty value, and when a key repeats, its last value wins.
      out[key] = value;
    }
    i = j + 1;
  }
  return out;
}

}  // namespace devservice
