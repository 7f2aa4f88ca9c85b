#pragma once
// One listening port for HTTPS + WSS (or plain HTTP + WS on loopback): REST under /api/ through the router,
// the tick stream at /api/v1/ws/ticks, and the built interface for every other path.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <string>
#include <vector>

#include "market_engine.h"
#include "router.h"
#include "static_files.h"
#include "tick_hub.h"

namespace devservice {

struct ServerLimits {
  size_t headerBytes = 16 * 1024;
  size_t bodyBytes = 64 * 1024;
  int requestTimeoutSeconds = 30;     // idle keep-alive connections are closed after this
  size_t wsMessageBytes = 64 * 1024;
  int wsIdleSeconds = 120;            // no frame and no answered ping for this long closes the socket
  size_t wsMaxQueuedFrames = 32;      // a slower client skips batches instead of growing memory
};

struct ServerContext {
  Router& router;
  const StaticFiles& ui;
  TickHub& hub;
  MarketEngine& market;
  boost::asio::thread_pool& workers;
  std::vector<std::string> allowedOrigins;  // accepted Origin values of the tick stream handshake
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

  boost::asio::io_context& io_;
  ServerContext& context_;
  boost::asio::ssl::context* tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace devservice
