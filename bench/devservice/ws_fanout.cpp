// Tick fan-out benchmark: N WebSocket clients each subscribe to the same S symbols of a running
// ombrix-devservice and measure, for every ticker item received, the delay between the item's event time
// (`event_ms`, stamped when the market engine produced the tick) and its arrival. Prints p50/p99/max.
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Run parameters. warmupSeconds has no command-line flag, so the first 3 s after all clients
// connect are discarded.
struct Settings {
  std::string host = "localhost";
  std::string port = "8443";
  std::string ca;
  int clients = 50;
  int symbols = 300;
  int seconds = 20;
  int warmupSeconds = 3;
};

// batches and items grow from the first message on, but latenciesMs gets samples only while
// measuring is true. For that reason Client snapshots the two counts when measuring starts and
// reports the differences.
struct Stats {
  std::vector<double> latenciesMs;
  long batches = 0;
  long items = 0;
  bool measuring = false;
};

// Uses the system (wall) clock rather than a steady one, because the result is subtracted from
// event_ms, which another process stamped. The difference means something only if event_ms counts
// milliseconds since the same Unix epoch and both clocks agree.
double wallMs() {
  using namespace std::chrono;
  return duration_cast<duration<double, std::milli>>(system_clock::now().time_since_epoch()).count();
}

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Resolves, connects and completes the TLS handshake synchronously. SNI and host-name verification
// both use s.host, so the certificate must name that host. Called once for the symbol list and
// once per client.
std::unique_ptr<TlsStream> connectTls(asio::io_context& io, ssl::context& tls, const Settings& s) {
  tcp::resolver resolver(io);
  auto stream = std::make_unique<TlsStream>(asio::make_strand(io), tls);  // a strand per client: 2 threads read
  SSL_set_tlsext_host_name(stream->native_handle(), s.host.c_str());
  stream->set_verify_callback(ssl::host_name_verification(s.host));
  beast::get_lowest_layer(*stream).connect(resolver.resolve(s.host, s.port));
  stream->handshake(ssl::stream_base::client);
  return stream;
}

// Fetches the symbol list with one blocking HTTP/1.1 GET on its own TLS connection, which is
// dropped on return.
std::vector<std::string> fetchSymbols(asio::io_context& io, ssl::context& tls, const Settings& s) {
  auto stream = connectTls(io, tls, s);
  http::request<http::empty_body> req{http::verb::get, "/api/symbols", 11};
  req.set(http::field::host, s.host);
  http::write(*stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A body over 64 MiB makes http::read throw, which ends the run.
  parser.body_limit(64 * 1024 * 1024);
  http::read(*stream, buffer, parser);
  auto body = nlohmann::json::parse(parser.get().body());
  std::vector<std::string> out;
  // Keeps the order of items; main later cuts the list to the first S symbols. An element without
  // a string symbol makes get throw.
  for (const auto& item : body["items"]) out.push_back(item["symbol"].get<std::string>());
  return out;
}

// Reads every `"event_ms":<integer>` of a batch without a full JSON parse, so the client's own cost stays
// small next to the service's.
void recordBatch(std::string_view text, double receivedMs, Stats& stats) {
  // Only JSON arrays count as batches; any other message, such as an object, is ignored entirely.
  if (text.empty() || text.front() != '[') return;
  ++stats.batches;
  static constexpr std::string_view key = "\"event_ms\":";
  // After a good parse, pos moves past the number. After a failed parse, pos stays just past the
  // key, so the next find still makes progress and the loop ends.
  for (size_t pos = text.find(key); pos != std::string_view::npos; pos = text.find(key, pos)) {
    pos += key.size();
    long long eventMs = 0;
    auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), eventMs);
    // A key whose value is not an integer, such as null, counts as neither an item nor a sample.
    if (ec != std::errc()) continue;
    ++stats.items;
    // Example: event_ms 1000 received at wallMs 1012.5 gives a 12.5 ms sample. The sample includes
    // any wait before this handler ran.
    if (stats.measuring) stats.latenciesMs.push_back(receivedMs - static_cast<double>(eventMs));
    pos = static_cast<size_t>(ptr - text.data());
  }
}

// Each client keeps its own figures so that clients can run on several threads without locks.
class Client : public std::enable_shared_from_this<Client> {
 public:
  // Takes over the already-handshaken TLS stream by moving it out of the unique_ptr; the emptied
  // shell is then destroyed.
  explicit Client(std::unique_ptr<TlsStream> stream) : ws_(std::move(*stream)) {}
  Stats& stats() { return stats_; }

  // Blocking: performs the WebSocket upgrade and sends the subscription before the first async
  // read is queued. main calls it before io.run starts, so nothing else touches ws_ yet.
  void start(const Settings& s, const std::string& subscription) {
    ws_.set_option(websocket::stream_base::decorator([origin = "https://" + s.host + ":" + s.port](websocket::request_type& req) {
      req.set(http::field::origin, origin);
    }));
    ws_.handshake(s.host + ":" + s.port, "/api/v1/ws/ticks");
    // The subscription goes out as a text frame.
    ws_.text(true);
    ws_.write(asio::buffer(subscription));
    read();
  }

