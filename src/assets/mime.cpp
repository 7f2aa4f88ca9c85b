/*
 * Maps a file's extension, taken after the last dot of the last path segment and lowercased, to a
 * Content-Type by a linear scan of a fixed table.
 */
#include "assets/mime.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace ombrix {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
    {"css", "text/css; charset=utf-8"},
    {"gif", "image/gif"},
    {"html", "text/html; charset=utf-8"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
}};

}  // namespace

std::string_view mimeTypeFor(std::string_view path) {
  const auto slash = path.rfind('/');
  // Dots in directory names are ignored: "v1.2/readme" has no extension and gets
  // application/octet-stream.
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // A trailing dot gives an empty extension, which matches nothing; "LOGO.PNG" becomes "png" and
  // maps to image/png.
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto found = std::find_if(kTypes.begin(), kTypes.end(),
                                  [&](const auto& entry) { return entry.first == extension; });
  // Both results point into static string literals, so the returned view outlives the call.
  return found == kTypes.end() ? std::string_view("application/octet-stream") : found->second;
}

}  // namespace ombrix
