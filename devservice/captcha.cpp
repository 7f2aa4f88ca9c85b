/*
 * Generates and checks single-use four-digit image codes. create draws random digits and renders
 * them with renderCaptchaPng into an RGB bitmap. It encodes that as a hand-built PNG (CRC-32
 * chunks, a zlib stream of stored deflate blocks, an Adler-32 trailer) and returns it as a base64
 * data URI. The answer stays in entries_ under a random hex id until it expires. consume spends an
 * entry whatever the outcome, peek reads one without spending it, and prune keeps the map bounded;
 * all three work under mutex_.
 */
#include "captcha.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

namespace devservice {
namespace {

// 5x7 digit glyphs, one row per byte (low 5 bits, most significant bit on the left).
constexpr std::array<std::array<uint8_t, 7>, 10> kGlyphs{{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

constexpr int kWidth = 120;
constexpr int kHeight = 44;

// Row-major bitmap with three bytes per pixel; set silently clips, so jittered or sheared strokes
// and noise that fall past an edge are simply dropped.
struct Image {
  std::vector<uint8_t> rgb = std::vector<uint8_t>(kWidth * kHeight * 3, 0);
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    auto* p = &rgb[static_cast<size_t>((y * kWidth + x) * 3)];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
};

uint32_t crc32(const uint8_t* data, size_t len, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < len; ++i) {
    crc ^= data[i];
    // Bitwise reflected CRC-32 as PNG chunks need: 0u - (crc & 1u) is all ones when the low bit is
    // set and zero otherwise, which applies the polynomial without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  // Big-endian, the byte order PNG uses for lengths, sizes and CRCs.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  // The length field counts only the data, while the CRC covers the four type bytes plus the data.
  put32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(body.data(), body.size()));
}

// zlib stream made of stored (uncompressed) deflate blocks: valid PNG data without a compressor.
std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& raw) {
  // Each stored block holds at most 65535 bytes. Its header byte is 1 only on the final block,
  // followed by LEN little-endian and then its one's complement. The do-while emits one block even
  // for empty input. A captcha image is 44 rows of 361 bytes, 15,884 in all, so it fits in one
  // final block.
  std::vector<uint8_t> out{0x78, 0x01};
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(n & 0xFF));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(~n & 0xFF));
    out.push_back(static_cast<uint8_t>((~n >> 8) & 0xFF));
    out.insert(out.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 of the uncompressed bytes, appended big-endian as the zlib trailer.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(out, (b << 16) | a);
  return out;
}

std::vector<uint8_t> encodePng(const Image& img) {
  std::vector<uint8_t> out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  put32(header, kWidth);
  put32(header, kHeight);
  // Bit depth 8 and colour type 2 (truecolour), then compression, filter and interlace all 0.
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  chunk(out, "IHDR", header);
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(kHeight * (kWidth * 3 + 1)));
  for (int y = 0; y < kHeight; ++y) {
    // Every scanline starts with its filter-type byte, which is why the reserve above counts
    // kWidth * 3 + 1 bytes per row.
    raw.push_back(0);  // filter: none
    auto row = img.rgb.begin() + static_cast<long>(y * kWidth * 3);
    raw.insert(raw.end(), row, row + kWidth * 3);
  }
  chunk(out, "IDAT", zlibStored(raw));
  chunk(out, "IEND", {});
  return out;
}

}  // namespace

