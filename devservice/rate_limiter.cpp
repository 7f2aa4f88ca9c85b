#include "rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace devservice {

int RateLimiter::retryAfter(std::deque<Clock::time_point>& events, int limit, std::chrono::seconds window,
                            Clock::time_point now) {
  // Events are recorded in time order but counted against different windows; keep the last hour.
  while (!events.empty() && now - events.front() > std::max<Clock::duration>(window, std::chrono::hours(1)))
    events.pop_front();
  const auto inWindow = std::count_if(events.begin(), events.end(), [&](auto t) { return now - t < window; });
  if (inWindow < limit) return 0;
  // The event that must leave the window before another is allowed.
  const auto blocking = *(events.end() - limit);
  const double wait = std::chrono::duration<double>(blocking + window - now).count();
  return std::max(1, static_cast<int>(std::ceil(wait)));
}

int RateLimiter::hit(const std::string& key, int limit, std::chrono::seconds window) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  auto& events = events_[key];
  const int wait = retryAfter(events, limit, window, now);
  if (wait == 0) events.push_back(now);
  if (events_.size() > 100000) {  // forget idle keys
    for (auto it = events_.begin(); it != events_.end();) it = it->second.empty() ? events_.erase(it) : std::next(it);
  }
  return wait;
}

int RateLimiter::blockedFor(const std::string& key, int limit, std::chrono::seconds window) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(key);
  if (it == events_.end()) return 0;
  return retryAfter(it->second, limit, window, Clock::now());
}

void RateLimiter::record(const std::string& key) {
  std::lock_guard lock(mutex_);
  events_[key].push_back(Clock::now());
}

void RateLimiter::reset(const std::string& key) {
  std::lock_guard lock(mutex_);
  events_.erase(key);
}

}  // namespace devservice
