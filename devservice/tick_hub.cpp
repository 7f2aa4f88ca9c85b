#include "tick_hub.h"

#include <algorithm>

namespace devservice {

double wallSeconds() {
  using namespace std::chrono;
  return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

TickHub::TickHub(boost::asio::io_context& io, MarketEngine& engine, std::chrono::milliseconds period)
    : timer_(io), engine_(engine), period_(period) {}

void TickHub::start() {
  running_ = true;
  next_ = std::chrono::steady_clock::now() + period_;
  schedule();
}

void TickHub::stop() {
  running_ = false;
  timer_.cancel();
}

void TickHub::add(std::weak_ptr<TickSubscriber> subscriber) {
  std::lock_guard lock(mutex_);
  subscribers_.push_back(std::move(subscriber));
}

size_t TickHub::subscriberCount() {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(subscribers_.begin(), subscribers_.end(),
                                           [](const auto& w) { return !w.expired(); }));
}

void TickHub::schedule() {
  timer_.expires_at(next_);
  timer_.async_wait([this](boost::system::error_code ec) {
    if (!ec && running_) onTimer();
  });
}

void TickHub::onTimer() {
  auto step = engine_.step(wallSeconds());
  std::vector<std::shared_ptr<TickSubscriber>> live;
  {
    std::lock_guard lock(mutex_);
    live.reserve(subscribers_.size());
    for (const auto& weak : subscribers_)
      if (auto strong = weak.lock()) live.push_back(std::move(strong));
    // Erase instead of compacting by move: a weak_ptr moved onto itself comes out empty, which
    // silently dropped every subscriber after its first batch.
    std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
  }
  for (auto& s : live) s->onMarketStep(step);
  // Fixed cadence; after a long stall start again from now instead of catching up.
  next_ += period_;
  const auto now = std::chrono::steady_clock::now();
  if (next_ < now) next_ = now + period_;
  schedule();
}

}  // namespace devservice
