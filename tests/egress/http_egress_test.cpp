// The HTTP egress against real TLS servers: the local service itself, and a scripted HTTPS server
// (same development certificate) for streamed bodies, redirects and cookies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devservice_process.h"
#include "encoding/base64.h"
#include "egress/http_egress.h"
#include "egress_client.h"
#include "test_tls_server.h"

namespace ombrix::egress {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing_support::call;
using testing_support::DevserviceProcess;
using testing_support::FixtureRequest;
using testing_support::Outcome;
using testing_support::PendingAnswer;
using testing_support::ResponseWriter;
using testing_support::TemporaryDirectory;
using testing_support::TestTlsServer;

// Size of the streamed bodies: 10485760 bytes, sent as 160 chunks of 64 KiB.
constexpr std::size_t kTenMegabytes = 10 * 1024 * 1024;

// The bytes depend on both the position and its 4096-byte block, so a dropped, repeated or
// reordered chunk changes the content; every value stays below 251.
std::string patternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 4096) % 251);
  return bytes;
}

// Headers arrive as [name, value] pairs. Names are lowercased before they are compared, so name
// must be given in lowercase; the result is empty when the header is absent.
std::string headerValue(const json& head, std::string_view name) {
  for (const auto& pair : head["headers"]) {
    std::string key = pair[0];
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) return pair[1];
  }
  return {};
}

class HttpEgressTest : public ::testing::Test {
 protected:
  // One service and one scripted server serve every test in the suite. The server loads the
  // service's generated server certificate, so the development CA verifies both of them.
  static void SetUpTestSuite() {
    service_ = new DevserviceProcess();
    // server_ stays null here, and SetUp then skips every test, so no test reaches the null
    // server.
    if (!service_->available()) return;
    server_ = new TestTlsServer(service_->tlsDir() / "server.pem", service_->tlsDir() / "server.key");
  }
  static void TearDownTestSuite() {
    // Deleting null does nothing, which covers the case where the service never started.
    delete server_;
    delete service_;
    server_ = nullptr;
    service_ = nullptr;
  }

  void SetUp() override {
    if (!service_->available()) GTEST_SKIP() << "build/ombrix-devservice is not built";
  }

  // An empty CA path means no development trust. The jar lives in this fixture's temporary
  // directory, so cookies never carry over between tests.
  EgressConfig configFor(const std::string& origin, bool trustDevelopmentCa = true) {
    return EgressConfig{origin, trustDevelopmentCa ? service_->caFile().string() : "",
                        (jarDir_.path() / ".cookies").string()};
  }

  std::unique_ptr<HttpEgress> egressFor(const std::string& origin, bool trustDevelopmentCa = true) {
    // The trust anchors come from the same CA path as the config.
    auto trust = std::make_shared<const TrustAnchors>(trustDevelopmentCa ? service_->caFile().string() : "");
    return std::make_unique<HttpEgress>(configFor(origin, trustDevelopmentCa), trust);
  }

  // fetch + send: the response head, or the error.
  static Outcome request(HttpEgress& egress, const std::string& url, json extra = json::object()) {
    // Every field has a default, and extra overrides whole top-level keys: {"method":"POST"}
    // changes only the method and keeps GET's other defaults, including maxRedirections 0.
    json args = {{"method", "GET"}, {"url", url}, {"headers", json::array()}, {"body", nullptr}, {"maxRedirections", 0}};
    args.update(extra);
    // fetch registers the request and answers with a rid. send performs the request and answers
    // with the head, which carries the bodyId used for reads.
    Outcome fetched = call([&](Answer answer) { egress.fetch(args, std::move(answer)); });
    if (!fetched.ok) return fetched;
    return call([&](Answer answer) { egress.send({{"rid", fetched.value["rid"]}}, std::move(answer)); });
  }

  static Outcome read(HttpEgress& egress, const json& head, std::size_t max = 1024 * 1024) {
    // Each call answers with one chunk: base64 data and a done flag.
    return call([&](Answer answer) { egress.readBody({{"bodyId", head["bodyId"]}, {"max", max}}, std::move(answer)); });
  }

