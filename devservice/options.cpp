/*
 * Parses command-line arguments into Options. The result is either filled options, help text with
 * exit code 0 and no options, or an error with the usage text and exit code 2. Switches take no
 * value; every other option consumes the next argument, and numeric ones are validated on the
 * spot. A final pass enforces rules that involve more than one option. It also fills default paths
 * relative to the repository root, derived from the executable's location.
 */
#include "options.h"

#include <charconv>
#include <string_view>

namespace devservice {
namespace {

template <typename T>
bool parseNumber(std::string_view text, T& out) {
  // from_chars accepts no leading '+' or whitespace, and no '-' for unsigned types. Values out of
  // range fail, so "65536" for the 16-bit port is rejected.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Requiring the whole text to be consumed rejects trailing characters such as "80x".
  return ec == std::errc() && ptr == text.data() + text.size();
}

bool isLoopback(const std::string& address) {
  // Any address beginning "127." counts, covering the whole 127/8 range; a hostname such as
  // "localhost" does not match.
  return address == "127.0.0.1" || address == "::1" || address.rfind("127.", 0) == 0;
}

ParseResult fail(std::string message) {
  ParseResult r;
  // Exit code 2 marks a usage error; options stay empty so the caller exits.
  r.exitCode = 2;
  r.message = std::move(message) + "\n" + usageText();
  return r;
}

}  // namespace

std::string usageText() {
  return R"(Usage: ombrix-devservice [options]
Local stand-in for the Ombrix market-intelligence service (HTTPS + WSS on one port).

  --port N           port to listen on (default 8443; 0 picks a free port)
  --bind ADDR        address to listen on (default 127.0.0.1)
  --data-dir DIR     database directory (default <repo>/.run/devservice)
  --tls-dir DIR      CA and server certificate directory (default: the data dir);
                     missing material is generated, existing material is reused
  --ui-dir DIR       built interface served at / (default <repo>/ui/dist)
  --seed N           seed of the market simulation (default 20240601)
  --plain-http       serve plain HTTP/WS instead of TLS (loopback addresses only)
  --dev-mailbox      enable GET /api/dev/mailbox?email= and GET /api/dev/captcha?id=
  --dev-code-ttl S   e-mail code lifetime in seconds (requires --dev-mailbox; default 300)
  --threads N        network threads (default 2)
  --dev-release V    desktop version announced by /api/desktop/release (default 1.4.10)
  --dev-admin EMAIL  grant EMAIL the administrator role (repeatable; nobody has it by default)
  --help             show this text
)";
}

ParseResult parseOptions(int argc, char** argv, const std::filesystem::path& executablePath) {
  Options o;
  // Two levels above the executable's path: a binary at <repo>/build/x yields <repo>.
  const auto repoRoot = executablePath.parent_path().parent_path();  // build/.. = repository root
  bool codeTtlGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Consumes the next argument by advancing i, so the loop skips it; returns nullopt when the
    // option is the last argument.
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      (void)name;
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      ParseResult r;
      // Help returns at once with exit code 0 and no options, ignoring any later arguments.
      r.message = usageText();
      return r;
    } else if (arg == "--plain-http") {
      o.plainHttp = true;
    } else if (arg == "--dev-mailbox") {
      o.devMailbox = true;
    } else if (arg == "--port" || arg == "--seed" || arg == "--threads" || arg == "--dev-code-ttl" ||
               arg == "--data-dir" || arg == "--tls-dir" || arg == "--ui-dir" || arg == "--bind" || arg == "--dev-admin" ||
               arg == "--dev-release") {
      auto v = value(arg);
      if (!v) return fail(std::string(arg) + " needs a value");
      if (arg == "--port") {
        if (!parseNumber(*v, o.port)) return fail("--port must be a number from 0 to 65535");
      } else if (arg == "--seed") {
        if (!parseNumber(*v, o.seed)) return fail("--seed must be a non-negative integer");
      } else if (arg == "--threads") {
        // threads is unsigned, so a negative value fails to parse, and the lower-bound check only
        // catches zero.
        if (!parseNumber(*v, o.threads) || o.threads < 1 || o.threads > 16) return fail("--threads must be 1..16");
      } else if (arg == "--dev-code-ttl") {
        if (!parseNumber(*v, o.codeTtlSeconds) || o.codeTtlSeconds < 1 || o.codeTtlSeconds > 3600)
          return fail("--dev-code-ttl must be 1..3600 seconds");
        // Recorded so the pairing with --dev-mailbox can be checked after all arguments, whatever
        // their order.
        codeTtlGiven = true;
      } else if (arg == "--data-dir") {
        o.dataDir = *v;
      } else if (arg == "--tls-dir") {
        o.tlsDir = *v;
      } else if (arg == "--ui-dir") {
        o.uiDir = *v;
      } else if (arg == "--bind") {
        o.bindAddress = *v;
      } else if (arg == "--dev-admin") {
        // Repeated --dev-admin values accumulate, while a repeated single-value option keeps its
        // last value.
        o.devAdmins.push_back(*v);
      } else if (arg == "--dev-release") {
        o.desktopRelease = *v;
      }
    } else {
      return fail("unknown option: " + std::string(arg));
    }
  }
  if (codeTtlGiven && !o.devMailbox) return fail("--dev-code-ttl is a development switch and needs --dev-mailbox");
  // Checked against the final bind address, so --bind may come before or after --plain-http.
  if (o.plainHttp && !isLoopback(o.bindAddress)) return fail("--plain-http is allowed only on a loopback address");
  if (o.dataDir.empty()) o.dataDir = repoRoot / ".run" / "devservice";
  // Must follow the data-dir default: the TLS directory takes the final data directory, whether
  // given or derived.
  if (o.tlsDir.empty()) o.tlsDir = o.dataDir;
  if (o.uiDir.empty()) o.uiDir = repoRoot / "ui" / "dist";
  ParseResult r;
  r.options = o;
  return r;
}

}  // namespace devservice
