#pragma once
// The wallet population of the simulation: platforms, addresses of each platform's family (EVM, dYdX,
// Base58 for Pacifica, Stark field elements for Paradex vaults) and the published identities.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "smart_world.h"

namespace devservice::smartmoney {

inline constexpr int kWalletCount = 320;

std::vector<Identity> makeIdentities();
// `coinCount` coins are available; each wallet trades two to four of them.
std::vector<Wallet> makeWallets(uint64_t seed, size_t identityCount, size_t coinCount);

std::string_view platformLabel(std::string_view platform);
bool isKnownPlatform(std::string_view platform);
// The platform an address belongs to by its family ("hyperliquid" for EVM), empty when unrecognised.
std::string addressFamily(const std::string& address);
bool isValidPair(const std::string& platform, const std::string& address);
bool isEvmPlatform(std::string_view platform);
std::vector<std::string_view> allPlatforms();

std::string base58Encode(const std::vector<uint8_t>& bytes);

}  // namespace devservice::smartmoney