  // Loops until a chunk reports done. A failed read throws, so the test shows the error text
  // instead of looping.
  static std::string readAll(HttpEgress& egress, const json& head) {
    std::string body;
    while (true) {
      Outcome chunk = read(egress, head);
      if (!chunk.ok) throw std::runtime_error(chunk.error);
      body += *decodeBase64(chunk.value["data"].get<std::string>());
      if (chunk.value["done"]) return body;
    }
  }

  static DevserviceProcess* service_;
  static TestTlsServer* server_;
  TemporaryDirectory jarDir_;
};

DevserviceProcess* HttpEgressTest::service_ = nullptr;
TestTlsServer* HttpEgressTest::server_ = nullptr;

TEST_F(HttpEgressTest, ReadsJsonFromTheLocalService) {
  auto egress = egressFor(service_->origin());
  // The route belongs to the real service; the test only needs JSON with a non-empty items array.
  Outcome head = request(*egress, service_->origin() + "/api/symbols");
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(head.value["status"], 200);
  EXPECT_NE(headerValue(head.value, "content-type").find("application/json"), std::string::npos);
  EXPECT_EQ(head.value["url"], service_->origin() + "/api/symbols");
  json body = json::parse(readAll(*egress, head.value));
  ASSERT_TRUE(body["items"].is_array());
  EXPECT_FALSE(body["items"].empty());
}

TEST_F(HttpEgressTest, PassesServiceErrorsThroughWithTheirBody) {
  auto egress = egressFor(service_->origin());
  // An unknown symbol makes the service answer with an error status. The egress still answers the
  // head with success and passes the body through, and the body carries detail.
  Outcome head = request(*egress, service_->origin() + "/api/klines?symbol=NOPEUSDT&interval=1m&limit=5");
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_GE(head.value["status"].get<int>(), 400);
  EXPECT_TRUE(json::parse(readAll(*egress, head.value)).contains("detail"));
}

TEST_F(HttpEgressTest, FailsVerificationWithoutTheDevelopmentCa) {
  // With no CA path the service's certificate cannot be verified, and the error is the fixed TLS
  // message.
  auto egress = egressFor(service_->origin(), /*trustDevelopmentCa=*/false);
  Outcome head = request(*egress, service_->origin() + "/api/symbols");
  EXPECT_FALSE(head.ok);
  EXPECT_EQ(head.error, messages::kTls);
}

TEST_F(HttpEgressTest, RefusesUrlsOutsideTheScopeWithoutAnyTraffic) {
  auto egress = egressFor(server_->origin());
  int before = server_->requestsSeen();
  // Each URL leaves the origin's /api scope in one way: a path outside /api, an encoded dot
  // segment, a numeric host, userinfo, plain http, or another scheme.
  for (const std::string& url : std::vector<std::string>{server_->origin() + "/symbols", server_->origin() + "/api/%2e%2e/admin",
                          "https://127.0.0.1:" + std::to_string(server_->port()) + "/api/x",
                          "https://user@localhost:" + std::to_string(server_->port()) + "/api/x",
                          "http://localhost:" + std::to_string(server_->port()) + "/api/x", "file:///etc/passwd"}) {
    Outcome head = request(*egress, url);
    EXPECT_FALSE(head.ok) << url;
    EXPECT_EQ(head.error, messages::kOutOfScope) << url;
  }
  // An unchanged request count shows that every refusal happened before any connection.
  EXPECT_EQ(server_->requestsSeen(), before);
}

TEST_F(HttpEgressTest, StreamsATenMegabyteBody) {
  const std::string expected = patternBytes(kTenMegabytes);
  server_->route("/api/big", [&](const FixtureRequest&, ResponseWriter& writer) {
    writer.startChunked(200, {{"Content-Type", "application/octet-stream"}});
    for (std::size_t at = 0; at < expected.size(); at += 64 * 1024) {
      // chunk returns false once the client has gone, and the handler then stops without
      // finishing.
      if (!writer.chunk(std::string_view(expected).substr(at, 64 * 1024))) return;
    }
    writer.finishChunked();
  });
  auto egress = egressFor(server_->origin());
  Outcome head = request(*egress, server_->origin() + "/api/big");
  ASSERT_TRUE(head.ok) << head.error;
  std::string body = readAll(*egress, head.value);
  EXPECT_EQ(body.size(), expected.size());
  // A plain comparison keeps gtest from printing 10 MB of data on failure.
  EXPECT_TRUE(body == expected);
}

