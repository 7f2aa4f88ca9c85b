/*
 * Serves files from the interface root for browser requests. The request path is checked segment
 * by segment, placed under the root, read whole and typed by its extension. An empty path, or one
 * that names no regular file, answers index.html. Only a real file under the top-level assets
 * directory is cached long; every other answer is no-cache.
 */
#include "static_files.h"

#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace devservice {
namespace fs = std::filesystem;
namespace {

// Reads the whole file in binary; nullopt only when it cannot be opened, so an empty file yields
// an empty string.
std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only plain segments: no "..", ".", empty or hidden names, no backslashes or NULs.
std::optional<fs::path> safeRelative(const std::string& path) {
  fs::path rel;
  for (const auto& seg : splitPath(path)) {
    // A leading dot rejects ".", ".." and hidden names in one test, and one bad segment rejects
    // the whole path.
    if (seg.empty() || seg[0] == '.' || seg.find('\\') != std::string::npos || seg.find('\0') != std::string::npos)
      return std::nullopt;
    rel /= seg;
  }
  return rel;
}

}  // namespace

std::string contentTypeFor(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
      {".ico", "image/x-icon"}, {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"}, {".map", "application/json"}, {".wasm", "application/wasm"},
  };
  // Lookup is exact and case-sensitive: "logo.PNG" gets application/octet-stream.
  auto it = types.find(path.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

StaticFiles::StaticFiles(fs::path root, std::string csp) : root_(std::move(root)), csp_(std::move(csp)) {}

Response StaticFiles::serve(const Request& request) const {
  Response r;
  // These headers are added before any early return, so the 400 and 404 answers carry them too.
  r.headers.emplace_back("Content-Security-Policy", csp_);
  r.headers.emplace_back("X-Frame-Options", "DENY");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  auto rel = safeRelative(request.path);
  if (!rel) {
    r.status = 400;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "bad path\n";
    return r;
  }
  fs::path file = root_ / *rel;
  // ec absorbs stat errors, so a missing or unreadable entry counts as not a regular file and
  // falls back to index.html.
  std::error_code ec;
  bool spaFallback = rel->empty() || !fs::is_regular_file(file, ec);
  if (spaFallback) file = root_ / "index.html";
  auto content = readFile(file);
  // Reached only when the chosen file cannot be opened, usually because index.html is absent.
  if (!content) {
    r.status = 404;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "The interface is not built (run `make build`).\n";
    return r;
  }
  r.body = std::move(*content);
  r.contentType = contentTypeFor(file);
  // "/assets/app.js" gets the immutable cache. "/assets/gone.js" falls back to index.html and gets
  // no-cache.
  const bool hashedAsset = !spaFallback && rel->begin() != rel->end() && *rel->begin() == "assets";
  r.headers.emplace_back("Cache-Control", hashedAsset ? "public, max-age=31536000, immutable" : "no-cache");
  return r;
}

}  // namespace devservice
