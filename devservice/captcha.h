#pragma once
// Image codes: four digits drawn into a noisy PNG. Each code is single-use and expires.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devservice {

struct CaptchaChallenge {
  std::string id;
  std::string imageDataUri;  // "data:image/png;base64,..."
  int expiresIn = 0;         // seconds
};

class CaptchaStore {
 public:
  static constexpr int kLifetimeSeconds = 300;
  static constexpr size_t kMaxLive = 20000;

  CaptchaChallenge create();
  // Checks and spends the code: a second attempt with the same id always fails.
  bool consume(const std::string& id, const std::string& answer);
  // The answer of a live code (development switch only).
  std::optional<std::string> peek(const std::string& id);

 private:
  struct Entry {
    std::string answer;
    std::chrono::steady_clock::time_point expires;
  };
  void prune(std::chrono::steady_clock::time_point now);
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// Renders the digits as an RGB PNG (exposed for tests).
std::vector<uint8_t> renderCaptchaPng(const std::string& digits, uint64_t noiseSeed);
std::string base64Encode(const std::vector<uint8_t>& data);
std::string randomHex(size_t bytes);
std::string randomDigits(int count);

}  // namespace devservice
