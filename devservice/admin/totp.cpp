/*
 * Time-based one-time codes: hotp builds an RFC 4226 code from a key and counter, at and
 * matchingStep turn Unix time into 30-second counters, and base32Encode and otpauthUri present a
 * key the way authenticator apps read it. randomKey supplies the 20-byte key that enrolment
 * stores.
 */
#include "admin/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>

#include <stdexcept>

namespace devservice::totp {
namespace {
constexpr int64_t kStepSeconds = 30;

// Keeps letters, digits and -._~ unchanged and writes every other byte as %XX in uppercase hex,
// one escape per UTF-8 byte. For example, '@' (0x40) becomes "%40".
std::string percentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}
}  // namespace

std::string hotp(const std::string& key, uint64_t counter, int digits) {
  unsigned char message[8];
  // Writes the counter big-endian into 8 bytes, so counter 1 becomes seven zero bytes followed by
  // 0x01.
  for (int i = 7; i >= 0; --i, counter >>= 8) message[i] = static_cast<unsigned char>(counter & 0xff);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), message, sizeof message, mac, &macLength) ||
      macLength < 20)
    throw std::runtime_error("HMAC-SHA1 failed");
  // Dynamic truncation: the low 4 bits of the last MAC byte give an offset from 0 to 15, so
  // offset+3 stays within the 20-byte SHA-1 MAC. The top bit is masked to leave a 31-bit value.
  const int offset = mac[macLength - 1] & 0x0f;
  const uint32_t binary = (static_cast<uint32_t>(mac[offset] & 0x7f) << 24) | (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                          (static_cast<uint32_t>(mac[offset + 2]) << 8) | static_cast<uint32_t>(mac[offset + 3]);
  uint32_t modulo = 1;
  for (int i = 0; i < digits; ++i) modulo *= 10;
  std::string code = std::to_string(binary % modulo);
  // Left-pads with zeros to the full width, so 1234 with 6 digits becomes "001234".
  return std::string(static_cast<size_t>(digits) - code.size(), '0') + code;
}

std::string at(const std::string& key, int64_t unixSeconds, int digits) {
  return hotp(key, static_cast<uint64_t>(unixSeconds / kStepSeconds), digits);
}

std::optional<int64_t> matchingStep(const std::string& key, const std::string& code, int64_t unixSeconds) {
  // Codes that are not exactly 6 characters are rejected before any HMAC is computed.
  if (code.size() != 6) return std::nullopt;
  const int64_t step = unixSeconds / kStepSeconds;
  // Tries the previous, current and next step in that order, which allows about ±30 seconds of
  // clock drift, and returns the first step that matches.
  for (int64_t candidate : {step - 1, step, step + 1}) {
    const std::string expected = hotp(key, static_cast<uint64_t>(candidate));
    // sodium_memcmp compares in constant time, so the time taken does not depend on how many
    // leading digits match.
    if (sodium_memcmp(expected.data(), code.data(), 6) == 0) return candidate;
  }
  return std::nullopt;
}

std::string base32Encode(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    // Emits 5-bit groups as soon as they are available. Only the low bits still pending are read,
    // so stale high bits in buffer are masked off. A 20-byte key (160 bits) gives exactly 32
    // characters.
    while (bits >= 5) {
      out += alphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  // Leftover bits are zero-filled on the right. No '=' padding is added.
  if (bits > 0) out += alphabet[(buffer << (5 - bits)) & 31];
  return out;
}

std::string randomKey() {
  std::string key(20, '\0');
  randombytes_buf(key.data(), key.size());
  return key;
}

std::string otpauthUri(const std::string& key, const std::string& account) {
  // The label is issuer:account, with the account percent-encoded. The parameters state the SHA-1,
  // 6-digit, 30-second scheme that hotp and at implement.
  return "otpauth://totp/Ombrix%20View:" + percentEncode(account) + "?secret=" + base32Encode(key) +
         "&issuer=Ombrix%20View&algorithm=SHA1&digits=6&period=30";
}

}  // namespace devservice::totp
