/*
 * Looks up and unpacks assets from a build-time table whose entries must stay sorted by path for
 * the binary search in find; resolve adds the fallback to index.html.
 */
#include "assets/asset_table.h"

#include <algorithm>
#include <stdexcept>

#include <zstd.h>

#include "assets/asset_path.h"

namespace ombrix {

const AssetEntry* AssetTable::find(std::string_view key) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const AssetEntry& entry, std::string_view k) { return entry.path < k; });
  return it != entries_.end() && it->path == key ? &*it : nullptr;
}

const AssetEntry* AssetTable::resolve(std::string_view requestPath) const {
  if (const auto key = assetKeyForRequestPath(requestPath)) {
    if (const auto* entry = find(*key)) return entry;
  }
  return find("index.html");
}

std::string AssetTable::contents(const AssetEntry& entry) const {
  std::string out(entry.size, '\0');
  // The buffer has exactly the recorded size, so a frame decompressing to any other length is
  // reported as damage.
  const size_t written = ZSTD_decompress(out.data(), out.size(), blob_ + entry.offset, entry.compressedSize);
  if (ZSTD_isError(written) || written != entry.size) {
    throw std::runtime_error("damaged embedded asset: " + std::string(entry.path));
  }
  return out;
}

}  // namespace ombrix
