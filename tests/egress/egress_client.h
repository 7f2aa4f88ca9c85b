// Drives the egress operations synchronously in tests: every answer becomes an Outcome.
#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "egress/answer.h"

namespace ombrix::egress::testing_support {

// Result of one answered call: ok with value on success, or ok false with the error text.
struct Outcome {
  bool ok = false;
  nlohmann::json value;
  std::string error;
};

// An answer the test can wait for.
class PendingAnswer {
 public:
  // The promise is held by a shared_ptr so the Answer callbacks keep it alive even after this
  // object is gone; the shared future lets ready() and get() be const and be called more than
  // once.
  PendingAnswer() : promise_(std::make_shared<std::promise<Outcome>>()), future_(promise_->get_future().share()) {}

  Answer answer() const {
    auto promise = promise_;
    // Both callbacks settle the same promise, and std::promise accepts only one value, so only the
    // first of them to run can settle it.
    return Answer{[promise](nlohmann::json value) { promise->set_value({true, std::move(value), ""}); },
                  [promise](std::string message) { promise->set_value({false, nullptr, std::move(message)}); }};
  }

  bool ready(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const {
    return future_.wait_for(wait) == std::future_status::ready;
  }

  Outcome get(std::chrono::seconds limit = std::chrono::seconds(30)) const {
    // Returns a failed Outcome after the limit instead of blocking the test forever.
    if (future_.wait_for(limit) != std::future_status::ready) return {false, nullptr, "no answer in time"};
    return future_.get();
  }

 private:
  std::shared_ptr<std::promise<Outcome>> promise_;
  std::shared_future<Outcome> future_;
};

template <typename Operation>
Outcome call(Operation&& operation) {
  PendingAnswer pending;
  operation(pending.answer());
  return pending.get();
}

// Collects emitted events.
class EventLog {
 public:
  EmitEvent emitter() {
    // The callback captures this, so the EventLog must outlive every emitter handed out; notifying
    // under the lock wakes waitFor to re-check.
    return [this](std::string event, nlohmann::json payload) {
      std::lock_guard lock(mutex_);
      events_.push_back({{"event", std::move(event)}, {"payload", std::move(payload)}});
      changed_.notify_all();
    };
  }

  // Waits until the predicate holds for the payloads seen so far.
  template <typename Predicate>
  bool waitFor(Predicate predicate, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // The predicate sees a fresh copy of every payload, once before waiting and again after each
    // event; the result is false if the limit passes first.
    return changed_.wait_for(lock, limit, [&] { return predicate(payloads()); });
  }

  std::vector<nlohmann::json> snapshot() {
    std::lock_guard lock(mutex_);
    return payloads();
  }

 private:
  std::vector<nlohmann::json> payloads() const {
    std::vector<nlohmann::json> result;
    // Callers already hold mutex_.
    for (const auto& event : events_) result.push_back(event["payload"]);
    return result;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> events_;
};

}  // namespace ombrix::egress::testing_support