  // Posted to the client's strand, so the flag and the start snapshot change between two read
  // handlers, never during one.
  void setMeasuring(bool on) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), on] {
      if (on) {
        self->itemsAtStart_ = self->stats_.items;
        self->batchesAtStart_ = self->stats_.batches;
      }
      self->stats_.measuring = on;
    });
  }
  // main reads these only after io.run has returned on both threads.
  long measuredItems() const { return stats_.items - itemsAtStart_; }
  long measuredBatches() const { return stats_.batches - batchesAtStart_; }

  // Closing the TCP socket makes the pending async_read fail, which ends the read chain. Once
  // every client has stopped and both timers have fired, io.run returns.
  void stop() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] { beast::get_lowest_layer(self->ws_).close(); });
  }

 private:
  void read() {
    // The captured shared_ptr keeps the Client alive while a read is pending.
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // Any error, including the one that stop causes, ends the chain without queuing another
      // read.
      if (ec) return;
      const double now = wallMs();
      const auto data = self->buffer_.data();
      recordBatch(std::string_view(static_cast<const char*>(data.data()), data.size()), now, self->stats_);
      // Empties the buffer so each message is parsed on its own.
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  websocket::stream<TlsStream> ws_;
  beast::flat_buffer buffer_;
  Stats stats_;
  long itemsAtStart_ = 0;
  long batchesAtStart_ = 0;
};

// Nearest-rank percentile with rounding: k = round(p·(n−1)), clamped to the last index. Example: n
// = 1000 and p = 0.99 give 989.01 + 0.5, so k = 989. nth_element reorders v but keeps its
// contents, so later calls still see all values. Empty input gives 0.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

// Reads flags as key/value pairs. An unknown key fails, a trailing key without a value is ignored,
// and a bad number makes std::stoi throw. Succeeds only when --ca was given.
bool parseArgs(int argc, char** argv, Settings& s) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--host") s.host = value;
    else if (key == "--port") s.port = value;
    else if (key == "--ca") s.ca = value;
    else if (key == "--clients") s.clients = std::stoi(value);
    else if (key == "--symbols") s.symbols = std::stoi(value);
    else if (key == "--seconds") s.seconds = std::stoi(value);
    else return false;
  }
  return !s.ca.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!parseArgs(argc, argv, s)) {
    std::cerr << "usage: ombrix-devservice-fanout-bench --ca CA.pem [--host localhost] [--port 8443] [--clients 50]"
                 " [--symbols 300] [--seconds 20]\n";
    return 2;
  }
  asio::io_context io;
  ssl::context tls(ssl::context::tls_client);
  // Peer certificates are checked against the CA file given by --ca.
  tls.load_verify_file(s.ca);
  tls.set_verify_mode(ssl::verify_peer);

  auto symbols = fetchSymbols(io, tls, s);
  // If the service lists fewer than S symbols, all of them are used, and the report shows the real
  // count.
  if (static_cast<int>(symbols.size()) > s.symbols) symbols.resize(static_cast<size_t>(s.symbols));
  const std::string subscription = nlohmann::json{{"symbols", symbols}, {"klines", nlohmann::json::array()}}.dump();

  std::vector<std::shared_ptr<Client>> clients;
  // Clients connect and subscribe one at a time on this thread, before any io thread runs.
  for (int i = 0; i < s.clients; ++i) {
    auto client = std::make_shared<Client>(connectTls(io, tls, s));
    client->start(s, subscription);
    clients.push_back(client);
  }

  // Both timers count from here, after every client has subscribed. With the defaults, measuring
  // runs from 3 s to 23 s.
  asio::steady_timer warmup(io, std::chrono::seconds(s.warmupSeconds));
  asio::steady_timer end(io, std::chrono::seconds(s.warmupSeconds + s.seconds));
  warmup.async_wait([&](beast::error_code) {
    for (auto& c : clients) c->setMeasuring(true);
  });
  // setMeasuring(false) and stop are posted to the same strand, so the flag is off before the
  // socket closes.
  end.async_wait([&](beast::error_code) {
    for (auto& c : clients) {
      c->setMeasuring(false);
      c->stop();
    }
  });
  // Two threads drive the same io_context, which is why each client has its own strand.
  std::thread second([&io] { io.run(); });
  io.run();
  second.join();

  // latenciesMs already holds only measured samples, so it is merged as is. The counts use the
  // differences from the start snapshot.
  Stats stats;
  long measuredItems = 0;
  for (auto& c : clients) {
    auto& l = c->stats().latenciesMs;
    stats.latenciesMs.insert(stats.latenciesMs.end(), l.begin(), l.end());
    stats.batches += c->measuredBatches();
    measuredItems += c->measuredItems();
  }
  auto& lat = stats.latenciesMs;
  const double items = static_cast<double>(measuredItems);
  std::printf("tick fan-out: %d clients x %zu symbols, %d s measured\n", s.clients, symbols.size(), s.seconds);
  // Example: 10000 batches over 50 clients and 20 s give 10.0 per client per second.
  std::printf("  batches received: %ld (%.1f per client per second)\n", stats.batches,
              static_cast<double>(stats.batches) / s.clients / s.seconds);
  // Example: 300000 items / 20 s / 50 clients / 300 symbols = 1.00 tick per second per symbol per
  // client.
  std::printf("  ticker items received: %.0f (%.0f/s, %.2f ticks/s per symbol per client)\n", items, items / s.seconds,
              items / s.seconds / s.clients / static_cast<double>(symbols.size()));
  if (lat.empty()) {
    std::printf("  no items measured\n");
    // Exit status 1 marks a run in which no item arrived during the measured window.
    return 1;
  }
  const double p50 = percentile(lat, 0.50), p99 = percentile(lat, 0.99), p999 = percentile(lat, 0.999);
  // A full scan, so the reordering done by percentile does not matter.
  const double worst = *std::max_element(lat.begin(), lat.end());
  std::printf("  delivery latency (event_ms to arrival): p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.2f ms\n", p50,
              p99, p999, worst);
  return 0;
}
