/*
 * Serves HTTP and WebSocket connections on one acceptor, over plain TCP or TLS. Each accepted
 * socket gets its own strand and a session that reads one request at a time under size and time
 * limits, refuses ambiguous or malformed framing, and answers from the interface files, the router
 * inline, or the worker pool. Streamed answers are written piece by piece as their producer paces
 * them. A request to the tick path becomes a TickSocket that the hub feeds with market steps.
 * Every connection holds a ConnectionSlot, moved from the HTTP session into the tick socket, so
 * the open count checked against maxConnections stays accurate.
 */
#include "http_server.h"

#include <algorithm>
#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <sys/resource.h>
#include <unordered_set>

#include "log.h"

namespace devservice {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// Only this exact path, with any query ignored, may be upgraded to a WebSocket; any other upgrade
// gets 404.
constexpr std::string_view kTickPath = "/api/v1/ws/ticks";
// Symbols past this cap mark the subscription acknowledgement as truncated, while kline series
// past kMaxKlineSeries are dropped without notice.
constexpr size_t kMaxSubscribedSymbols = 300;
constexpr size_t kMaxKlineSeries = 16;
// Budget for reading and discarding input after a forced close: 4 MiB.
constexpr size_t kDrainBytes = 4 * 1024 * 1024;
// Reset before each header or chunk write of a streamed answer, so it bounds one write, not the
// whole stream.
constexpr auto kStreamWriteTimeout = std::chrono::seconds(30);
// Cap on echoed strings, both in pongs and in the ignored names of a subscription acknowledgement.
constexpr size_t kEchoedFieldBytes = 64;
constexpr auto kAcceptPause = std::chrono::milliseconds(500);
// While the cap holds, refused connections are logged at most once per this interval.
constexpr auto kRefusalLogEvery = std::chrono::seconds(10);

// Counts an open connection for as long as it lives; moves with the socket (HTTP session, then tick socket).
class ConnectionSlot {
 public:
  // Increments on construction. The defaulted move leaves the source's pointer empty, so only the
  // last owner decrements. The counter is shared, so it stays valid even if the server goes first.
  explicit ConnectionSlot(std::shared_ptr<std::atomic<size_t>> count) : count_(std::move(count)) { ++*count_; }
  ConnectionSlot(ConnectionSlot&& other) noexcept = default;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (count_) --*count_;
  }

 private:
  std::shared_ptr<std::atomic<size_t>> count_;
};

