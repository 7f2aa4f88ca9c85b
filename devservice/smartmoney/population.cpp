/*
 * Builds the simulated wallet population deterministically from a seed: a weighted platform table
 * picks each wallet's platform, and per-wallet FNV-1a hashes drive its address, flags, size and
 * coins. Addresses are generated in the format of each platform's address family, and the parsing
 * half (`addressFamily`, `isValidPair`) accepts exactly those formats back, so generated wallets
 * pass validation. The first wallets are bound to the published identities, and some EVM wallets
 * are then duplicated onto a second EVM platform under a new id.
 */
#include "population.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <regex>

#include "content_hash.h"

namespace devservice::smartmoney {
namespace {

struct PlatformRow {
  std::string_view code;
  std::string_view label;
  // Shares add up to 1.00, so walking the rows in order splits [0, 1) into consecutive ranges for
  // `pickPlatform`.
  double share;  // of the population
};

constexpr std::array<PlatformRow, 12> kPlatforms{{
    {"hyperliquid", "Hyperliquid", 0.40},
    {"lighter", "Lighter", 0.08},
    {"gmx", "GMX", 0.07},
    {"dydx", "dYdX", 0.08},
    {"gtrade", "gTrade · Arbitrum", 0.05},
    {"pacifica", "Pacifica", 0.06},
    {"gtrade_base", "gTrade · Base", 0.03},
    {"gtrade_polygon", "gTrade · Polygon", 0.02},
    {"gmx_avalanche", "GMX · Avalanche", 0.03},
    {"paradex", "Paradex · 公开金库", 0.04},
    {"veranta", "Veranta", 0.03},
    {"ostium", "Ostium", 0.11},
}};

constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kBech32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
// Each character's position in these strings is its digit value for the generators and for
// `base58Bytes`.
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Appends hashes of "salt:round" for rounds 0, 1, … until at least `count` characters exist, then
// cuts to exactly `count`.
std::string hexDigits(uint64_t seed, const std::string& salt, size_t count) {
  std::string out;
  for (uint64_t round = 0; out.size() < count; ++round) out += hex64(fnv1a64(salt + ":" + std::to_string(round), seed));
  return out.substr(0, count);
}

// The same seed and id always give the same address, because every character comes from a hash of
// the id-based salt and the seed.
std::string addressFor(uint64_t seed, int id, std::string_view platform) {
  const std::string salt = "addr-" + std::to_string(id);
  if (platform == "dydx") {
    // "dydx1" plus 38 Bech32 characters makes 43 characters, the shortest length `addressFamily`
    // accepts for this family.
    std::string out = "dydx1";
    for (int i = 0; i < 38; ++i) out += kBech32[fnv1a64(salt + std::to_string(i), seed) % kBech32.size()];
    return out;
  }
  if (platform == "pacifica") {
    std::vector<uint8_t> key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(fnv1a64(salt + std::to_string(i), seed));
    key[0] = static_cast<uint8_t>(key[0] | 0x10);  // no leading zero byte: decodes back to exactly 32 bytes
    return base58Encode(key);
  }
  if (platform == "paradex") {
    // 63 hex digits led by 1..7: a value above zero and below 2^251, inside the Stark field.
    const char lead = kHex[1 + fnv1a64(salt, seed) % 7];
    return "0x" + std::string(1, lead) + hexDigits(seed, salt, 62);
  }
  // 40 hex digits after "0x" make the 42-character form that `addressFamily` reads as EVM.
  return "0x" + hexDigits(seed, salt, 40);
}

// Picks the row whose cumulative range holds `u`, e.g. u = 0.45 passes Hyperliquid (total 0.40)
// and stops at Lighter (total 0.48).
std::string_view pickPlatform(double u) {
  double total = 0;
  for (const auto& row : kPlatforms) {
    total += row.share;
    if (u < total) return row.code;
  }
  // Reached only when `u` is not below the summed shares, such as when floating-point rounding
  // leaves the total just under 1.
  return kPlatforms.front().code;
}

}  // namespace

// Repeated multiply-by-256-and-add on a little-endian base-58 digit array; leading zero bytes give
// no digits, so they are emitted as '1' below, e.g. {0, 1} gives "12" and {0, 0} gives "11".
std::string base58Encode(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> digits;  // base 58, least significant first
  for (uint8_t byte : bytes) {
    int carry = byte;
    for (auto& digit : digits) {
      carry += digit * 256;
      digit = static_cast<uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string out;
  for (uint8_t byte : bytes) {
    if (byte != 0) break;
    out += '1';
  }
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out += kBase58[*it];
  return out;
}

// Eight identities in a fixed order; a wallet's `identity` field is an index into this list, and
// only the last has a negative final number.
std::vector<Identity> makeIdentities() {
  return {
      {"idn-aurora", "北极星资本", "confirmed", "已确认", "公开披露的做市与趋势交易团队，地址由其官方账号公布。", "北极星资本官方公告",
       "https://example.org/aurora-capital/wallets", 30},
      {"idn-lumen", "Lumen Capital", "reported", "公开报道", "多家媒体报道的宏观交易基金地址。", "链上研究报道",
       "https://example.org/research/lumen-capital", 45},
      {"idn-orca", "Orca Desk", "confirmed", "已确认", "团队在公开访谈中确认的交易地址。", "Orca Desk 访谈",
       "https://example.org/interviews/orca-desk", 20},
      {"idn-bluewhale", "蓝鲸交易组", "suspected", "疑似", "根据资金往来推测的关联地址，尚未得到本人确认。", "社区地址追踪",
       "https://example.org/community/blue-whale", 15},
      {"idn-meridian", "Meridian Fund", "confirmed", "已确认", "基金在季度报告中列出的永续合约地址。", "Meridian 季度报告",
       "https://example.org/meridian/q-report", 60},
      {"idn-kite", "Kite Trading", "reported", "公开报道", "被公开报道为高频套利账户。", "行业新闻",
       "https://example.org/news/kite-trading", 25},
      {"idn-harbor", "Harbor Labs", "confirmed", "已确认", "项目方金库地址，由官方文档列出。", "Harbor Labs 文档",
       "https://example.org/harbor-labs/docs", 40},
      {"idn-old", "旧标签示例", "confirmed", "已确认", "复核期已过的旧标签。", "旧报道", "https://example.org/old", -3},
  };
}

// Produces `kWalletCount` wallets with ids 1001 upward, then up to 12 cross-platform twins with
// ids continuing after them.
std::vector<Wallet> makeWallets(uint64_t seed, size_t identityCount, size_t coinCount) {
  std::vector<Wallet> wallets;
  wallets.reserve(kWalletCount + 16);
  for (int i = 0; i < kWalletCount; ++i) {
    const uint64_t h = fnv1a64("wallet-" + std::to_string(i), seed);
    Wallet w;
    w.id = 1001 + i;
    // The most active wallets (low indices) include every published identity, all on EVM platforms.
    const bool named = static_cast<size_t>(i) < identityCount * 3 && i % 3 == 0;
    w.platform = named ? (i % 2 == 0 ? "hyperliquid" : "lighter") : std::string(pickPlatform(unitFromHash(h, 1)));
    w.address = addressFor(seed, w.id, w.platform);
    if (named) w.identity = i / 3;
    w.vault = w.platform == "paradex";
    w.privatePositions = w.vault && h % 4 == 0;
    w.observationOnly = !named && unitFromHash(h, 2) < 0.12;
    w.historyVerified = named || unitFromHash(h, 3) < 0.6;
    // Squaring-like skew keeps most wallets near the 20,000 floor, with an upper end of about
    // 1,520,000.
    w.scaleUsd = 20'000 + std::pow(unitFromHash(h, 4), 2.2) * 1'500'000;
    const int count = 2 + static_cast<int>(h % 3);
    for (int k = 0; k < count; ++k) {
      // Big coins are everyone's favourites.
      const int coin = static_cast<int>(std::pow(unitFromHash(h, 10 + k), 1.8) * static_cast<double>(coinCount));
      if (std::find(w.coins.begin(), w.coins.end(), coin) == w.coins.end()) w.coins.push_back(coin);
    }
    wallets.push_back(std::move(w));
  }
  // Some EVM addresses trade on a second EVM platform too: the same address, another wallet record.
  const size_t base = wallets.size();
  // Tries every 23rd original wallet (indices 0, 23, …, 299, fourteen candidates) and stops once
  // 12 twins are added; non-EVM wallets are skipped.
  for (size_t i = 0; i < base && wallets.size() < base + 12; i += 23) {
    const Wallet& original = wallets[i];
    if (!isEvmPlatform(original.platform)) continue;
    Wallet twin = original;
    // Ids continue from the current vector size, so the first twin gets 1321 when there are 320
    // wallets.
    twin.id = 1001 + static_cast<int>(wallets.size());
    // Hyperliquid wallets move to GMX, any other EVM wallet to Hyperliquid; the twin keeps the
    // original address and drops the identity.
    twin.platform = original.platform == "hyperliquid" ? "gmx" : "hyperliquid";
    twin.identity = -1;
    wallets.push_back(std::move(twin));
  }
  return wallets;
}

std::string_view platformLabel(std::string_view platform) {
  for (const auto& row : kPlatforms)
    if (row.code == platform) return row.label;
  // An unknown platform code is returned as its own label.
  return platform;
}

bool isKnownPlatform(std::string_view platform) {
  return std::any_of(kPlatforms.begin(), kPlatforms.end(), [&](const PlatformRow& row) { return row.code == platform; });
}

std::vector<std::string_view> allPlatforms() {
  std::vector<std::string_view> out;
  for (const auto& row : kPlatforms) out.push_back(row.code);
  return out;
}

bool isEvmPlatform(std::string_view platform) {
  // Nine of the twelve platform codes; dydx, pacifica and paradex are the non-EVM families.
  static constexpr std::array<std::string_view, 9> kEvm{"hyperliquid", "lighter", "gmx", "gtrade", "gtrade_base",
                                                        "gtrade_polygon", "gmx_avalanche", "veranta", "ostium"};
  return std::find(kEvm.begin(), kEvm.end(), platform) != kEvm.end();
}

namespace {

// Tests only the characters from `from` onward and is true for an empty tail, so callers check the
// length first.
bool isHex(const std::string& text, size_t from) {
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Counts the decoded size in bytes as leading '1's plus the length of the base-256 value, e.g.
// "12" gives 2; any character outside the alphabet gives -1.
int base58Bytes(const std::string& text) {
  size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  std::vector<uint8_t> bytes;  // base 256, least significant first
  for (char c : text) {
    const auto digit = kBase58.find(c);
    if (digit == std::string_view::npos) return -1;
    int carry = static_cast<int>(digit);
    for (auto& byte : bytes) {
      carry += byte * 58;
      byte = static_cast<uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      bytes.push_back(static_cast<uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  return static_cast<int>(zeros + bytes.size());
}

// 0x + 41..64 hex digits, above zero and below 2^251 + 17·2^192 + 1.
bool isStarkElement(const std::string& address) {
  // The 41-digit minimum keeps a 40-digit EVM address from also counting as a Stark element.
  if (address.size() < 2 + 41 || address.size() > 2 + 64 || address.rfind("0x", 0) != 0 || !isHex(address, 2)) return false;
  std::string digits = address.substr(2);
  std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  // Leading zeros are stripped so the length comparison below reflects magnitude; an all-zero
  // value ends up empty and is rejected.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) return false;
  static const std::string kPrime = "800000000000011000000000000000000000000000000000000000000000001";
  // Lowercased hex strings of equal length compare lexicographically in numeric order, so a
  // shorter value is always below the bound and equal lengths fall to string comparison.
  if (digits.size() != kPrime.size()) return digits.size() < kPrime.size();
  return digits < kPrime;
}

}  // namespace

// The order of the checks matters: the dydx prefix is tested before Base58 because a 43-character
// dydx address may consist only of Base58 characters.
std::string addressFamily(const std::string& address) {
  if (address.size() == 42 && address.rfind("0x", 0) == 0 && isHex(address, 2)) return "hyperliquid";
  if (address.rfind("dydx1", 0) == 0 && address.size() >= 5 + 38 && address.size() <= 5 + 64 &&
      std::all_of(address.begin() + 5, address.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
    return "dydx";
  // A generated Pacifica key has no leading zero byte and decodes to exactly 32 bytes, which this
  // length test requires.
  if (address.size() >= 32 && address.size() <= 44 && base58Bytes(address) == 32) return "pacifica";
  if (isStarkElement(address)) return "paradex";
  return {};
}

// An EVM address is valid on any of the nine EVM platforms; an address of any other family is
// valid only on the platform of that same name.
bool isValidPair(const std::string& platform, const std::string& address) {
  const std::string family = addressFamily(address);
  if (family.empty()) return false;
  if (family == "hyperliquid") return isEvmPlatform(platform);
  return platform == family && isKnownPlatform(platform);
}

}  // namespace devservice::smartmoney
