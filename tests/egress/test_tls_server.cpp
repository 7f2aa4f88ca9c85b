#include "test_tls_server.h"

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace ombrix::egress::testing_support {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using TlsStream = ssl::stream<tcp::socket>;

class StreamWriter : public ResponseWriter {
 public:
  explicit StreamWriter(TlsStream& stream) : stream_(stream) {}

  void whole(int status, std::string_view reason, const Headers& headers, std::string_view body) override {
    std::string text = statusLine(status, reason) + headerLines(headers) +
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    text.append(body);
    send(text);
  }

  void startChunked(int status, const Headers& headers) override {
    send(statusLine(status, "OK") + headerLines(headers) + "Transfer-Encoding: chunked\r\n\r\n");
  }

  bool chunk(std::string_view data) override {
    if (data.empty()) return alive_;
    std::ostringstream size;
    size << std::hex << data.size() << "\r\n";
    return send(size.str() + std::string(data) + "\r\n");
  }

  void finishChunked() override { send("0\r\n\r\n"); }

  bool alive() const { return alive_; }

 private:
  static std::string statusLine(int status, std::string_view reason) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  }
  static std::string headerLines(const Headers& headers) {
    std::string text;
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    return text;
  }
  bool send(const std::string& text) {
    if (!alive_) return false;
    beast::error_code error;
    asio::write(stream_, asio::buffer(text), error);
    if (error) alive_ = false;
    return alive_;
  }

  TlsStream& stream_;
  bool alive_ = true;
};

}  // namespace

struct TestTlsServer::Impl {
  asio::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  unsigned port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> requests{0};
  std::mutex mutex;
  std::map<std::string, FixtureHandler> routes;
  std::vector<int> openSockets;
  std::vector<std::thread> threads;
  std::thread acceptor_thread;

  void acceptLoop() {
    while (!stopping) {
      tcp::socket socket(io);
      beast::error_code error;
      acceptor.accept(socket, error);
      if (error || stopping) return;
      std::lock_guard lock(mutex);
      openSockets.push_back(socket.native_handle());
      threads.emplace_back([this, socket = std::move(socket)]() mutable { serve(std::move(socket)); });
    }
  }

  void forget(int fd) {
    std::lock_guard lock(mutex);
    std::erase(openSockets, fd);
  }

  void serve(tcp::socket socket) {
    int fd = socket.native_handle();
    TlsStream stream(std::move(socket), tls);
    struct Forget {
      Impl* impl;
      int fd;
      ~Forget() { impl->forget(fd); }
    } forgetOnExit{this, fd};  // runs before the stream closes the descriptor
    beast::error_code error;
    stream.handshake(ssl::stream_base::server, error);
    if (error) return;
    beast::flat_buffer buffer;
    while (!stopping) {
      http::request<http::string_body> request;
      http::read(stream, buffer, request, error);
      if (error) return;
      requests.fetch_add(1);
      FixtureRequest fixture{std::string(request.method_string()), std::string(request.target()), {}, request.body()};
      for (const auto& field : request) {
        std::string name(field.name_string());
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fixture.headers[name] = std::string(field.value());
      }
      std::string path = fixture.target.substr(0, fixture.target.find('?'));
      FixtureHandler handler;
      {
        std::lock_guard lock(mutex);
        if (auto found = routes.find(path); found != routes.end()) handler = found->second;
      }
      StreamWriter writer(stream);
      if (handler) handler(fixture, writer);
      else writer.whole(404, "Not Found", {{"Content-Type", "application/json"}}, R"({"detail":"not found"})");
      if (!writer.alive()) return;
    }
  }
};

TestTlsServer::TestTlsServer(const std::filesystem::path& certificateChain, const std::filesystem::path& privateKey,
                             unsigned port)
    : impl_(std::make_unique<Impl>()) {
  impl_->tls.use_certificate_chain_file(certificateChain.string());
  impl_->tls.use_private_key_file(privateKey.string(), ssl::context::pem);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->acceptor_thread = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

TestTlsServer::~TestTlsServer() {
  impl_->stopping = true;
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  impl_->acceptor_thread.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    for (int fd : impl_->openSockets) ::shutdown(fd, SHUT_RDWR);
    threads.swap(impl_->threads);
  }
  for (auto& thread : threads) thread.join();
}

void TestTlsServer::route(std::string path, FixtureHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(path)] = std::move(handler);
}

unsigned TestTlsServer::port() const { return impl_->port; }

int TestTlsServer::requestsSeen() const { return impl_->requests.load(); }

}  // namespace ombrix::egress::testing_support