std::vector<uint8_t> renderCaptchaPng(const std::string& digits, uint64_t noiseSeed) {
  // Seeded generator: the same digits and seed always give the same image, which lets tests
  // compare output.
  std::mt19937_64 rng(noiseSeed);
  std::uniform_int_distribution<int> light(215, 250), dark(20, 110), jitter(-3, 3), any(0, 1 << 20);
  Image img;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) img.set(x, y, static_cast<uint8_t>(light(rng)), static_cast<uint8_t>(light(rng)), static_cast<uint8_t>(light(rng)));
  // Digits: scaled glyphs with a per-digit shear, offset and colour.
  for (size_t i = 0; i < digits.size() && i < 4; ++i) {
    // Expects characters '0' to '9', since the glyph index is the character minus '0'; only the
    // first four are drawn.
    const auto& glyph = kGlyphs[static_cast<size_t>(digits[i] - '0')];
    const int scale = 4;
    const int ox = 10 + static_cast<int>(i) * 26 + jitter(rng);
    const int oy = 6 + jitter(rng);
    // any % 100 - 50 lies in -50..49, so the shear is about -0.31 to 0.31. Each pixel then moves
    // sideways in proportion to its distance from the middle row (y 22). For example, a shear of
    // 0.25 at y 6 gives round(0.25 * -16) = -4.
    const double shear = (any(rng) % 100 - 50) / 160.0;
    const auto r = static_cast<uint8_t>(dark(rng)), g = static_cast<uint8_t>(dark(rng)), b = static_cast<uint8_t>(dark(rng));
    // Each lit glyph cell, tested from the left with 0x10 >> gx, becomes a 4x4 block, so a digit
    // covers 20x28 pixels and digits start 26 pixels apart, plus or minus 3.
    for (int gy = 0; gy < 7; ++gy)
      for (int gx = 0; gx < 5; ++gx)
        if (glyph[static_cast<size_t>(gy)] & (0x10 >> gx))
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) {
              const int y = oy + gy * scale + dy;
              const int x = ox + gx * scale + dx + static_cast<int>(std::lround(shear * (y - kHeight / 2)));
              img.set(x, y, r, g, b);
            }
  }
  // Noise: a few wavy lines and speckles.
  for (int line = 0; line < 3; ++line) {
    // Phase is about 0 to 10.5, amplitude 4 to 11 and base row 8 to 35. Some points can leave the
    // image and are clipped. The blue channel is raised by 60 (at most 170) so lines are bluish.
    const double phase = any(rng) / 1e5, amp = 4 + any(rng) % 8, base = 8 + any(rng) % 28;
    const auto c = static_cast<uint8_t>(dark(rng));
    for (int x = 0; x < kWidth; ++x) img.set(x, static_cast<int>(base + amp * std::sin(phase + x / 11.0)), c, c, static_cast<uint8_t>(c + 60));
  }
  for (int k = 0; k < 260; ++k) {
    const auto c = static_cast<uint8_t>(dark(rng) + 60);
    img.set(any(rng) % kWidth, any(rng) % kHeight, c, c, c);
  }
  return encodePng(img);
}

std::string base64Encode(const std::vector<uint8_t>& data) {
  // The encoded length includes a terminating NUL; the buffer is trimmed back to the text with
  // strlen after encoding.
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string randomHex(size_t bytes) {
  std::vector<uint8_t> buf(bytes);
  randombytes_buf(buf.data(), buf.size());
  // sodium_bin2hex writes a NUL after the hex digits, so one extra byte is allocated and then cut
  // off; 16 bytes give a 32-character id.
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), buf.data(), buf.size());
  out.resize(bytes * 2);
  return out;
}

std::string randomDigits(int count) {
  std::string out;
  // randombytes_uniform(10) draws each digit without modulo bias.
  for (int i = 0; i < count; ++i) out += static_cast<char>('0' + randombytes_uniform(10));
  return out;
}

CaptchaChallenge CaptchaStore::create() {
  const auto now = std::chrono::steady_clock::now();
  // The answer and image are made before the lock is taken, so rendering does not block other
  // callers.
  std::string answer = randomDigits(4);
  uint64_t seed;
  randombytes_buf(&seed, sizeof seed);
  CaptchaChallenge c{randomHex(16), "data:image/png;base64," + base64Encode(renderCaptchaPng(answer, seed)),
                     kLifetimeSeconds};
  std::lock_guard lock(mutex_);
  // Pruning first leaves the map below kMaxLive, so the insert never pushes it past the cap.
  prune(now);
  entries_[c.id] = Entry{std::move(answer), now + std::chrono::seconds(kLifetimeSeconds)};
  return c;
}

bool CaptchaStore::consume(const std::string& id, const std::string& answer) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  // Length is compared first because sodium_memcmp compares a fixed number of bytes in constant
  // time; an expired code fails like a wrong one.
  const bool ok = it->second.expires > std::chrono::steady_clock::now() && answer.size() == it->second.answer.size() &&
                  sodium_memcmp(answer.data(), it->second.answer.data(), answer.size()) == 0;
  // Erased on every outcome, success, wrong answer or expiry alike, so each id can be checked
  // once.
  entries_.erase(it);
  return ok;
}

std::optional<std::string> CaptchaStore::peek(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  // Reads without erasing; an expired entry reports nothing but stays until a later prune.
  if (it == entries_.end() || it->second.expires <= std::chrono::steady_clock::now()) return std::nullopt;
  return it->second.answer;
}

void CaptchaStore::prune(std::chrono::steady_clock::time_point now) {
  // First pass drops every expired entry.
  for (auto it = entries_.begin(); it != entries_.end();) it = it->second.expires <= now ? entries_.erase(it) : std::next(it);
  // Still full: drop the codes that expire first.
  while (entries_.size() >= kMaxLive) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; });
    entries_.erase(oldest);
  }
}

}  // namespace devservice
