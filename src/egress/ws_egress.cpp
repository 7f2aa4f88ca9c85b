/*
 * Runs the page's WebSocket connections to the service's tick endpoint on one I/O thread. The
 * public methods check arguments on the caller's thread, then post work to the io_context, so the
 * connection map and every Connection are touched only there. A connection goes through resolve,
 * TCP connect, TLS handshake and WebSocket handshake, then reads in a loop and writes from a queue
 * one frame at a time. Any failed stage calls failConnect. Incoming frames and the final close
 * reach the page as "ws.message" events, while connect, send and disconnect reply through their
 * Answer.
 */
#include "egress/ws_egress.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <iostream>
#include <optional>
#include <thread>
#include <unordered_map>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "encoding/base64.h"
#include "egress/scope.h"

namespace ombrix::egress {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;

constexpr std::chrono::seconds kConnectTimeout{15};
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxConnections = 16;
constexpr const char* kUserAgent = "OmbrixView/1.4";
constexpr const char* kClientCloseReason = "Disconnected by client";

// Only a positive integer passes: 0, negatives, fractions and strings give nothing; nextId starts
// at 1, so every issued id is positive.
std::optional<uint64_t> idArgument(const json& args) {
  if (!args.is_object() || !args.contains("id") || !args["id"].is_number_integer()) return std::nullopt;
  auto value = args["id"].get<int64_t>();
  if (value <= 0) return std::nullopt;
  return static_cast<uint64_t>(value);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The page may only repeat the service's own origin; nothing else can be added to the handshake.
bool headersAcceptable(const json& args, const ServiceOrigin& service) {
  // Absent or null headers pass. Every pair given must be Origin with exactly the service origin,
  // ignoring case, or the connect fails. The value is not used later, because the decorator sets
  // Origin from service.origin itself.
  if (!args.contains("headers") || args["headers"].is_null()) return true;
  const auto& headers = args["headers"];
  if (!headers.is_array()) return false;
  for (const auto& pair : headers) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return false;
    if (!equalsIgnoringCase(pair[0].get<std::string>(), "origin") ||
        !equalsIgnoringCase(pair[1].get<std::string>(), service.origin)) {
      return false;
    }
  }
  return true;
}

// For example, 1000 and 4000 pass, while 1001 or 2999 fail.
bool validCloseCode(int64_t code) { return code == 1000 || (code >= 3000 && code <= 4999); }

}  // namespace

struct WebSocketEgress::Impl {
  // One queued frame; answer is empty for the close that disconnect queues, since that call has
  // already been answered.
  struct Outgoing {
    enum class Kind { Text, Binary, Close } kind = Kind::Text;
    std::string data;
    uint16_t code = 1000;
    std::string reason;
    std::optional<Answer> answer;
  };

  // Each asynchronous callback captures shared_from_this(), so a connection stays alive while an
  // operation is pending, even after it has left connections.
  struct Connection : std::enable_shared_from_this<Connection> {
    Impl& owner;
    uint64_t id;
    tcp::resolver resolver;
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
    beast::flat_buffer buffer;
    std::deque<Outgoing> outbox;
    bool writing = false;
    bool open = false;
    bool closing = false;  // a close frame is queued or sent: nothing more goes out
    // Set by failConnect or end; it ensures the close event and the failing of queued frames
    // happen only once.
    bool ended = false;
    // Holds the connect caller's Answer until opened() or failConnect answers it.
    std::optional<Answer> connectAnswer;

    Connection(Impl& impl, uint64_t connectionId)
        : owner(impl), id(connectionId), resolver(impl.io), ws(impl.io, impl.tls) {}

    void start(Answer answer) {
      connectAnswer = std::move(answer);
      // Resolves the host without brackets and the numeric port, e.g. "::1" and "8443".
      resolver.async_resolve(owner.service.host, std::to_string(owner.service.port),
                             [self = shared_from_this()](beast::error_code error, tcp::resolver::results_type results) {
                               if (error) return self->failConnect(error);
                               self->connectTcp(results);
                             });
    }

    void connectTcp(const tcp::resolver::results_type& results) {
      // One 15-second deadline covers the TCP connect and both handshakes; opened() clears it.
      beast::get_lowest_layer(ws).expires_after(kConnectTimeout);
      beast::get_lowest_layer(ws).async_connect(
          results, [self = shared_from_this()](beast::error_code error, const tcp::endpoint&) {
            if (error) return self->failConnect(error);
            self->handshakeTls();
          });
    }

