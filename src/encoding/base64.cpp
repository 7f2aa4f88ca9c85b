/*
 * Converts between bytes and standard padded Base64 text. Encoding walks the input three bytes at
 * a time into four symbols and pads the tail. Decoding looks each symbol up in a 256-entry table
 * built at compile time and rejects any text that is not canonical.
 */
#include "encoding/base64.h"

#include <array>
#include <cstdint>

namespace ombrix {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> decodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  // Every byte outside the alphabet, '=' included, stays -1, which decodeBase64 treats as invalid.
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kDecode = decodeTable();

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  // Four symbols per started group of three bytes; e.g. 5 bytes give (5 + 2) / 3 * 4 = 8
  // characters.
  out.resize((bytes.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0, o = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = in[i] << 16;
    if (rest == 2) v |= in[i + 1] << 8;
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    // One leftover byte yields two symbols and "=="; two leftover bytes yield three symbols and
    // "=".
    out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  // Empty text passes this check and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Padding is read only from the end, so an '=' anywhere else maps to -1 and fails below.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int8_t a = kDecode[static_cast<unsigned char>(text[i])];
    int8_t b = kDecode[static_cast<unsigned char>(text[i + 1])];
    int8_t c = last && padding == 2 ? 0 : kDecode[static_cast<unsigned char>(text[i + 2])];
    int8_t d = last && padding >= 1 ? 0 : kDecode[static_cast<unsigned char>(text[i + 3])];
    if (a < 0 || b < 0 || c < 0 || d < 0) return std::nullopt;
    // The bits after the last symbol of a padded group must be zero (one encoding per byte string).
    if (last && ((padding == 2 && (b & 0x0f) != 0) || (padding == 1 && (c & 0x03) != 0))) return std::nullopt;
    uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    // v holds 24 bits; "QQ==" gives a = 16, b = 16, v = 0x410000 and the single byte 0x41, while
    // "QR==" fails earlier because b leaves low bits set.
    out.push_back(static_cast<char>(v >> 16));
    if (!(last && padding == 2)) out.push_back(static_cast<char>((v >> 8) & 0xff));
    if (!(last && padding >= 1)) out.push_back(static_cast<char>(v & 0xff));
  }
  return out;
}

}  // namespace ombrix