TEST_F(HttpEgressTest, HandsNdjsonLinesOverOneByOne) {
  // The server sends the next line only after the test has received the previous one.
  auto gates = std::make_shared<std::vector<std::promise<void>>>(3);
  server_->route("/api/ndjson", [gates](const FixtureRequest&, ResponseWriter& writer) {
    writer.startChunked(200, {{"Content-Type", "application/x-ndjson"}});
    for (int i = 0; i < 3; ++i) {
      if (!writer.chunk("{\"type\":\"progress\",\"step\":" + std::to_string(i) + "}\n")) return;
      // Each gate waits at most 20 s, so a failing test cannot hold the server thread forever.
      if ((*gates)[i].get_future().wait_for(20s) != std::future_status::ready) return;
    }
    writer.chunk("{\"type\":\"result\"}\n");
    writer.finishChunked();
  });
  auto egress = egressFor(server_->origin());
  // A POST whose body is the base64 of {}.
  Outcome head = request(*egress, server_->origin() + "/api/ndjson", {{"method", "POST"}, {"body", encodeBase64("{}")}});
  ASSERT_TRUE(head.ok) << head.error;
  for (int i = 0; i < 3; ++i) {
    // Each read must return exactly one line. The next line is sent only after the gate below
    // opens, so a read that waited for more bytes would stall until the gate's timeout.
    Outcome chunk = read(*egress, head.value);
    ASSERT_TRUE(chunk.ok) << chunk.error;
    EXPECT_EQ(*decodeBase64(chunk.value["data"].get<std::string>()),
              "{\"type\":\"progress\",\"step\":" + std::to_string(i) + "}\n");
    EXPECT_FALSE(chunk.value["done"]);
    (*gates)[i].set_value();
  }
  // Once the third gate opens, only the result line and the end of the stream remain.
  EXPECT_EQ(readAll(*egress, head.value), "{\"type\":\"result\"}\n");
}

TEST_F(HttpEgressTest, HandsA302OverWithoutFollowingIt) {
  std::atomic<int> targetHits{0};
  server_->route("/api/old", [&](const FixtureRequest&, ResponseWriter& writer) {
    // The Location header points at a route that counts its hits.
    writer.whole(302, "Found", {{"Location", server_->origin() + "/api/new"}}, "");
  });
  server_->route("/api/new", [&](const FixtureRequest&, ResponseWriter& writer) {
    targetHits++;
    writer.whole(200, "OK", {}, "followed");
  });
  auto egress = egressFor(server_->origin());
  Outcome head = request(*egress, server_->origin() + "/api/old");
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(head.value["status"], 302);
  EXPECT_EQ(head.value["statusText"], "Found");
  EXPECT_EQ(headerValue(head.value, "location"), server_->origin() + "/api/new");
  EXPECT_EQ(readAll(*egress, head.value), "");
  // With maxRedirections 0 from the request defaults, the redirect target is never contacted.
  EXPECT_EQ(targetHits.load(), 0);
}

