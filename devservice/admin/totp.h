#pragma once
// Time-based one-time passwords (HOTP over HMAC-SHA1 with a 30-second step, six digits) and the base32
// text authenticator apps take the key in.
#include <cstdint>
#include <optional>
#include <string>

namespace devservice::totp {

// The code for counter value `counter` (HOTP) with `digits` digits.
std::string hotp(const std::string& key, uint64_t counter, int digits = 6);
// The code for Unix time `unixSeconds` (30-second steps from 0).
std::string at(const std::string& key, int64_t unixSeconds, int digits = 6);
// The time step `code` belongs to when it matches the step of `unixSeconds` or one step either side.
std::optional<int64_t> matchingStep(const std::string& key, const std::string& code, int64_t unixSeconds);

std::string base32Encode(const std::string& bytes);
std::string randomKey();  // 20 random bytes
std::string otpauthUri(const std::string& key, const std::string& account);

}  // namespace devservice::totp
