#pragma once
// Stable 64-bit hashes for generated content: the same input gives the same value in every run, so
// generated records, their identifiers and their versions stay put between requests.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace devservice {

inline uint64_t fnv1a64(std::string_view text, uint64_t hash = 1469598103934665603ULL) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

inline std::string hex64(uint64_t value) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
  return buf;
}

// Uniform in [0, 1) from a hash and a salt.
inline double unitFromHash(uint64_t hash, uint64_t salt) {
  uint64_t x = hash ^ (salt * 0x9E3779B97F4A7C15ULL);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return static_cast<double>(x >> 11) * 0x1.0p-53;
}

}  // namespace devservice
