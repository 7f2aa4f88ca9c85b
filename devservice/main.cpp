// ombrix-devservice: the local stand-in for the Ombrix market-intelligence service.
#include <sodium.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

#include "http_server.h"
#include "log.h"
#include "options.h"
#include "routes.h"
#include "tls_material.h"

using namespace devservice;

namespace {

// Prefers the kernel's link to the running binary; when that cannot be read, argv[0] is made
// absolute against the current directory instead.
std::filesystem::path executablePath(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::absolute(argv0) : self;
}

std::string originFor(const std::string& scheme, const std::string& host, uint16_t port) {
  const bool defaultPort = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
  return scheme + "://" + host + (defaultPort ? "" : ":" + std::to_string(port));
}

// connect-src allows the page's own origin plus each given http and WebSocket origin; every other
// directive is fixed text.
std::string contentSecurityPolicy(const std::vector<std::string>& httpOrigins, const std::vector<std::string>& wsOrigins) {
  std::string connect = "'self'";
  for (const auto& o : httpOrigins) connect += " " + o;
  for (const auto& o : wsOrigins) connect += " " + o;
  return "default-src 'self'; connect-src " + connect +
         "; img-src 'self' data: blob: https:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
         "script-src 'self'; object-src 'none'; frame-src 'none'";
}

// The names a request may carry in its Host header to address this service: the certificate's names and
// the bound address, with the port (and without it where it is the scheme's default).
std::vector<std::string> ownHostNames(const std::string& scheme, const std::string& bindAddress, uint16_t port) {
  std::vector<std::string> names{"localhost", "127.0.0.1"};
  const auto bound = boost::asio::ip::make_address(bindAddress);
  if (!bound.is_unspecified()) {
    const std::string name = bound.is_v6() ? "[" + bound.to_string() + "]" : bound.to_string();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::vector<std::string> hosts;
  const bool defaultPort = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
  for (const auto& name : names) {
    hosts.push_back(name + ":" + std::to_string(port));
    if (defaultPort) hosts.push_back(name);
  }
  return hosts;
}

// Idle connections must not be able to take every descriptor: use the hard limit the system allows.
void raiseDescriptorLimit() {
  rlimit limit{};
  // Nothing changes when the limits cannot be read or the soft limit already reaches the hard one.
  // Otherwise the soft limit rises to the hard limit, capped at 65536, and a failing setrlimit is
  // ignored.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
  setrlimit(RLIMIT_NOFILE, &limit);
}

int run(const Options& options) {
  // The concurrency hint matches the number of threads that later call io.run.
  boost::asio::io_context io(static_cast<int>(options.threads));
  std::optional<boost::asio::ssl::context> tls;
  if (!options.plainHttp) {
    const TlsFiles files = ensureTlsMaterial(options.tlsDir);
    tls.emplace(boost::asio::ssl::context::tls_server);
    // SSLv2, SSLv3, TLS 1.0 and TLS 1.1 are refused, so clients must speak TLS 1.2 or newer.
    tls->set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                     boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                     boost::asio::ssl::context::no_tlsv1_1 | boost::asio::ssl::context::single_dh_use);
    tls->use_certificate_chain_file(files.serverCert.string());
    tls->use_private_key_file(files.serverKey.string(), boost::asio::ssl::context::pem);
    std::printf("CA certificate: %s\n", std::filesystem::absolute(files.caCert).c_str());
  }

  // These objects live on run's stack and are destroyed only after the io threads and the worker
  // pool below have been joined.
  Database db(options.dataDir / "devservice.sqlite3");
  MarketEngine market(options.seed, wallSeconds());
  CaptchaStore captchas;
  DevMailbox mailbox(options.devMailbox);
  RateLimiter limiter;
  AuthSettings authSettings;
  authSettings.codeTtlSeconds = options.codeTtlSeconds;
  AuthService auth(db, captchas, mailbox, limiter, authSettings);
  Services services{options, market, db, auth, captchas, mailbox, limiter};
  Router router;
  registerAllRoutes(router, services);

  TickHub hub(io, market, std::chrono::milliseconds(250));
  boost::asio::thread_pool workers(4);

  // Origins and the content security policy depend on the bound port (--port 0): filled in after binding,
  // before any connection is served.
  StaticFiles ui(options.uiDir, "");
  ServerContext context{router, ui, hub, market, workers, {}, {}, {}};
  raiseDescriptorLimit();
  // The connection cap is applied after the descriptor limit has been raised.
  context.limits.maxConnections = connectionCapFor(context.limits.maxConnections);
  HttpServer server(io, context, tls ? &*tls : nullptr);
  // listen returns the port actually bound, and the origins, host names and policy below are built
  // from it.
  const uint16_t port = server.listen(options.bindAddress, options.port);

  const std::string scheme = options.plainHttp ? "http" : "https";
  const std::string wsScheme = options.plainHttp ? "ws" : "wss";
  std::vector<std::string> httpOrigins, wsOrigins;
  for (const char* host : {"localhost", "127.0.0.1"}) {
    httpOrigins.push_back(originFor(scheme, host, port));
    wsOrigins.push_back(originFor(wsScheme, host, port));
  }
  context.allowedOrigins = httpOrigins;
  context.ownHosts = ownHostNames(scheme, options.bindAddress, port);
  ui = StaticFiles(options.uiDir, contentSecurityPolicy(httpOrigins, wsOrigins));

  hub.start();
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  // A cancelled wait (nonzero ec) does nothing. On SIGINT or SIGTERM the server and the hub stop,
  // and io.stop makes every io.run call return so run can reach the joins.
  signals.async_wait([&](const boost::system::error_code& ec, int signal) {
    if (ec) return;
    logInfo("shutdown", {{"signal", std::to_string(signal)}});
    server.stop();
    hub.stop();
    io.stop();
  });

  logInfo("start", {{"port", std::to_string(port)}, {"data_dir", options.dataDir.string()},
                    {"ui_dir", options.uiDir.string()}, {"seed", std::to_string(options.seed)},
                    {"symbols", std::to_string(market.catalog().symbols().size())},
                    {"dev_mailbox", options.devMailbox ? "on" : "off"},
                    {"max_connections", std::to_string(context.limits.maxConnections)}});
  if (!mailbox.available())
    logWarn("mail_unavailable",
            {{"detail", "no mail transport is configured: registration, sign-in and password reset refuse to send "
                        "e-mail codes (start with --dev-mailbox for development)"}});
  std::printf("listening on %s (port %u)\n", httpOrigins.front().c_str(), static_cast<unsigned>(port));
  std::fflush(stdout);

  std::vector<std::thread> threads;
  // The main thread also runs the io context, so options.threads threads serve it in total; with 0
  // or 1, only the main thread does.
  for (unsigned i = 1; i < options.threads; ++i) threads.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : threads) t.join();
  // Requests already handed to the worker pool finish their database work before the database closes.
  workers.join();
  logInfo("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parseOptions(argc, argv, executablePath(argv[0]));
  if (!parsed.options) {
    (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.message;
    return parsed.exitCode;
  }
  // With SIGPIPE ignored, a write to a peer that closed its socket fails with an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // libsodium has to be initialised before any of its functions are used; a negative result means
  // it could not be.
  if (sodium_init() < 0) {
    std::fprintf(stderr, "libsodium failed to initialise\n");
    return 1;
  }
  // Any std::exception escaping run is logged as a fatal event and becomes exit code 1.
  try {
    return run(*parsed.options);
  } catch (const std::exception& e) {
    logError("fatal", {{"error", e.what()}});
    return 1;
  }
}
