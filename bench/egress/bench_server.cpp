// The service stand-in for the throughput benchmark: /api/bench/bytes?size=N streams N bytes over TLS
// in 64 KiB chunks. Listens on --port with the certificate of --tls-dir (server.pem, server.key).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_tls_server.h"

using ombrix::egress::testing_support::FixtureRequest;
using ombrix::egress::testing_support::ResponseWriter;
using ombrix::egress::testing_support::TestTlsServer;

namespace {

// Parses the digits after the first "size=" in the target. A missing parameter or no digits gives
// 0, which yields an empty chunked body. Example: ?size=100000 gives 100000.
std::size_t requestedSize(const std::string& target) {
  auto at = target.find("size=");
  if (at == std::string::npos) return 0;
  return static_cast<std::size_t>(std::strtoull(target.c_str() + at + 5, nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
  unsigned port = 8443;
  std::string tlsDir = ".dev/tls";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--port") port = static_cast<unsigned>(std::stoul(argv[i + 1]));
    else if (arg == "--tls-dir") tlsDir = argv[i + 1];
  }
  // SIGINT and SIGTERM are blocked before the server is built. Any thread the server starts
  // inherits the mask, so the signals are left for sigwait.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  TestTlsServer server(tlsDir + "/server.pem", tlsDir + "/server.key", port);
  const std::string piece(64 * 1024, 'o');
  server.route("/api/bench/bytes", [&piece](const FixtureRequest& request, ResponseWriter& writer) {
    std::size_t left = requestedSize(request.target);
    writer.startChunked(200, {{"Content-Type", "application/octet-stream"}});
    // Example: 100000 bytes go out as one 65536-byte chunk followed by one 34464-byte chunk.
    while (left > 0) {
      std::size_t n = std::min(left, piece.size());
      // A failed write ends the handler without sending the closing chunk.
      if (!writer.chunk(std::string_view(piece).substr(0, n))) return;
      left -= n;
    }
    writer.finishChunked();
  });
  std::printf("listening on https://localhost:%u\n", server.port());
  std::fflush(stdout);
  int received = 0;
  // main blocks here until one of the two signals arrives, then returns, which destroys the
  // server.
  sigwait(&signals, &received);
  return 0;
}