// Folds case with std::tolower on unsigned chars, so only single-byte letters are matched loosely;
// strings of different length never match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// A request body is framed by Content-Length or by chunked transfer coding alone: any other transfer coding
// (e.g. "chunked, identity", which leaves the body to be read as a second request) or both at once would
// let this service and a front end disagree on where the request ends.
bool ambiguousFraming(const HttpRequest& req) {
  // Without Transfer-Encoding, the parser frames the body by Content-Length alone.
  const auto te = req.find(http::field::transfer_encoding);
  if (te == req.end()) return false;
  // Two Transfer-Encoding fields, or one together with Content-Length, are refused outright.
  if (req.count(http::field::transfer_encoding) > 1 || req.count(http::field::content_length) > 0) return true;
  std::string_view value(te->value().data(), te->value().size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // After trimming spaces and tabs, " Chunked " passes, while "gzip, chunked" counts as ambiguous.
  return !equalsIgnoringCase(value, "chunked");
}

// The ping field echoed in a pong: a number (as the client sends), or a short text; anything else is not
// echoed, so a client cannot make the service hold large replies.
nlohmann::json echoable(const nlohmann::json& value) {
  // Numbers and booleans are echoed whatever their value; a 65-byte string becomes null.
  if (value.is_number() || value.is_boolean()) return value;
  if (value.is_string() && value.get_ref<const std::string&>().size() <= kEchoedFieldBytes) return value;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Request translation

Request toRequest(const HttpRequest& raw, const std::string& remote) {
  Request r;
  r.method = raw.method();
  const std::string_view target(raw.target().data(), raw.target().size());
  const auto q = target.find('?');
  // The path is cut at the first '?' and decoded; the query, when present, is parsed separately.
  r.path = percentDecode(target.substr(0, q), false);
  if (q != std::string_view::npos) r.query = parseQuery(target.substr(q + 1));
  for (const auto& field : raw) {
    std::string name(field.name_string());
    // Header names are lowercased so lookups ignore case; a repeated field keeps its last value.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    r.headers[name] = std::string(field.value());
  }
  r.body = raw.body();
  r.remoteAddress = remote;
  return r;
}

HttpResponse toHttp(Response&& r, const HttpRequest& req) {
  // Default headers are set first and the handler's own headers after, so a handler can override
  // Server or Content-Type.
  HttpResponse res{static_cast<http::status>(r.status), req.version()};
  res.set(http::field::server, "ombrix-devservice");
  res.set(http::field::content_type, r.contentType);
  res.set("X-Content-Type-Options", "nosniff");
  if (r.contentType == "application/json") res.set(http::field::cache_control, "no-store");
  for (auto& [name, value] : r.headers) res.set(name, value);
  res.keep_alive(req.keep_alive());
  // For HEAD, Content-Length announces the size of the body that a GET would carry, but no body is
  // sent.
  if (req.method() == http::verb::head) {
    res.content_length(r.body.size());
  } else {
    res.body() = std::move(r.body);
    res.prepare_payload();
  }
  return res;
}

Response plainError(unsigned status, const std::string& message, const std::string& code) {
  return errorResponse(ApiError{status, message, code});
}

// ---------------------------------------------------------------------------------------------------------
// Tick stream session

template <class Stream>
class TickSocket : public TickSubscriber, public std::enable_shared_from_this<TickSocket<Stream>> {
 public:
  // Takes over the stream and the connection slot from the HTTP session; the connection stays
  // counted as long as this object lives.
  TickSocket(Stream&& stream, ServerContext& ctx, std::string remote, ConnectionSlot slot)
      : ws_(std::move(stream)), ctx_(ctx), remote_(std::move(remote)), slot_(std::move(slot)) {}

  void run(HttpRequest req) {
    // The stream's own timer is turned off because the WebSocket timeouts set below take over.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(20);
    // With keep_alive_pings, an idle peer is pinged before the idle timeout closes the connection.
    timeouts.idle_timeout = std::chrono::seconds(ctx_.limits.wsIdleSeconds);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    // Bounds a single incoming message, so a client cannot make the read buffer grow without
    // limit.
    ws_.read_message_max(ctx_.limits.wsMessageBytes);
    ws_.auto_fragment(false);  // one frame per batch: fewer records and system calls per client
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "ombrix-devservice"); }));
    // The handshake uses the upgrade request the HTTP session already read, so it is not read
    // again.
    ws_.async_accept(req, beast::bind_front_handler(&TickSocket::onAccept, this->shared_from_this()));
  }

  void onMarketStep(const std::shared_ptr<const MarketStep>& step) override {
    // Hub calls are posted to the stream's executor, the strand the acceptor gave this socket, so
    // deliver never runs at the same time as reads, writes or drop. The shared pointer keeps the
    // step alive until then.
    asio::post(ws_.get_executor(), [self = this->shared_from_this(), step] { self->deliver(*step); });
  }

 private:
  struct KlineSeries {
    int symbol;
    int interval;
  };

  void onAccept(beast::error_code ec) {
    if (ec) {
      logWarn("ws_handshake_failed", {{"ip", remote_}, {"error", ec.message()}});
      return;
    }
    logInfo("ws_open", {{"ip", remote_}});
    // Registered only after a successful handshake, and as a weak pointer, so the hub never keeps
    // a closed socket alive.
    ctx_.hub.add(this->weak_from_this());
    doRead();
  }

  void doRead() {
    ws_.async_read(buffer_, beast::bind_front_handler(&TickSocket::onRead, this->shared_from_this()));
  }

  void onRead(beast::error_code ec, std::size_t) {
    if (ec) {
      // No new read is started. Once pending writes and posted deliveries end, the last shared
      // pointer goes and the socket is destroyed.
      closed_ = true;
      logInfo("ws_close", {{"ip", remote_}, {"reason", ec.message()}});
      return;
    }
    // Binary messages are read and discarded; the buffer is emptied either way before the next
    // read.
    if (ws_.got_text()) handleMessage(beast::buffers_to_string(buffer_.data()));
    buffer_.consume(buffer_.size());
    doRead();
  }

  // Malformed or unknown messages are ignored: the connection stays usable.
  void handleMessage(const std::string& text) {
    // Parses without exceptions: invalid JSON yields a discarded value instead of throwing.
    auto msg = nlohmann::json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return;
    // A ping takes precedence: a message with both ping and symbols only gets a pong.
    if (msg.contains("ping")) {
      nlohmann::json pong = {{"pong", 1}, {"server_time", wallSeconds()}};
      pong["client_mono"] = msg.contains("client_mono") ? echoable(msg["client_mono"]) : nlohmann::json(nullptr);
      reply(pong.dump());
      return;
    }
    if (msg.contains("symbols") || msg.contains("klines")) subscribe(msg);
  }

  // A subscription replaces the whole previous set.
  void subscribe(const nlohmann::json& msg) {
    // Symbols are keyed by catalog index. Non-strings and unknown names are skipped and repeats
    // collapse, so of 305 distinct known symbols the first 300 are kept with truncated set. A
    // message whose lists yield nothing, such as {"symbols": []}, clears the subscription.
    const auto& catalog = ctx_.market.catalog();
    std::vector<int> symbols;
    std::unordered_set<int> seen;
    nlohmann::json ignored = nlohmann::json::array();
    bool truncated = false;
    if (msg.contains("symbols") && msg["symbols"].is_array()) {
      for (const auto& item : msg["symbols"]) {
        if (!item.is_string()) continue;
        const int index = catalog.indexOf(item.get<std::string>());
        if (index < 0) {
          // Named back only when short: the acknowledgement stays small whatever the client sends.
          if (ignored.size() < 20 && item.get_ref<const std::string&>().size() <= kEchoedFieldBytes) ignored.push_back(item);
          continue;
        }
        if (!seen.insert(index).second) continue;
        if (symbols.size() >= kMaxSubscribedSymbols) {
          truncated = true;
          continue;
        }
        symbols.push_back(index);
      }
    }
    std::vector<KlineSeries> klines;
    if (msg.contains("klines") && msg["klines"].is_array()) {
      for (const auto& item : msg["klines"]) {
        // A kline entry needs a string symbol and a string interval, both known. A repeat, or any
        // entry past the 16th, is skipped and does not count as truncated.
        if (!item.is_object() || !item.contains("symbol") || !item["symbol"].is_string() || !item.contains("interval") ||
            !item["interval"].is_string())
          continue;
        const int index = catalog.indexOf(item["symbol"].get<std::string>());
        const auto interval = intervalIndex(item["interval"].get<std::string>());
        if (index < 0 || !interval) continue;
        auto same = [&](const KlineSeries& k) { return k.symbol == index && k.interval == *interval; };
        if (std::none_of(klines.begin(), klines.end(), same) && klines.size() < kMaxKlineSeries)
          klines.push_back({index, *interval});
      }
    }
    symbols_ = std::move(symbols);
    klines_ = std::move(klines);
    // The key holds each symbol index's raw int bytes, then '|', then for each kline series the
    // symbol's bytes and the interval as one char. Sockets with the same lists in the same order
    // get equal keys and so share one frame per step; [A,B] and [B,A] do not.
    subscriptionKey_.clear();
    for (int index : symbols_) subscriptionKey_.append(reinterpret_cast<const char*>(&index), sizeof index);
    subscriptionKey_ += '|';
    for (const auto& k : klines_) {
      subscriptionKey_.append(reinterpret_cast<const char*>(&k.symbol), sizeof k.symbol);
      subscriptionKey_ += static_cast<char>(k.interval);
    }
    // The acknowledgement reports counts, not names, apart from up to 20 short unknown names.
    nlohmann::json ack = {{"type", "subscribed"},
                          {"symbols", symbols_.size()},
                          {"klines", klines_.size()},
                          {"truncated", truncated},
                          {"ignored", ignored}};
    reply(ack.dump());
  }

  void appendKline(std::string& frame, const SymbolSpec& spec, int interval, const Candle& c, bool closed,
                   int64_t eventMs) {
    nlohmann::json item = klineJson(c);
    item["type"] = "kline";
    item["symbol"] = spec.symbol;
    item["interval"] = kIntervals[interval].id;
    item["closed"] = closed;
    item["event_ms"] = eventMs;
    // ts repeats event_ms in seconds: 1500 ms gives 1.5.
    item["ts"] = static_cast<double>(eventMs) / 1000.0;
    // A comma is added only once the frame holds more than its opening bracket.
    if (frame.size() > 1) frame += ',';
    frame += item.dump();
  }

  void deliver(const MarketStep& step) {
    if (closed_) return;
    // A non-empty queue means a write has been in flight since writeStarted_. A write stuck longer
    // than wsWriteStallSeconds drops the connection rather than queueing more.
    if (!queue_.empty() && std::chrono::steady_clock::now() - writeStarted_ > std::chrono::seconds(ctx_.limits.wsWriteStallSeconds))
      return drop("write_stalled");
    if (symbols_.empty() && klines_.empty()) return;
    // The budget counts every queued byte, replies included.
    if (queuedBytes_ >= ctx_.limits.wsBatchQueueBytes) return;  // slow reader: skip this batch
    std::shared_ptr<const std::string> frame;
    {
      // Frames are cached per step under subscriptionKey_. On a miss the frame is built outside
      // the lock; if another socket stored the same key first, emplace keeps that copy and this
      // socket still sends its own identical one.
      std::lock_guard lock(step.frameMutex);
      auto it = step.frames.find(subscriptionKey_);
      if (it != step.frames.end()) frame = it->second;
    }
    if (!frame) {
      frame = std::make_shared<const std::string>(buildFrame(step));
      std::lock_guard lock(step.frameMutex);
      step.frames.emplace(subscriptionKey_, frame);
    }
    send(std::move(frame));
  }

  std::string buildFrame(const MarketStep& step) {
    // Builds a JSON array: the prebuilt ticker items first, then for each kline series any candles
    // of that interval closed in this step (closed true), followed by the live candle. One symbol
    // with one series whose candle just closed gives [ticker, closed kline, live kline]. The
    // reserve assumes about 260 bytes per ticker.
    std::string frame = "[";
    frame.reserve(symbols_.size() * 260 + 2);
    for (int index : symbols_) {
      if (frame.size() > 1) frame += ',';
      frame += step.symbols[static_cast<size_t>(index)].tickerItem;
    }
    const auto& specs = ctx_.market.catalog().symbols();
    for (const auto& k : klines_) {
      const auto& s = step.symbols[static_cast<size_t>(k.symbol)];
      for (const auto& [interval, candle] : s.closed)
        if (interval == k.interval) appendKline(frame, specs[static_cast<size_t>(k.symbol)], interval, candle, true, step.eventMs);
      appendKline(frame, specs[static_cast<size_t>(k.symbol)], k.interval, s.live[k.interval], false, step.eventMs);
    }
    frame += ']';
    return frame;
  }

  // Replies (pongs, acknowledgements) cannot be skipped: a client that lets them pile up is dropped.
  void reply(std::string text) {
    if (closed_) return;
    // The budget also counts batch frames already queued, so a backlog of batches can make a reply
    // drop the connection.
    if (queuedBytes_ + text.size() > ctx_.limits.wsQueueBytes) return drop("reply_queue_full");
    send(std::make_shared<const std::string>(std::move(text)));
  }

  void send(std::shared_ptr<const std::string> frame) {
    queuedBytes_ += frame->size();
    queue_.push_back(std::move(frame));
    // Only one write may be outstanding on the WebSocket. A write starts here only when the queue
    // was empty, and onWrite chains the rest.
    if (queue_.size() == 1) doWrite();
  }

  // Closes the connection and releases what is queued (the frame being written stays until its write ends).
  void drop(const char* reason) {
    if (closed_) return;
    closed_ = true;
    logWarn("ws_dropped", {{"ip", remote_}, {"reason", reason}, {"queued_bytes", std::to_string(queuedBytes_)}});
    // The front frame stays because its in-flight write still reads its buffer; queuedBytes_ then
    // counts only that frame.
    if (queue_.size() > 1) queue_.erase(queue_.begin() + 1, queue_.end());
    queuedBytes_ = queue_.empty() ? 0 : queue_.front()->size();
    beast::error_code ignored;
    // Shutting down and closing the socket makes the pending read and write finish with errors,
    // which ends both chains.
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

  void doWrite() {
    // Stamped per frame, so the stall check in deliver measures how long the current write has
    // taken.
    writeStarted_ = std::chrono::steady_clock::now();
    ws_.text(true);
    ws_.async_write(asio::buffer(*queue_.front()),
                    beast::bind_front_handler(&TickSocket::onWrite, this->shared_from_this()));
  }

  void onWrite(beast::error_code ec, std::size_t) {
    // After drop, the finishing write releases the front frame too, leaving nothing queued.
    if (ec || closed_) {
      closed_ = true;
      queue_.clear();
      queuedBytes_ = 0;
      return;
    }
    queuedBytes_ -= queue_.front()->size();
    queue_.pop_front();
    if (!queue_.empty()) doWrite();
  }

  websocket::stream<Stream> ws_;
  ServerContext& ctx_;
  std::string remote_;
  beast::flat_buffer buffer_;
  ConnectionSlot slot_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  size_t queuedBytes_ = 0;                         // bytes of the frames in queue_
  std::chrono::steady_clock::time_point writeStarted_;  // of the frame at the front of queue_
  std::string subscriptionKey_;  // the subscription in a compact form, to share frames
  std::vector<int> symbols_;
  std::vector<KlineSeries> klines_;
  bool closed_ = false;
};