TEST_F(HttpEgressTest, KeepsCookiesAcrossRequestsAndRestarts) {
  server_->route("/api/cookie/set", [](const FixtureRequest&, ResponseWriter& writer) {
    // The cookie is Secure with Path=/api, so it applies to the HTTPS echo route below.
    writer.whole(200, "OK", {{"Set-Cookie", "sid=s3cret; Path=/api; Secure; HttpOnly; Max-Age=3600"}}, "{}");
  });
  server_->route("/api/cookie/echo", [](const FixtureRequest& request, ResponseWriter& writer) {
    auto cookie = request.headers.find("cookie");
    // Echoes the raw Cookie header, or nothing when there is none; header names are looked up in
    // lowercase.
    writer.whole(200, "OK", {}, cookie == request.headers.end() ? "" : cookie->second);
  });
  const std::string echo = server_->origin() + "/api/cookie/echo";
  {
    auto egress = egressFor(server_->origin());
    Outcome set = request(*egress, server_->origin() + "/api/cookie/set");
    ASSERT_TRUE(set.ok) << set.error;
    EXPECT_EQ(headerValue(set.value, "set-cookie"), "") << "the page never sees Set-Cookie";
    readAll(*egress, set.value);
    Outcome sent = request(*egress, echo);
    ASSERT_TRUE(sent.ok) << sent.error;
    EXPECT_EQ(readAll(*egress, sent.value), "sid=s3cret");
    // A Cookie header from the page does not replace the jar's.
    Outcome forged = request(*egress, echo, {{"headers", json::array({{"Cookie", "sid=forged"}})}});
    ASSERT_TRUE(forged.ok) << forged.error;
    EXPECT_EQ(readAll(*egress, forged.value), "sid=s3cret");
  }
  const auto jar = jarDir_.path() / ".cookies";
  struct stat info {};
  ASSERT_EQ(::stat(jar.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // Only .cookies may remain in the jar directory.
  for (const auto& entry : std::filesystem::directory_iterator(jarDir_.path())) {
    EXPECT_EQ(entry.path().filename(), ".cookies") << "no temporary file is left behind";
  }

  // A new HttpEgress with the same jar path has to send the stored cookie.
  auto restarted = egressFor(server_->origin());
  Outcome after = request(*restarted, echo);
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(readAll(*restarted, after.value), "sid=s3cret");
}

TEST_F(HttpEgressTest, CancelsInTheMiddleOfABody) {
  auto clientGone = std::make_shared<std::promise<void>>();
  // Writes until chunk fails, which happens once the client drops the connection, and then signals
  // clientGone.
  server_->route("/api/endless", [clientGone](const FixtureRequest&, ResponseWriter& writer) {
    writer.startChunked(200, {{"Content-Type", "text/plain"}});
    const std::string piece(16 * 1024, 'x');
    while (writer.chunk(piece)) std::this_thread::sleep_for(5ms);
    clientGone->set_value();
  });
  auto egress = egressFor(server_->origin());
  Outcome head = request(*egress, server_->origin() + "/api/endless");
  ASSERT_TRUE(head.ok) << head.error;
  Outcome first = read(*egress, head.value);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_FALSE(first.value["done"]);

  // cancel takes the bodyId here; the next test passes the same id under rid.
  Outcome cancelled = call([&](Answer answer) { egress->cancel({{"bodyId", head.value["bodyId"]}}, std::move(answer)); });
  EXPECT_TRUE(cancelled.ok);
  // After cancel the body id is forgotten, so a read gets the unknown-request error.
  Outcome afterCancel = read(*egress, head.value);
  EXPECT_FALSE(afterCancel.ok);
  EXPECT_EQ(afterCancel.error, messages::kUnknownRequest);
  EXPECT_EQ(clientGone->get_future().wait_for(20s), std::future_status::ready) << "the connection was dropped";
}

TEST_F(HttpEgressTest, FailsAPendingReadWhenCancelled) {
  auto release = std::make_shared<std::promise<void>>();
  // Sends one chunk and then holds the connection open without data until it is released, so a
  // second read has nothing to return.
  server_->route("/api/stalled", [release](const FixtureRequest&, ResponseWriter& writer) {
    writer.startChunked(200, {});
    writer.chunk("first");
    release->get_future().wait_for(20s);
  });
  auto egress = egressFor(server_->origin());
  Outcome head = request(*egress, server_->origin() + "/api/stalled");
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(*decodeBase64(read(*egress, head.value).value["data"].get<std::string>()), "first");
  PendingAnswer pending;
  // The read is started without waiting for it, so the test can check that it stays pending and is
  // then failed by cancel.
  egress->readBody({{"bodyId", head.value["bodyId"]}}, pending.answer());
  EXPECT_FALSE(pending.ready(100ms)) << "the read waits for bytes";
  // The id is passed as rid this time, and the answer to cancel is not awaited.
  egress->cancel({{"rid", head.value["bodyId"]}}, PendingAnswer().answer());
  Outcome outcome = pending.get();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, messages::kCancelled);
  // Frees the handler thread so the server can finish the connection.
  release->set_value();
}

TEST_F(HttpEgressTest, RunsManyRequestsAtOnce) {
  // Every request waits at the server until all of them have arrived: only concurrent requests pass.
  constexpr int kRequests = 12;
  // The shared state lives in shared pointers, so the route does not depend on this test's stack.
  // Each handler counts itself in and waits up to 20 s for all 12; it answers together only if
  // every request arrived while it waited.
  auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto arrived = std::make_shared<int>(0);
  server_->route("/api/barrier", [state, arrived](const FixtureRequest&, ResponseWriter& writer) {
    std::unique_lock lock(state->first);
    ++*arrived;
    state->second.notify_all();
    bool all = state->second.wait_for(lock, 20s, [&] { return *arrived >= kRequests; });
    lock.unlock();
    writer.whole(200, "OK", {}, all ? "together" : "alone");
  });
  auto egress = egressFor(server_->origin());
  std::vector<PendingAnswer> heads(kRequests);
  // fetch is awaited but send is not, so all 12 sends are in flight before any head is read.
  for (auto& pending : heads) {
    Outcome fetched = call([&](Answer answer) {
      egress->fetch({{"method", "GET"}, {"url", server_->origin() + "/api/barrier"}}, std::move(answer));
    });
    ASSERT_TRUE(fetched.ok) << fetched.error;
    egress->send({{"rid", fetched.value["rid"]}}, pending.answer());
  }
  for (auto& pending : heads) {
    Outcome head = pending.get();
    ASSERT_TRUE(head.ok) << head.error;
    EXPECT_EQ(readAll(*egress, head.value), "together");
  }
}

TEST_F(HttpEgressTest, SendsMethodHeadersAndBody) {
  server_->route("/api/echo", [](const FixtureRequest& request, ResponseWriter& writer) {
    // Reports what the server received: method, body, request target and two headers.
    json echo = {{"method", request.method}, {"body", request.body}, {"target", request.target},
                 {"x-test", request.headers.count("x-test") ? request.headers.at("x-test") : ""},
                 {"host", request.headers.count("host") ? request.headers.at("host") : ""}};
    writer.whole(201, "Created", {{"Content-Type", "application/json"}}, echo.dump());
  });
  auto egress = egressFor(server_->origin());
  // The Host header supplied by the caller should not reach the server.
  Outcome head = request(*egress, server_->origin() + "/api/echo?x=1",
                         {{"method", "PATCH"},
                          {"headers", json::array({{"X-Test", "yes"}, {"Host", "evil.test"}})},
                          {"body", encodeBase64("{\"a\":1}")}});
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(head.value["status"], 201);
  json echo = json::parse(readAll(*egress, head.value));
  EXPECT_EQ(echo["method"], "PATCH");
  EXPECT_EQ(echo["body"], "{\"a\":1}");
  EXPECT_EQ(echo["target"], "/api/echo?x=1");
  EXPECT_EQ(echo["x-test"], "yes");
  // The server sees the origin's host and port, not the Host header the caller supplied.
  EXPECT_EQ(echo["host"], "localhost:" + std::to_string(server_->port()));
}

TEST_F(HttpEgressTest, FailsARequestTheServiceStopsFeeding) {
  // Stalls after the head and one line, or before answering at all, until the test releases it; a
  // third route keeps sending a byte at a time, slower than a burst but never idle for long.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  server_->route("/api/stall-body", [released](const FixtureRequest&, ResponseWriter& writer) {
    writer.startChunked(200, {{"Content-Type", "application/x-ndjson"}});
    writer.chunk("{\"type\":\"progress\"}\n");
    released.wait_for(20s);
  });
  server_->route("/api/stall-head", [released](const FixtureRequest&, ResponseWriter&) { released.wait_for(20s); });
  server_->route("/api/trickle", [](const FixtureRequest&, ResponseWriter& writer) {
    writer.startChunked(200, {{"Content-Type", "text/plain"}});
    for (int i = 0; i < 6; ++i) {
      std::this_thread::sleep_for(400ms);
      if (!writer.chunk("x")) return;
    }
    writer.finishChunked();
  });
  EgressConfig config = configFor(server_->origin());
  // A gap of 1.5 s without bytes counts as a stall. The trickle route sends a byte every 400 ms,
  // always under that gap, for 2.4 s in all, which is longer than the limit, so the limit applies
  // to idle time and not to the whole transfer.
  config.httpIdleTimeout = 1500ms;
  HttpEgress egress(config, std::make_shared<const TrustAnchors>(service_->caFile().string()));

  Outcome head = request(egress, server_->origin() + "/api/stall-body");
  ASSERT_TRUE(head.ok) << head.error;
  Outcome first = read(egress, head.value);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(*decodeBase64(first.value["data"].get<std::string>()), "{\"type\":\"progress\"}\n");
  // The second read gets no bytes for 1.5 s and fails with the network message.
  Outcome stalled = read(egress, head.value);
  EXPECT_FALSE(stalled.ok);
  EXPECT_EQ(stalled.error, messages::kNetwork);

  // When no head arrives within the idle limit, send itself fails.
  Outcome noHead = request(egress, server_->origin() + "/api/stall-head");
  EXPECT_FALSE(noHead.ok);
  EXPECT_EQ(noHead.error, messages::kNetwork);

  Outcome trickle = request(egress, server_->origin() + "/api/trickle");
  ASSERT_TRUE(trickle.ok) << trickle.error;
  EXPECT_EQ(readAll(egress, trickle.value), "xxxxxx");
  // Releases both stalled handlers.
  release->set_value();
}

