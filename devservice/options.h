#pragma once
// Command-line settings of the local service.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace devservice {

struct Options {
  uint16_t port = 8443;               // 0 picks a free port (printed on the "listening" line)
  std::string bindAddress = "127.0.0.1";
  std::filesystem::path dataDir;      // SQLite database and, by default, TLS material
  std::filesystem::path tlsDir;       // ca.pem / ca.key / server.pem / server.key
  std::filesystem::path uiDir;        // built interface served at "/"
  uint64_t seed = 20240601;
  bool plainHttp = false;             // loopback only, for the browser build
  bool devMailbox = false;            // exposes /api/dev/mailbox and /api/dev/captcha
  int codeTtlSeconds = 300;           // e-mail code lifetime; changeable only with --dev-mailbox
  unsigned threads = 2;
  std::string desktopRelease = "1.4.10";  // version announced by /desktop/release (--dev-release)
  std::vector<std::string> devAdmins;  // e-mails granted the administrator role (--dev-admin, repeatable)
};

struct ParseResult {
  std::optional<Options> options;     // empty when the program should exit
  int exitCode = 0;
  std::string message;                // help text or the error to print
};

ParseResult parseOptions(int argc, char** argv, const std::filesystem::path& executablePath);
std::string usageText();

}  // namespace devservice
