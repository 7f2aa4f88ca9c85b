#pragma once
// One listening port for HTTPS + WSS (or plain HTTP + WS on loopback): REST under /api/ through the router,
// the tick stream at /api/v1/ws/ticks, and the built interface for every other path.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "market_engine.h"
#include "router.h"
#include "static_files.h"
#include "tick_hub.h"

namespace devservice {

// Every per-connection buffer is bounded in bytes; a connection that would exceed a bound is dropped (or,
// for tick batches, skips them).
struct ServerLimits {
  size_t headerBytes = 16 * 1024;
  size_t bodyBytes = 64 * 1024;
  size_t readBufferBytes = 64 * 1024;  // unparsed input of a request: a header line, a chunk header, trailers
  int requestTimeoutSeconds = 30;      // idle keep-alive connections are closed after this
  size_t wsMessageBytes = 64 * 1024;
  int wsIdleSeconds = 120;             // no frame and no answered ping for this long closes the socket
  size_t wsBatchQueueBytes = 512 * 1024;   // above this a slower client skips batches instead of growing memory
  size_t wsQueueBytes = 2 * 1024 * 1024;   // a client whose unsent replies pass this is dropped
  int wsWriteStallSeconds = 30;        // a client that has not taken a frame for this long is dropped
  size_t maxConnections = 1000;        // further connections are closed at once (see connectionCapFor)
};

// The connection cap that fits the process's descriptor limit, keeping room for files and the database.
size_t connectionCapFor(size_t wanted);

struct ServerContext {
  Router& router;
  const StaticFiles& ui;
  TickHub& hub;
  MarketEngine& market;
  boost::asio::thread_pool& workers;
  std::vector<std::string> allowedOrigins;  // accepted Origin values of the tick stream handshake
  std::vector<std::string> ownHosts;        // Host values naming this service (lower case); dev endpoints need one
  ServerLimits limits;
};

class HttpServer {
 public:
  // `tls` is null in plain-HTTP mode.
  HttpServer(boost::asio::io_context& io, ServerContext& context, boost::asio::ssl::context* tls);

  // Binds and starts accepting; returns the bound port (useful with port 0).
  uint16_t listen(const std::string& address, uint16_t port);
  void stop();

 private:
  void accept();
  void pauseAccepting(const boost::system::error_code& error);

  boost::asio::io_context& io_;
  ServerContext& context_;
  boost::asio::ssl::context* tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer acceptPause_;
  std::shared_ptr<std::atomic<size_t>> connections_;  // open connections (decremented as they end)
  std::chrono::steady_clock::time_point lastRefusalLog_{};
  bool stopped_ = false;
};

}  // namespace devservice