TEST_F(HttpEgressTest, RefusesMalformedRequests) {
  auto egress = egressFor(server_->origin());
  const std::string url = server_->origin() + "/api/echo";
  // Each case breaks one rule: a forbidden method, CR LF in a header value, a space in a header
  // name, a body that is not base64, or a body on a GET.
  for (json extra : {json{{"method", "CONNECT"}}, json{{"method", "TRACE"}},
                     json{{"headers", json::array({{"X-Bad", "a\r\nInjected: 1"}})}},
                     json{{"headers", json::array({{"Bad Name", "v"}})}},
                     json{{"method", "POST"}, {"body", "not base64!"}},
                     json{{"method", "GET"}, {"body", encodeBase64("x")}}}) {
    Outcome head = request(*egress, url, extra);
    EXPECT_FALSE(head.ok) << extra.dump();
    EXPECT_EQ(head.error, messages::kInvalidRequest) << extra.dump();
  }
}

// The body scheme's side of the egress: bodies handed to a channel instead of bridge reads.
std::string keyOf(const json& head) {
  // Takes everything after "?key=" in bodyUrl; the result is empty when bodyUrl or the marker is
  // missing.
  std::string url = head.value("bodyUrl", "");
  auto at = url.find("?key=");
  return at == std::string::npos ? "" : url.substr(at + 5);
}

