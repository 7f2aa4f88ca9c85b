// A small HTTPS server for the egress tests, for answers the local service has no endpoint for: bodies
// streamed at a pace the test controls, redirects and cookies. It serves the local service's own
// certificate, so the egress trusts it through the same development CA.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::egress::testing_support {

struct FixtureRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

class ResponseWriter {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  virtual ~ResponseWriter() = default;
  virtual void whole(int status, std::string_view reason, const Headers& headers, std::string_view body) = 0;
  virtual void startChunked(int status, const Headers& headers) = 0;
  // False once the client has gone away.
  virtual bool chunk(std::string_view data) = 0;
  virtual void finishChunked() = 0;
};

using FixtureHandler = std::function<void(const FixtureRequest&, ResponseWriter&)>;

class TestTlsServer {
 public:
  // Listens on 127.0.0.1 at `port` (0: a free port).
  TestTlsServer(const std::filesystem::path& certificateChain, const std::filesystem::path& privateKey,
                unsigned port = 0);
  ~TestTlsServer();
  TestTlsServer(const TestTlsServer&) = delete;
  TestTlsServer& operator=(const TestTlsServer&) = delete;

  // Routes by path (without the query); unknown paths answer 404.
  void route(std::string path, FixtureHandler handler);
  unsigned port() const;
  std::string origin() const { return "https://localhost:" + std::to_string(port()); }
  int requestsSeen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrix::egress::testing_support
