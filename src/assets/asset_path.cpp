/*
 * Turns a request path into an asset-table key by cutting query and fragment, dropping one leading
 * slash, percent-decoding, then checking every slash-separated segment; any failure gives nullopt.
 */
#include "assets/asset_path.h"

#include <vector>

namespace ombrix {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters that must arrive literally, never percent-encoded: they change how a path is read.
bool isStructural(char c) { return c == '.' || c == '/' || c == '\\' || c == '%' || c == ':'; }

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A '%' needs two following characters: for "a%4", i is 1 and i + 2 equals the size 3, so the
    // text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char decoded = static_cast<char>(high * 16 + low);
    // Refused after decoding, so "%2F" cannot pass a separator by the segment check; literal dots
    // and slashes are left to segmentIsSafe.
    if (isStructural(decoded)) return std::nullopt;
    out.push_back(decoded);
    i += 2;
  }
  return out;
}

bool segmentIsSafe(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  for (const char c : segment) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> assetKeyForRequestPath(std::string_view requestPath) {
  if (const auto cut = requestPath.find_first_of("?#"); cut != std::string_view::npos) {
    requestPath = requestPath.substr(0, cut);
  }
  // Only one slash is removed: "//x" keeps "/x", whose empty first segment is refused below.
  if (!requestPath.empty() && requestPath.front() == '/') requestPath.remove_prefix(1);
  if (requestPath.empty()) return std::string("index.html");
  auto decoded = percentDecode(requestPath);
  if (!decoded) return std::nullopt;
  std::string_view rest(*decoded);
  while (true) {
    const auto slash = rest.find('/');
    // With no slash left, substr(0, npos) is the whole remainder, so the last segment is checked
    // too; a trailing slash leaves an empty one, which is refused.
    if (!segmentIsSafe(rest.substr(0, slash))) return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return decoded;
}

}  // namespace ombrix