// ---------------------------------------------------------------------------------------------------------
// HTTP session (shared by the plain and the TLS variant)

template <class Derived>
class HttpSession {
 public:
  HttpSession(ServerContext& ctx, std::string remote, ConnectionSlot slot)
      : ctx_(ctx), remote_(std::move(remote)), slot_(std::move(slot)), buffer_(ctx.limits.readBufferBytes) {}

 protected:
  Derived& derived() { return static_cast<Derived&>(*this); }

  void doRead() {
    // A parser serves one message, so each request gets a fresh one carrying the header and body
    // limits.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(ctx_.limits.headerBytes));
    parser_->body_limit(ctx_.limits.bodyBytes);
    // One deadline covers both waiting for and reading the whole request, including idle time
    // between keep-alive requests.
    beast::get_lowest_layer(derived().stream()).expires_after(std::chrono::seconds(ctx_.limits.requestTimeoutSeconds));
    http::async_read(derived().stream(), buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::onRead, derived().shared_from_this()));
  }

  void onRead(beast::error_code ec, std::size_t) {
    // A clean close between requests ends with the stream's own graceful shutdown.
    if (ec == http::error::end_of_stream) return derived().doEof();
    if (ec == http::error::body_limit)
      return rejectAndClose(413, "请求内容过大", "BODY_TOO_LARGE");
    if (ec == http::error::header_limit)
      return rejectAndClose(431, "请求头过大", "HEADERS_TOO_LARGE");
    if (ec == http::error::buffer_overflow)  // an endless chunk header (extensions) or trailer section
      return rejectAndClose(400, "请求格式无效", "BAD_REQUEST");
    // Timeouts, resets and truncated streams get no answer: the peer is gone or silent.
    if (ec == beast::error::timeout || ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
        ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
      return;
    // Any other parse error gets 400 and a forced close.
    if (ec) return rejectAndClose(400, "请求格式无效", "BAD_REQUEST");
    // Timing starts once the request is read, so the logged ms excludes upload time.
    started_ = std::chrono::steady_clock::now();
    request_ = parser_->release();
    // Beast encodes HTTP/1.1 as 11. Such requests need exactly one Host, while HTTP/1.0 needs
    // none.
    if (request_.version() >= 11 && request_.count(http::field::host) != 1)
      return rejectAndClose(400, "请求缺少 Host 或含有多个 Host", "BAD_REQUEST");
    if (ambiguousFraming(request_)) return rejectAndClose(400, "不支持的传输编码", "BAD_REQUEST");
    // Upgrades are checked only after the Host and framing checks pass.
    if (websocket::is_upgrade(request_)) return upgrade();
    handle();
  }

  void upgrade() {
    const std::string_view target(request_.target().data(), request_.target().size());
    const auto path = target.substr(0, target.find('?'));
    if (path != kTickPath) return rejectAndClose(404, "未知的 WebSocket 地址", "NOT_FOUND");
    // A request without Origin is compared as the empty string; matching is exact and
    // case-sensitive.
    const std::string origin(request_[http::field::origin]);
    const auto& allowed = ctx_.allowedOrigins;
    if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) {
      logWarn("ws_origin_refused", {{"ip", remote_}, {"origin", origin.empty() ? "(none)" : origin}});
      return rejectAndClose(403, "来源不被允许", "ORIGIN_REFUSED");
    }
    using Stream = std::remove_reference_t<decltype(derived().stream())>;
    // The stream and slot move into the tick socket. This session keeps no pending handler and
    // goes away once the current handler returns, while the count stays with the socket.
    std::make_shared<TickSocket<Stream>>(derived().releaseStream(), ctx_, remote_, std::move(slot_))->run(std::move(request_));
  }

  void handle() {
    Request req = toRequest(request_, remote_);
    // An API path is /api itself or anything under /api/; "/apix" is not one.
    const bool api = req.path == "/api" || req.path.rfind("/api/", 0) == 0;
    if (!api) {
      if (req.method != http::verb::get && req.method != http::verb::head)
        return send(plainError(405, "不支持的请求方法", "METHOD_NOT_ALLOWED"), req.path);
      return send(ctx_.ui.serve(req), req.path);
    }
    // pathKnown tells a wrong method (405) from an unknown path (404).
    auto match = ctx_.router.find(req);
    if (!match.handler) {
      if (match.pathKnown) return send(plainError(405, "不支持的请求方法", "METHOD_NOT_ALLOWED"), req.path);
      return send(plainError(404, "接口不存在", "NOT_FOUND"), req.path);
    }
    // Development helpers answer only requests addressed to this service by name: a page of another site
    // whose name was rebound to a loopback address still sends its own name.
    if (req.path.rfind("/api/dev/", 0) == 0 && !isOwnHost(req.header("host")))
      return send(plainError(403, "请求的主机名不属于本服务", "HOST_REFUSED"), req.path);
    // Inline handlers run here, on the connection's strand.
    if (match.execution == Execution::Inline) return send(Router::invoke(*match.handler, req), req.path);
    // Blocking work runs on the worker pool; the answer comes back to this connection's strand.
    asio::post(ctx_.workers, [self = derived().shared_from_this(), handler = match.handler, req = std::move(req)]() mutable {
      Response res = Router::invoke(*handler, req);
      // req.path is moved only after invoke has finished with req.
      asio::post(self->stream().get_executor(), [self, res = std::move(res), path = std::move(req.path)]() mutable {
        self->send(std::move(res), path);
      });
    });
  }

  void send(Response res, const std::string& path, bool forceClose = false) {
    if (res.stream) return sendStreamed(std::move(res), path);
    const unsigned status = res.status;
    auto out = std::make_shared<HttpResponse>(toHttp(std::move(res), request_));
    // forceClose sets Connection: close on the answer and, after writing, drains the input instead
    // of reading on.
    if (forceClose) out->keep_alive(false);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    // ms is printed by std::to_string and cut to 6 characters: 12.345678 logs as "12.345".
    logInfo("http", {{"method", std::string(request_.method_string())},
                     {"path", path},
                     {"status", std::to_string(status)},
                     {"ms", std::to_string(ms).substr(0, 6)},
                     {"ip", remote_}});
    // The handler captures out, so the response lives until the write ends.
    http::async_write(derived().stream(), *out,
                      [self = derived().shared_from_this(), out, forceClose](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (forceClose) return self->drainThenClose(kDrainBytes);
                        if (!out->keep_alive()) return self->doEof();
                        self->doRead();
                      });
  }

  // After refusing a request whose body was never read, read and discard what the client still sends
  // (within a bound) before closing: closing with unread input resets the connection, and the client
  // would lose the refusal it has not read yet.
  void drainThenClose(std::size_t budget) {
    beast::get_lowest_layer(derived().stream()).expires_after(std::chrono::seconds(3));
    // Reads up to 16 KiB at a time, with 3 s allowed per read. It stops at an error, a timeout, or
    // a read of at least the remaining budget, so at most about 4 MiB plus one read is consumed.
    auto scratch = std::make_shared<std::array<char, 16384>>();
    derived().stream().async_read_some(
        asio::buffer(*scratch), [self = derived().shared_from_this(), scratch, budget](beast::error_code ec, std::size_t n) {
          if (ec || n >= budget) return self->doEof();
          self->drainThenClose(budget - n);
        });
  }

  bool isOwnHost(const std::string& host) const {
    const auto& own = ctx_.ownHosts;
    // Compares the whole Host value ignoring case, so a name with a port, such as
    // "localhost:8080", matches only if ownHosts lists it that way.
    return std::any_of(own.begin(), own.end(), [&](const std::string& name) { return equalsIgnoringCase(name, host); });
  }

  // A streamed answer: the header with chunked transfer encoding, then every piece of the producer as
  // one chunk, at the time the producer asks for. An HTTP/1.0 client knows no chunks: it gets the pieces
  // as they are, and the end of the connection ends the body.
  void sendStreamed(Response res, const std::string& path) {
    auto head = std::make_shared<http::response<http::empty_body>>(static_cast<http::status>(res.status),
                                                                   request_.version());
    head->set(http::field::server, "ombrix-devservice");
    head->set(http::field::content_type, res.contentType);
    head->set("X-Content-Type-Options", "nosniff");
    head->set(http::field::cache_control, "no-store");
    for (auto& [name, value] : res.headers) head->set(name, value);
    // HTTP/1.1 and later get chunks and may keep the connection open. HTTP/1.0 gets no keep-alive,
    // since the end of the connection ends its body.
    chunked_ = request_.version() >= 11;
    head->keep_alive(chunked_ && request_.keep_alive());
    head->chunked(chunked_);
    producer_ = std::move(res.stream);
    logInfo("http_stream", {{"method", std::string(http::to_string(request_.method()))},
                            {"path", path},
                            {"status", std::to_string(res.status)},
                            {"ip", remote_}});
    // The handler captures the header and its serializer so they outlive the asynchronous header
    // write.
    auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*head);
    beast::get_lowest_layer(derived().stream()).expires_after(kStreamWriteTimeout);
    http::async_write_header(derived().stream(), *serializer,
                             [self = derived().shared_from_this(), head, serializer](beast::error_code ec, std::size_t) {
                               if (ec) return self->endStream();
                               self->nextPiece();
                             });
  }

  void nextPiece() {
    StreamPiece piece;
    try {
      // A throwing producer ends the answer as a Cut with no text, which drops the connection.
      piece = producer_();
    } catch (const std::exception& e) {
      logWarn("http_stream_failed", {{"error", e.what()}, {"ip", remote_}});
      piece = StreamPiece{std::chrono::milliseconds(0), std::string(), StreamPiece::Then::Cut};
    }
    if (piece.delay.count() <= 0) return writePiece(std::move(piece));
    // Each delay gets a fresh timer on the connection's executor; a cancelled or failed wait ends
    // the stream.
    streamTimer_.emplace(derived().stream().get_executor());
    streamTimer_->expires_after(piece.delay);
    streamTimer_->async_wait(
        [self = derived().shared_from_this(), piece = std::move(piece)](beast::error_code ec) mutable {
          if (ec) return self->endStream();
          self->writePiece(std::move(piece));
        });
  }

  void writePiece(StreamPiece piece) {
    const auto then = piece.then;
    // A piece may carry only a delay and what comes next; empty text skips the write.
    if (piece.text.empty()) return afterPiece(then);
    // chunk_ holds the bytes until the write completes, since the buffers only reference it.
    chunk_ = std::move(piece.text);
    beast::get_lowest_layer(derived().stream()).expires_after(kStreamWriteTimeout);
    auto written = [self = derived().shared_from_this(), then](beast::error_code ec, std::size_t) {
      if (ec) return self->endStream();
      self->afterPiece(then);
    };
    if (chunked_) asio::async_write(derived().stream(), http::make_chunk(asio::buffer(chunk_)), std::move(written));
    else asio::async_write(derived().stream(), asio::buffer(chunk_), std::move(written));
  }

  // Continue asks for the next piece. Otherwise the producer is released, and then a Cut drops the
  // connection, HTTP/1.0 closes it, and a chunked answer sends the last chunk before reading the
  // next request or closing.
  void afterPiece(StreamPiece::Then then) {
    if (then == StreamPiece::Then::Continue) return nextPiece();
    endStream();
    if (then == StreamPiece::Then::Cut) return derived().cut();
    if (!chunked_) return derived().doEof();
    beast::get_lowest_layer(derived().stream()).expires_after(kStreamWriteTimeout);
    asio::async_write(derived().stream(), http::make_chunk_last(),
                      [self = derived().shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (!self->request_.keep_alive()) return self->doEof();
                        self->doRead();
                      });
  }

  void endStream() {
    // Releasing the producer frees whatever it holds as soon as the answer ends, not when the
    // session does.
    producer_ = nullptr;
    chunk_.clear();
  }

  void rejectAndClose(unsigned status, const std::string& message, const std::string& code) {
    // request_ is reset to an empty HTTP/1.1 request with method "-". This gives toHttp a version
    // and the log a method; the path is logged as "-".
    started_ = std::chrono::steady_clock::now();
    request_ = {};
    request_.version(11);
    request_.method_string("-");
    send(plainError(status, message, code), "-", true);
  }

  ServerContext& ctx_;
  std::string remote_;
  ConnectionSlot slot_;
  beast::flat_buffer buffer_;  // bounded: see ServerLimits::readBufferBytes
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpRequest request_;
  std::chrono::steady_clock::time_point started_;
  StreamProducer producer_;                     // the streamed answer in progress
  std::optional<asio::steady_timer> streamTimer_;
  std::string chunk_;                           // the chunk being written
  bool chunked_ = true;                         // the streamed answer uses chunked transfer coding
};