    void handshakeTls() {
      const std::string& host = owner.service.host;
      // Server names are for host names only: an address literal is sent without one.
      if (!owner.service.ipAddress && !SSL_set_tlsext_host_name(ws.next_layer().native_handle(), host.c_str())) {
        // The error comes from the OpenSSL error queue.
        return failConnect(beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
      }
      ws.next_layer().set_verify_mode(ssl::verify_peer);
      // The certificate must name service.host; the chain is checked against the context's system
      // paths plus the extra anchors.
      ws.next_layer().set_verify_callback(ssl::host_name_verification(host));
      ws.next_layer().async_handshake(ssl::stream_base::client, [self = shared_from_this()](beast::error_code error) {
        if (error) return self->failConnect(error);
        self->handshakeWebSocket();
      });
    }

    void handshakeWebSocket() {
      ws.set_option(websocket::stream_base::decorator([origin = owner.service.origin](websocket::request_type& request) {
        request.set(beast::http::field::origin, origin);
        request.set(beast::http::field::user_agent, kUserAgent);
      }));
      ws.read_message_max(kMaxMessageBytes);
      // The Host field is the authority (the bare host when the port is 443) and the path is
      // always tickPath; the page's URL was only checked by admitWebSocketUrl, never used.
      ws.async_handshake(owner.service.authority, owner.tickPath, [self = shared_from_this()](beast::error_code error) {
        if (error) return self->failConnect(error);
        self->opened();
      });
    }

    void opened() {
      // Swaps the connect deadline for Beast's suggested client timeouts.
      beast::get_lowest_layer(ws).expires_never();
      ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
      open = true;
      Answer answer = std::move(*connectAnswer);
      connectAnswer.reset();
      answer.value({{"id", id}});
      read();
      writeNext();
    }

    void failConnect(beast::error_code error) {
      std::cerr << "[egress] tick socket " << id << " did not open: " << error.message() << '\n';
      ended = true;
      if (connectAnswer) connectAnswer->error(messages::kSocketFailed);
      connectAnswer.reset();
      // Erasing drops the map's reference; the callback's shared_ptr keeps this object alive until
      // the handler returns.
      owner.connections.erase(id);
    }

    void read() {
      ws.async_read(buffer, [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error) return self->end(error);
        // Copies the message out and empties the buffer so the next read starts clean.
        std::string data = beast::buffers_to_string(self->buffer.data());
        self->buffer.consume(self->buffer.size());
        bool text = self->ws.got_text();
        // Text frames go out as they are; binary frames are base64-encoded because the event is
        // JSON.
        self->owner.emit("ws.message", {{"id", self->id},
                                        {"type", text ? "Text" : "Binary"},
                                        {"data", text ? std::move(data) : encodeBase64(data)}});
        self->read();
      });
    }

    // The connection is over: report it once, fail what was still queued.
    void end(beast::error_code error) {
      if (ended) return;
      ended = true;
      open = false;
      // 1006 is used when the stream broke; a peer close reports the peer's code and reason; a
      // break after our close was queued reports 1000 with the client reason.
      int code = 1006;
      std::string reason;
      if (error == websocket::error::closed) {
        code = ws.reason().code;
        reason = ws.reason().reason.c_str();
      } else if (closing) {
        code = 1000;
        reason = kClientCloseReason;
      } else {
        std::cerr << "[egress] tick socket " << id << " broke: " << error.message() << '\n';
      }
      // Frames still queued get kSocketClosed, including the one being written; clearing the queue
      // makes its write callback stop at the empty check.
      for (auto& outgoing : outbox) {
        if (outgoing.answer) outgoing.answer->error(messages::kSocketClosed);
      }
      outbox.clear();
      owner.emit("ws.message", {{"id", id}, {"type", "Close"}, {"data", ""}, {"code", code}, {"reason", reason}});
      owner.connections.erase(id);
    }

    void enqueue(Outgoing outgoing) {
      // Frames before open or after a close fail at once; only the first close sets closing.
      if (!open || closing) {
        if (outgoing.answer) outgoing.answer->error(messages::kSocketClosed);
        return;
      }
      if (outgoing.kind == Outgoing::Kind::Close) closing = true;
      outbox.push_back(std::move(outgoing));
      writeNext();
    }

    void writeNext() {
      // Only one write is outstanding at a time, and the front stays queued until its callback
      // runs, which keeps the buffer given to async_write alive.
      if (writing || outbox.empty() || !open) return;
      writing = true;
      Outgoing& next = outbox.front();
      auto done = [self = shared_from_this()](beast::error_code error, std::size_t = 0) {
        self->writing = false;
        if (self->outbox.empty()) return;  // the connection ended meanwhile
        Outgoing finished = std::move(self->outbox.front());
        self->outbox.pop_front();
        if (finished.answer) {
          if (error) finished.answer->error(messages::kSocketClosed);
          else finished.answer->value(nullptr);
        }
        // After a failed data write, closing the TCP socket makes the pending read fail, and that
        // runs end(); after a failed close the queue just moves on.
        if (error && finished.kind != Outgoing::Kind::Close) {
          beast::get_lowest_layer(self->ws).close();  // the read then ends the connection
          return;
        }
        self->writeNext();
      };
      if (next.kind == Outgoing::Kind::Close) {
        ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(next.code), next.reason), done);
      } else {
        ws.text(next.kind == Outgoing::Kind::Text);
        ws.async_write(asio::buffer(next.data), done);
      }
    }
  };

  ServiceOrigin service;
  // The handshake path; it matches the only path admitWebSocketUrl accepts.
  std::string tickPath = "/api/v1/ws/ticks";
  EmitEvent emit;
  asio::io_context io;
  ssl::context tls{ssl::context::tls_client};
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::unordered_map<uint64_t, std::shared_ptr<Connection>> connections;  // I/O thread only
  // Atomic because connect draws ids on callers' threads.
  std::atomic<uint64_t> nextId{1};
  std::thread worker;

  Impl(const EgressConfig& config, std::shared_ptr<const TrustAnchors> trust, EmitEvent emitEvent)
      : service(parseServiceOrigin(config.serviceOrigin)), emit(std::move(emitEvent)), work(io.get_executor()) {
    // System default paths plus the extra anchors; set up before the worker starts.
    tls.set_default_verify_paths();
    tls.set_verify_mode(ssl::verify_peer);
    if (trust) trust->addTo(tls.native_handle());
    // Started last so every member exists first; the work guard keeps io.run() from returning
    // while nothing is pending.
    worker = std::thread([this] { io.run(); });
  }

  // Releases the guard, stops the loop and joins before clearing, so no handler runs while the
  // connections are destroyed.
  ~Impl() {
    work.reset();
    io.stop();
    worker.join();
    connections.clear();
  }

  Connection* find(uint64_t id) {
    auto found = connections.find(id);
    return found == connections.end() ? nullptr : found->second.get();
  }
};