// Reads in 256 KiB pieces until read reports 0 bytes, which returns the body, or fails, which
// returns nullopt with error set; the callback passed always returns false.
std::optional<std::string> drain(BodyChannel& channel, std::string& error) {
  std::string body;
  std::vector<char> buffer(256 * 1024);
  while (true) {
    auto n = channel.read(buffer.data(), buffer.size(), [] { return false; }, error);
    if (!n) return std::nullopt;
    if (*n == 0) return body;
    body.append(buffer.data(), *n);
  }
}

TEST_F(HttpEgressTest, HandsABodyToAChannelOnceWithItsKey) {
  enableBodyChannels();
  const std::string expected = patternBytes(kTenMegabytes);
  server_->route("/api/big-channel", [&](const FixtureRequest&, ResponseWriter& writer) {
    writer.startChunked(200, {});
    for (std::size_t at = 0; at < expected.size(); at += 64 * 1024) {
      if (!writer.chunk(std::string_view(expected).substr(at, 64 * 1024))) return;
    }
    writer.finishChunked();
  });
  auto egress = egressFor(server_->origin());
  Outcome head = request(*egress, server_->origin() + "/api/big-channel");
  ASSERT_TRUE(head.ok) << head.error;
  const uint64_t id = head.value["bodyId"];
  // bodyUrl carries the bodyId and a 32-character key.
  ASSERT_EQ(head.value["bodyUrl"], "ombrix-egress://body/" + std::to_string(id) + "?key=" + keyOf(head.value));
  ASSERT_EQ(keyOf(head.value).size(), 32u);

  std::string error;
  // This key has the right length but is not the body's key, so the channel opens but its first
  // read fails.
  auto wrongKey = egress->openBodyChannel(id, std::string(32, '0'));
  EXPECT_FALSE(drain(*wrongKey, error));
  EXPECT_EQ(error, messages::kUnknownRequest);

  // The correct key drains all 10 MB through the channel instead of bridge reads.
  auto channel = egress->openBodyChannel(id, keyOf(head.value));
  auto body = drain(*channel, error);
  ASSERT_TRUE(body) << error;
  EXPECT_TRUE(*body == expected);

  // Once drained, the body is gone: neither a second channel nor a bridge read finds it.
  auto again = egress->openBodyChannel(id, keyOf(head.value));
  EXPECT_FALSE(drain(*again, error)) << "a body is handed out once";
  EXPECT_EQ(read(*egress, head.value).error, messages::kUnknownRequest);
}