class PlainSession : public HttpSession<PlainSession>, public std::enable_shared_from_this<PlainSession> {
 public:
  PlainSession(tcp::socket&& socket, ServerContext& ctx, std::string remote, ConnectionSlot slot)
      : HttpSession(ctx, std::move(remote), std::move(slot)), stream_(std::move(socket)) {}

  void run() {
    // Starts the first read on the socket's strand.
    asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&PlainSession::doRead, shared_from_this()));
  }
  beast::tcp_stream& stream() { return stream_; }
  beast::tcp_stream releaseStream() { return std::move(stream_); }
  void doEof() {
    beast::error_code ec;
    // Only the sending side is shut down; the socket itself closes when the session is destroyed.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }
  // Drops the connection at once, as a failing network would (used by streamed answers).
  void cut() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

 private:
  friend class HttpSession<PlainSession>;
  beast::tcp_stream stream_;
};

class TlsSession : public HttpSession<TlsSession>, public std::enable_shared_from_this<TlsSession> {
 public:
  TlsSession(tcp::socket&& socket, asio::ssl::context& tls, ServerContext& ctx, std::string remote, ConnectionSlot slot)
      : HttpSession(ctx, std::move(remote), std::move(slot)), stream_(std::move(socket), tls) {}

  void run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      // The TLS handshake must finish within 20 s.
      beast::get_lowest_layer(self->stream_).expires_after(std::chrono::seconds(20));
      self->stream_.async_handshake(asio::ssl::stream_base::server, [self](beast::error_code ec) {
        if (ec) return;  // scanners, clients that do not trust the CA: nothing to answer
        self->doRead();
      });
    });
  }
  beast::ssl_stream<beast::tcp_stream>& stream() { return stream_; }
  beast::ssl_stream<beast::tcp_stream> releaseStream() { return std::move(stream_); }
  void doEof() {
    // The TLS close exchange is bounded to 5 s, and its result is ignored.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
  }
  // Drops the connection at once, without the TLS close notification (used by streamed answers).
  void cut() {
    beast::error_code ec;
    auto& socket = beast::get_lowest_layer(stream_).socket();
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }

 private:
  friend class HttpSession<TlsSession>;
  beast::ssl_stream<beast::tcp_stream> stream_;
};

}  // namespace