WebSocketEgress::WebSocketEgress(const EgressConfig& config, std::shared_ptr<const TrustAnchors> trust, EmitEvent emit)
    : impl_(std::make_unique<Impl>(config, std::move(trust), std::move(emit))) {}

WebSocketEgress::~WebSocketEgress() = default;

void WebSocketEgress::connect(const json& args, Answer answer) {
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string() ||
      !admitWebSocketUrl(args["url"].get_ref<const std::string&>(), impl_->service)) {
    return answer.error(messages::kOutOfScope);
  }
  if (!headersAcceptable(args, impl_->service)) return answer.error(messages::kInvalidRequest);
  // The id is drawn before the limit is checked on the I/O thread, so a refused connect still uses
  // up an id.
  uint64_t id = impl_->nextId.fetch_add(1);
  asio::post(impl_->io, [impl = impl_.get(), id, answer = std::move(answer)]() mutable {
    if (impl->connections.size() >= kMaxConnections) return answer.error(messages::kTooManyRequests);
    auto connection = std::make_shared<Impl::Connection>(*impl, id);
    impl->connections.emplace(id, connection);
    connection->start(std::move(answer));
  });
}

void WebSocketEgress::send(const json& args, Answer answer) {
  auto id = idArgument(args);
  // Text needs string data, Binary needs base64 data, and Close takes an optional code and reason.
  if (!id || !args.contains("message") || !args["message"].is_object()) return answer.error(messages::kInvalidRequest);
  const json& message = args["message"];
  Impl::Outgoing outgoing;
  std::string type = message.value("type", "");
  if (type == "Text" && message.contains("data") && message["data"].is_string()) {
    outgoing.data = message["data"].get<std::string>();
  } else if (type == "Binary" && message.contains("data") && message["data"].is_string()) {
    auto bytes = decodeBase64(message["data"].get_ref<const std::string&>());
    if (!bytes) return answer.error(messages::kInvalidRequest);
    outgoing.kind = Impl::Outgoing::Kind::Binary;
    outgoing.data = std::move(*bytes);
  } else if (type == "Close") {
    int64_t code = message.contains("code") && message["code"].is_number_integer() ? message["code"].get<int64_t>() : 1000;
    std::string reason = message.contains("reason") && message["reason"].is_string() ? message["reason"].get<std::string>() : "";
    // A close frame's payload is at most 125 bytes, and 2 of them hold the code, so the reason
    // gets 123.
    if (!validCloseCode(code) || reason.size() > 123) return answer.error(messages::kInvalidRequest);
    outgoing.kind = Impl::Outgoing::Kind::Close;
    outgoing.code = static_cast<uint16_t>(code);
    outgoing.reason = std::move(reason);
  } else {
    return answer.error(messages::kInvalidRequest);
  }
  outgoing.answer = std::move(answer);
  asio::post(impl_->io, [impl = impl_.get(), id = *id, outgoing = std::move(outgoing)]() mutable {
    Impl::Connection* connection = impl->find(id);
    // The connection ended or never existed.
    if (!connection) return outgoing.answer->error(messages::kSocketClosed);
    connection->enqueue(std::move(outgoing));
  });
}

void WebSocketEgress::disconnect(const json& args, Answer answer) {
  auto id = idArgument(args);
  if (!id) return answer.error(messages::kInvalidRequest);
  // The reply comes at once, before the close is queued; unknown ids and repeated disconnects do
  // nothing, and the close uses the default code 1000.
  asio::post(impl_->io, [impl = impl_.get(), id = *id] {
    Impl::Connection* connection = impl->find(id);
    if (!connection || connection->closing) return;
    Impl::Outgoing close;
    close.kind = Impl::Outgoing::Kind::Close;
    close.reason = kClientCloseReason;
    connection->enqueue(std::move(close));
  });
  answer.value(nullptr);
}

}  // namespace ombrix::egress
