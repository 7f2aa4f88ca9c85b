// The tick-socket egress against the real local service over TLS.
#include <gtest/gtest.h>

#include <memory>

#include "devservice_process.h"
#include "egress/ws_egress.h"
#include "egress_client.h"

namespace ombrix::egress {
namespace {

using json = nlohmann::json;
using testing_support::call;
using testing_support::DevserviceProcess;
using testing_support::EventLog;
using testing_support::Outcome;

class WebSocketEgressTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new DevserviceProcess(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    if (!service_->available()) GTEST_SKIP() << "build/ombrix-devservice is not built";
  }

  std::unique_ptr<WebSocketEgress> egress(bool trustDevelopmentCa = true) {
    std::string ca = trustDevelopmentCa ? service_->caFile().string() : "";
    return std::make_unique<WebSocketEgress>(EgressConfig{service_->origin(), ca, ""},
                                             std::make_shared<const TrustAnchors>(ca), events_.emitter());
  }

  std::string tickUrl() const { return "wss://localhost:" + std::to_string(service_->port()) + "/api/v1/ws/ticks"; }

  Outcome connect(WebSocketEgress& sockets, json headers) {
    return call([&](Answer answer) { sockets.connect({{"url", tickUrl()}, {"headers", headers}}, std::move(answer)); });
  }

  static DevserviceProcess* service_;
  EventLog events_;
};

DevserviceProcess* WebSocketEgressTest::service_ = nullptr;

bool hasMessage(const std::vector<json>& events, const json& id, const std::string& type) {
  for (const auto& event : events) {
    if (event["id"] == id && event["type"] == type) return true;
  }
  return false;
}

TEST_F(WebSocketEgressTest, ReceivesTicksAfterSubscribingAndClosesAsTheClient) {
  auto sockets = egress();
  Outcome opened = connect(*sockets, json::array({{"Origin", service_->origin()}}));
  ASSERT_TRUE(opened.ok) << opened.error;
  json id = opened.value["id"];

  Outcome sent = call([&](Answer answer) {
    sockets->send({{"id", id}, {"message", {{"type", "Text"}, {"data", R"({"symbols":["BTCUSDT"],"klines":[]})"}}}},
                  std::move(answer));
  });
  ASSERT_TRUE(sent.ok) << sent.error;
  ASSERT_TRUE(events_.waitFor([&](const auto& events) { return hasMessage(events, id, "Text"); }));
  for (const auto& event : events_.snapshot()) {
    if (event["type"] == "Text") {
      EXPECT_FALSE(json::parse(event["data"].get<std::string>(), nullptr, false).is_discarded());
    }
  }

  Outcome disconnected = call([&](Answer answer) { sockets->disconnect({{"id", id}}, std::move(answer)); });
  EXPECT_TRUE(disconnected.ok);
  ASSERT_TRUE(events_.waitFor([&](const auto& events) { return hasMessage(events, id, "Close"); }));
  for (const auto& event : events_.snapshot()) {
    if (event["type"] == "Close") {
      EXPECT_EQ(event["code"], 1000);
    }
  }
  Outcome late = call([&](Answer answer) {
    sockets->send({{"id", id}, {"message", {{"type", "Text"}, {"data", "{}"}}}}, std::move(answer));
  });
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.error, messages::kSocketClosed);
}

TEST_F(WebSocketEgressTest, PresentsTheServiceOriginWhenThePageAddsNone) {
  auto sockets = egress();
  Outcome opened = connect(*sockets, json::array());
  EXPECT_TRUE(opened.ok) << opened.error;  // the service checks Origin: the egress always sends its own
}

