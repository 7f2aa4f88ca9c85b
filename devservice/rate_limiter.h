#pragma once
// Sliding-window counters per key ("login:ip:127.0.0.1", "send-code:email:a@b.c", ...).
//
// Keys come from clients (addresses, e-mails), so the table must not grow without end: a key is forgotten
// once its newest event has left the longest window it is counted against. Each window has a queue of
// recorded events in time order; every call retires at most a few expired entries from the front of these
// queues, so forgetting costs a bounded amount of work per call and never a scan of the table.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace devservice {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  // Events kept per key at most (no limit in use counts more).
  static constexpr std::size_t kMaxEventsPerKey = 1000;

  explicit RateLimiter(std::function<Clock::time_point()> now = [] { return Clock::now(); });

  // Records one event when the key is below `limit` events within `window`; otherwise records nothing and
  // returns the seconds until the oldest counted event leaves the window (at least 1). 0 means allowed.
  int hit(const std::string& key, int limit, std::chrono::seconds window);
  // Seconds until `key` would be allowed again, without recording an event.
  int blockedFor(const std::string& key, int limit, std::chrono::seconds window);
  // Records an event unconditionally (used to count failures), remembered for `window`.
  void record(const std::string& key, std::chrono::seconds window);
  void reset(const std::string& key);

  // Keys currently remembered.
  std::size_t size();

 private:
  struct Entry {
    std::vector<Clock::time_point> events;  // oldest first
    std::chrono::seconds window{0};          // the longest window the key is counted against
  };
  struct Touch {
    std::string key;
    Clock::time_point at;
  };
  int retryAfter(Entry& entry, int limit, std::chrono::seconds window, Clock::time_point now);
  void push(const std::string& key, std::chrono::seconds window, Clock::time_point now);
  void forgetIdle(Clock::time_point now);

  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::map<std::chrono::seconds, std::deque<Touch>> touches_;  // per window: one entry per event, oldest first
};

}  // namespace devservice