// Leaves 64 descriptors for other files. With a soft limit of 1024 the cap is min(wanted, 960),
// and with 50 it falls to 16. On error, or with no limit, wanted is returned unchanged.
size_t connectionCapFor(size_t wanted) {
  constexpr rlim_t kReserved = 64;  // database, log, TLS material, interface files, the event loop
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  const rlim_t usable = limit.rlim_cur > kReserved + 16 ? limit.rlim_cur - kReserved : 16;
  return std::min<size_t>(wanted, static_cast<size_t>(usable));
}

// The acceptor runs on its own strand and the pause timer shares its executor, so accept,
// pauseAccepting and the work posted by stop never run at the same time. The counter is shared so
// that slots do not depend on the server's lifetime.
HttpServer::HttpServer(asio::io_context& io, ServerContext& context, asio::ssl::context* tls)
    : io_(io),
      context_(context),
      tls_(tls),
      acceptor_(asio::make_strand(io)),
      acceptPause_(acceptor_.get_executor()),
      connections_(std::make_shared<std::atomic<size_t>>(0)) {}

uint16_t HttpServer::listen(const std::string& address, uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::make_address(address), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  accept();
  // With port 0 the system chooses; the returned port is the one actually bound.
  return acceptor_.local_endpoint().port();
}

void HttpServer::stop() {
  // Posted to the acceptor's strand. Closing the acceptor makes the pending accept finish with
  // operation_aborted.
  asio::post(acceptor_.get_executor(), [this] {
    stopped_ = true;
    acceptPause_.cancel();
    beast::error_code ec;
    acceptor_.close(ec);
  });
}

