#pragma once
// Sliding-window counters per key ("login:ip:127.0.0.1", "send-code:email:a@b.c", ...).
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace devservice {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // Records one event when the key is below `limit` events within `window`; otherwise records nothing and
  // returns the seconds until the oldest counted event leaves the window (at least 1). 0 means allowed.
  int hit(const std::string& key, int limit, std::chrono::seconds window);
  // Seconds until `key` would be allowed again, without recording an event.
  int blockedFor(const std::string& key, int limit, std::chrono::seconds window);
  // Records an event unconditionally (used to count failures).
  void record(const std::string& key);
  void reset(const std::string& key);

 private:
  int retryAfter(std::deque<Clock::time_point>& events, int limit, std::chrono::seconds window, Clock::time_point now);
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> events_;
};

}  // namespace devservice
