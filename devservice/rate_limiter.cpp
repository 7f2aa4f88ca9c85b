#include "rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace devservice {
namespace {

// Queue entries retired per call and window: more than the one entry a call can add, so queues drain.
constexpr int kRetiredPerCall = 32;

}  // namespace

RateLimiter::RateLimiter(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

int RateLimiter::retryAfter(Entry& entry, int limit, std::chrono::seconds window, Clock::time_point now) {
  auto& events = entry.events;
  // Events are recorded in time order but may be counted against different windows; keep the longest.
  const auto keep = std::max(window, entry.window);
  events.erase(events.begin(), std::find_if(events.begin(), events.end(), [&](auto t) { return now - t <= keep; }));
  const auto inWindow = std::count_if(events.begin(), events.end(), [&](auto t) { return now - t < window; });
  if (limit <= 0) return 1;
  if (inWindow < limit) return 0;
  // The event that must leave the window before another is allowed.
  const auto blocking = *(events.end() - limit);
  const double wait = std::chrono::duration<double>(blocking + window - now).count();
  return std::max(1, static_cast<int>(std::ceil(wait)));
}

void RateLimiter::push(const std::string& key, std::chrono::seconds window, Clock::time_point now) {
  Entry& entry = entries_[key];
  entry.window = std::max(entry.window, window);
  entry.events.push_back(now);
  if (entry.events.size() > kMaxEventsPerKey) entry.events.erase(entry.events.begin());
  touches_[window].push_back({key, now});
}

// A key is forgotten when an entry retires and the key's newest event has left its longest window (an
// entry of an older event, or one of a shorter window while a longer one still counts, changes nothing).
void RateLimiter::forgetIdle(Clock::time_point now) {
  for (auto& [window, queue] : touches_) {
    for (int n = 0; n < kRetiredPerCall && !queue.empty() && now - queue.front().at > window; ++n) {
      auto it = entries_.find(queue.front().key);
      if (it != entries_.end() && (it->second.events.empty() || now - it->second.events.back() > it->second.window))
        entries_.erase(it);
      queue.pop_front();
    }
  }
}

int RateLimiter::hit(const std::string& key, int limit, std::chrono::seconds window) {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  forgetIdle(now);
  auto it = entries_.find(key);
  const int wait = it == entries_.end() ? (limit > 0 ? 0 : 1) : retryAfter(it->second, limit, window, now);
  if (wait == 0) push(key, window, now);
  return wait;
}

int RateLimiter::blockedFor(const std::string& key, int limit, std::chrono::seconds window) {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  forgetIdle(now);
  auto it = entries_.find(key);
  if (it == entries_.end()) return 0;
  return retryAfter(it->second, limit, window, now);
}

void RateLimiter::record(const std::string& key, std::chrono::seconds window) {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  forgetIdle(now);
  push(key, window, now);
}

void RateLimiter::reset(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

std::size_t RateLimiter::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace devservice