void HttpServer::accept() {
  if (stopped_) return;
  // Each accepted socket gets a new strand, so all handlers of one connection are serialized.
  acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || stopped_) return;
    if (ec == asio::error::connection_aborted) return accept();  // the client gave up while queued
    if (ec) return pauseAccepting(ec);
    beast::error_code ignored;
    // Counts live HTTP sessions and tick sockets alike. At the cap, the new socket is closed
    // without an answer.
    if (connections_->load() >= context_.limits.maxConnections) {
      socket.close(ignored);
      const auto now = std::chrono::steady_clock::now();
      if (now - lastRefusalLog_ >= kRefusalLogEvery) {
        lastRefusalLog_ = now;
        logWarn("connection_refused", {{"reason", "connection cap reached"},
                                       {"max_connections", std::to_string(context_.limits.maxConnections)}});
      }
      return accept();
    }
    socket.set_option(tcp::no_delay(true), ignored);
    auto remote = socket.remote_endpoint(ignored).address().to_string();
    // The slot is taken before the session starts, so the count already includes this connection.
    ConnectionSlot slot(connections_);
    if (tls_) std::make_shared<TlsSession>(std::move(socket), *tls_, context_, std::move(remote), std::move(slot))->run();
    else std::make_shared<PlainSession>(std::move(socket), context_, std::move(remote), std::move(slot))->run();
    // The next accept is queued at once, not after the session ends.
    accept();
  });
}

// Out of descriptors or memory: accepting again at once would fail again at once and spin a core while
// serving nobody. Wait a moment; connections that end meanwhile make room.
void HttpServer::pauseAccepting(const boost::system::error_code& error) {
  logWarn("accept_failed", {{"error", error.message()},
                            {"open_connections", std::to_string(connections_->load())},
                            {"pause_ms", std::to_string(kAcceptPause.count())}});
  // stop cancels this timer, and in that case no accept follows.
  acceptPause_.expires_after(kAcceptPause);
  acceptPause_.async_wait([this](beast::error_code ec) {
    if (!ec) accept();
  });
}

}  // namespace devservice