TEST_F(HttpEgressTest, ABodyReadOverTheBridgeCannotBeOpenedAsAChannel) {
  enableBodyChannels();
  server_->route("/api/small", [](const FixtureRequest&, ResponseWriter& writer) { writer.whole(200, "OK", {}, "small"); });
  auto egress = egressFor(server_->origin());
  Outcome head = request(*egress, server_->origin() + "/api/small");
  ASSERT_TRUE(head.ok) << head.error;
  // The key is saved before the bridge reads consume the body, and after those reads it no longer
  // opens a channel.
  std::string key = keyOf(head.value);
  EXPECT_EQ(readAll(*egress, head.value), "small");
  std::string error;
  EXPECT_FALSE(drain(*egress->openBodyChannel(head.value["bodyId"], key), error));
}

TEST_F(HttpEgressTest, ClosingAChannelEarlyStopsTheTransfer) {
  enableBodyChannels();
  auto clientGone = std::make_shared<std::promise<void>>();
  server_->route("/api/endless-channel", [clientGone](const FixtureRequest&, ResponseWriter& writer) {
    writer.startChunked(200, {});
    const std::string piece(16 * 1024, 'x');
    while (writer.chunk(piece)) std::this_thread::sleep_for(5ms);
    clientGone->set_value();
  });
  auto egress = egressFor(server_->origin());
  Outcome head = request(*egress, server_->origin() + "/api/endless-channel");
  ASSERT_TRUE(head.ok) << head.error;
  auto channel = egress->openBodyChannel(head.value["bodyId"], keyOf(head.value));
  char buffer[1024];
  std::string error;
  // One successful read shows that the transfer started before close.
  ASSERT_TRUE(channel->read(buffer, sizeof buffer, [] { return false; }, error));
  channel->close();
  // close has to drop the connection, which ends the handler's write loop.
  EXPECT_EQ(clientGone->get_future().wait_for(20s), std::future_status::ready);
}

TEST_F(HttpEgressTest, AnswersUnknownIdsWithAnError) {
  auto egress = egressFor(server_->origin());
  // 424242 is an id that was never issued. A string rid counts as invalid input rather than an
  // unknown id.
  Outcome send = call([&](Answer answer) { egress->send({{"rid", 424242}}, std::move(answer)); });
  EXPECT_EQ(send.error, messages::kUnknownRequest);
  Outcome read = call([&](Answer answer) { egress->readBody({{"bodyId", 424242}}, std::move(answer)); });
  EXPECT_EQ(read.error, messages::kUnknownRequest);
  Outcome bad = call([&](Answer answer) { egress->send({{"rid", "x"}}, std::move(answer)); });
  EXPECT_EQ(bad.error, messages::kInvalidRequest);
}

}  // namespace
}  // namespace ombrix::egress