// The origin as configured may be written loosely or name an address: the egress connects with its
// normalised parts (bare host to the resolver and the certificate check, no SNI for an address) and
// accepts the Origin the page writes from the same setting.
TEST_F(WebSocketEgressTest, ConnectsWithTheNormalisedOriginAsTheConfigurationWritesIt) {
  const std::string port = std::to_string(service_->port());
  struct Form {
    std::string configured;
    std::string pageOrigin;
    std::string url;
  };
  for (const Form& form : {Form{"HTTPS://LOCALHOST:" + port + "/", "https://localhost:" + port,
                                "wss://localhost:" + port + "/api/v1/ws/ticks"},
                           Form{"https://127.0.0.1:" + port, "https://127.0.0.1:" + port,
                                "wss://127.0.0.1:" + port + "/api/v1/ws/ticks"}}) {
    const std::string ca = service_->caFile().string();
    WebSocketEgress sockets(EgressConfig{form.configured, ca, ""}, std::make_shared<const TrustAnchors>(ca),
                            events_.emitter());
    Outcome opened = call([&](Answer answer) {
      sockets.connect({{"url", form.url}, {"headers", json::array({{"Origin", form.pageOrigin}})}}, std::move(answer));
    });
    EXPECT_TRUE(opened.ok) << form.configured << ": " << opened.error;
  }
}

TEST_F(WebSocketEgressTest, ClosesWithTheCodeAndReasonThePageGives) {
  auto sockets = egress();
  Outcome opened = connect(*sockets, json::array());
  ASSERT_TRUE(opened.ok) << opened.error;
  json id = opened.value["id"];
  Outcome closed = call([&](Answer answer) {
    sockets->send({{"id", id}, {"message", {{"type", "Close"}, {"code", 4001}, {"reason", "bye"}}}}, std::move(answer));
  });
  EXPECT_TRUE(closed.ok) << closed.error;
  ASSERT_TRUE(events_.waitFor([&](const auto& events) { return hasMessage(events, id, "Close"); }));
}

TEST_F(WebSocketEgressTest, RefusesOtherDestinationsAndHeaders) {
  auto sockets = egress();
  const std::string port = std::to_string(service_->port());
  for (std::string url : {"wss://localhost:" + port + "/api/v1/ws/other", "ws://localhost:" + port + "/api/v1/ws/ticks",
                          "wss://127.0.0.1:" + port + "/api/v1/ws/ticks", "https://localhost:" + port + "/api/v1/ws/ticks",
                          "wss://localhost:" + port + "/api/v1/ws/ticks?x=1"}) {
    Outcome outcome = call([&](Answer answer) { sockets->connect({{"url", url}}, std::move(answer)); });
    EXPECT_EQ(outcome.error, messages::kOutOfScope) << url;
  }
  for (json headers : {json::array({{"Origin", "https://evil.test"}}), json::array({{"Cookie", "a=b"}}),
                       json::array({{"Authorization", "Bearer x"}})}) {
    EXPECT_EQ(connect(*sockets, headers).error, messages::kInvalidRequest) << headers.dump();
  }
}

TEST_F(WebSocketEgressTest, ReportsAFailedHandshakeAgainstAnUntrustedCertificate) {
  auto sockets = egress(/*trustDevelopmentCa=*/false);
  Outcome opened = connect(*sockets, json::array());
  EXPECT_FALSE(opened.ok);
  EXPECT_EQ(opened.error, messages::kSocketFailed);
}

TEST_F(WebSocketEgressTest, RefusesMalformedMessages) {
  auto sockets = egress();
  Outcome opened = connect(*sockets, json::array());
  ASSERT_TRUE(opened.ok) << opened.error;
  json id = opened.value["id"];
  for (json message : {json{{"type", "Text"}}, json{{"type", "Binary"}, {"data", "***"}}, json{{"type", "Close"}, {"code", 1005}},
                       json{{"type", "Ping"}, {"data", ""}}}) {
    Outcome outcome = call([&](Answer answer) { sockets->send({{"id", id}, {"message", message}}, std::move(answer)); });
    EXPECT_EQ(outcome.error, messages::kInvalidRequest) << message.dump();
  }
}

}  // namespace
}  // namespace ombrix::egress
