// Host-side costs of the egress, without the web view: the scope check, the Base64 text that carries
// body bytes over the bridge, and a 10 MB body pulled through fetch/send/read_body over TLS from a
// local stand-in server (1 MiB reads, as the page does).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <future>
#include <memory>

#include "encoding/base64.h"
#include "egress/http_egress.h"
#include "egress/scope.h"
#include "test_tls_server.h"

namespace {

using namespace ombrix::egress;
using ombrix::decodeBase64;
using ombrix::encodeBase64;
using testing_support::FixtureRequest;
using testing_support::ResponseWriter;
using testing_support::TestTlsServer;
using json = nlohmann::json;

// Times admitHttpUrl alone, on one fixed URL under the same origin it is checked against.
void ScopeCheck(benchmark::State& state) {
  const ServiceOrigin service = parseServiceOrigin("https://localhost:8443");
  for (auto _ : state) {
    benchmark::DoNotOptimize(admitHttpUrl("https://localhost:8443/api/klines?symbol=BTCUSDT&interval=15m&limit=500", service));
  }
}
BENCHMARK(ScopeCheck);

void Base64Chunk(benchmark::State& state) {
  const std::string bytes(1 << 20, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(encodeBase64(bytes));
  // Throughput is reported over the 1 MiB input, not the longer Base64 output.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(Base64Chunk);

// Turns an operation that answers through Answer callbacks into a blocking call. The first
// callback fills the shared promise, and get() returns the value or rethrows the failure message
// as std::runtime_error.
json await(std::function<void(Answer)> operation) {
  auto promise = std::make_shared<std::promise<json>>();
  operation(Answer{[promise](json value) { promise->set_value(std::move(value)); },
                   [promise](std::string message) { promise->set_exception(std::make_exception_ptr(std::runtime_error(message))); }});
  return promise->get_future().get();
}

void TenMegabyteBody(benchmark::State& state) {
  const std::filesystem::path tls = OMBRIX_DEV_TLS_DIR;
  // Without the certificate files, the benchmark is reported as skipped rather than failed.
  if (!std::filesystem::exists(tls / "server.pem")) {
    state.SkipWithError("no development TLS material (.dev/tls): run the local service once");
    return;
  }
  constexpr std::size_t kBytes = 10 * 1024 * 1024;
  TestTlsServer server(tls / "server.pem", tls / "server.key");
  const std::string piece(64 * 1024, 'o');
  server.route("/api/bytes", [&](const FixtureRequest&, ResponseWriter& writer) {
    writer.startChunked(200, {});
    // Sends 160 pieces of 64 KiB, which is exactly kBytes.
    for (std::size_t sent = 0; sent < kBytes; sent += piece.size()) {
      if (!writer.chunk(piece)) return;
    }
    writer.finishChunked();
  });
  const std::string origin = server.origin();
  HttpEgress egress(ombrix::EgressConfig{origin, (tls / "ca.pem").string(), ""},
                    std::make_shared<const TrustAnchors>((tls / "ca.pem").string()));
  for (auto _ : state) {
    // Each iteration runs the full cycle. fetch yields a rid, and send with that rid yields a
    // head. Its bodyId is then read in pieces of at most 1 MiB until done is true, so at least ten
    // reads cover the 10 MiB.
    json fetched = await([&](Answer a) { egress.fetch({{"method", "GET"}, {"url", origin + "/api/bytes"}}, std::move(a)); });
    json head = await([&](Answer a) { egress.send({{"rid", fetched["rid"]}}, std::move(a)); });
    std::size_t received = 0;
    while (true) {
      json chunk = await([&](Answer a) { egress.readBody({{"bodyId", head["bodyId"]}, {"max", 1 << 20}}, std::move(a)); });
      // Decoding is inside the timed loop, and the byte count uses the decoded size.
      received += decodeBase64(chunk["data"].get<std::string>())->size();
      if (chunk["done"]) break;
    }
    if (received != kBytes) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBytes));
}
// Fixed at five iterations, since each iteration moves 10 MiB over TLS.
BENCHMARK(TenMegabyteBody)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
