#pragma once
// Drives the market engine on a fixed cadence and hands every step to the connected tick sockets.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "market_engine.h"

namespace devservice {

class TickSubscriber {
 public:
  virtual ~TickSubscriber() = default;
  // Called on the hub's thread; implementations move the work to their own executor.
  virtual void onMarketStep(const std::shared_ptr<const MarketStep>& step) = 0;
};

class TickHub {
 public:
  TickHub(boost::asio::io_context& io, MarketEngine& engine, std::chrono::milliseconds period);

  void start();
  void stop();
  void add(std::weak_ptr<TickSubscriber> subscriber);
  size_t subscriberCount();

 private:
  void schedule();
  void onTimer();

  boost::asio::steady_timer timer_;
  MarketEngine& engine_;
  std::chrono::milliseconds period_;
  std::chrono::steady_clock::time_point next_;
  bool running_ = false;
  std::mutex mutex_;
  std::vector<std::weak_ptr<TickSubscriber>> subscribers_;
};

double wallSeconds();

}  // namespace devservice
