// The interface files packed into the executable: a table sorted by path, each entry pointing at the
// zstd-compressed bytes of one file.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace ombrix {

struct AssetEntry {
  std::string_view path;  // "index.html", "assets/index-1a2b.js", "icons/BTC.png"
  std::string_view mime;
  size_t offset;           // of the compressed bytes within the blob
  size_t compressedSize;
  size_t size;             // after decompression
};

class AssetTable {
 public:
  AssetTable(std::span<const AssetEntry> entries, const unsigned char* blob)
      : entries_(entries), blob_(blob) {}

  // Exact lookup of a key; nullptr when absent.
  const AssetEntry* find(std::string_view key) const;
  // What a request for this path is answered with: the entry for its key, or "index.html" for
  // anything not in the table or not a plain relative path. nullptr only if index.html is missing.
  const AssetEntry* resolve(std::string_view requestPath) const;
  // The file's bytes; throws std::runtime_error if the compressed data is damaged.
  std::string contents(const AssetEntry& entry) const;

  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
  const unsigned char* blob_;
};

// The table generated at build time from the interface's build output.
const AssetTable& embeddedAssets();

}  // namespace ombrix
