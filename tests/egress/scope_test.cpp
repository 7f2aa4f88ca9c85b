// Which URLs the egress admits: a table of the destinations the page may reach and of the ways a URL
// can pretend to be one of them.
#include <gtest/gtest.h>

#include <string>

#include "egress/scope.h"

namespace ombrix::egress {
namespace {

struct Case {
  const char* url;
  bool admitted;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.url << (c.admitted ? " (admitted)" : " (refused)"); }

const ServiceOrigin& service() {
  static const ServiceOrigin origin = parseServiceOrigin("https://svc.example");
  return origin;
}

class HttpScope : public testing::TestWithParam<Case> {};

TEST_P(HttpScope, AdmitsOnlyServiceApiPaths) {
  EXPECT_EQ(admitHttpUrl(GetParam().url, service()).has_value(), GetParam().admitted);
}

INSTANTIATE_TEST_SUITE_P(Table, HttpScope, testing::Values(
    // The service's API.
    Case{"https://svc.example/api/symbols", true},
    Case{"https://svc.example/api/", true},
    Case{"https://svc.example/api/klines?symbol=BTCUSDT&interval=15m&limit=500", true},
    Case{"https://svc.example:443/api/symbols", true},
    Case{"https://SVC.EXAMPLE/api/symbols", true},
    Case{"HTTPS://svc.example/api/symbols", true},
    Case{"https://svc.example/api/panjie/requests/analyze/6f1c", true},
    Case{"https://svc.example/api/x/../symbols", true},  // normalised, still under /api/
    Case{"https://svc.example/api/symbols#fragment", true},
    Case{"https://svc.example/api/search?q=%E6%AF%94%E7%89%B9%E5%B8%81", true},
    // Other schemes.
    Case{"http://svc.example/api/symbols", false},
    Case{"file:///etc/passwd", false},
    Case{"file://svc.example/api/symbols", false},
    Case{"ftp://svc.example/api/symbols", false},
    Case{"wss://svc.example/api/v1/ws/ticks", false},
    Case{"//svc.example/api/symbols", false},
    Case{"/api/symbols", false},
    Case{"svc.example/api/symbols", false},
    // User info and look-alike hosts.
    Case{"https://user@svc.example/api/symbols", false},
    Case{"https://user:pass@svc.example/api/symbols", false},
    Case{"https://:pass@svc.example/api/symbols", false},
    Case{"https://svc.example@evil.test/api/symbols", false},
    Case{"https://svc.example\\@evil.test/api/symbols", false},
    Case{"https://evil.test\\@svc.example/api/symbols", false},
    Case{"https://svc.example.evil/api/symbols", false},
    Case{"https://svc.example.evil.test/api/symbols", false},
    Case{"https://evilsvc.example/api/symbols", false},
    Case{"https://api.svc.example/api/symbols", false},
    Case{"https://svc.example./api/symbols", false},
    Case{"https://svc%2eexample/api/symbols", true},  // libcurl decodes the host: it is the service
    Case{"https://svc.example%2eevil/api/symbols", false},
    Case{"https://svc.example%40evil.test/api/symbols", false},
    Case{"https://127.0.0.1/api/symbols", false},
    Case{"https://[::1]/api/symbols", false},
    // Other ports.
    Case{"https://svc.example:8443/api/symbols", false},
    Case{"https://svc.example:0/api/symbols", false},
    Case{"https://svc.example:00443/api/symbols", true},  // the same port, written with zeros
    Case{"https://svc.example:65979/api/symbols", false},
    // Paths outside /api/.
    Case{"https://svc.example/", false},
    Case{"https://svc.example/api", false},
    Case{"https://svc.example/apix/symbols", false},
    Case{"https://svc.example/API/symbols", false},
    Case{"https://svc.example/symbols", false},
    Case{"https://svc.example/api/../admin", false},
    Case{"https://svc.example/api/./../admin", false},
    Case{"https://svc.example/x/api/symbols", false},
    // Encoded dots and slashes, which the server might decode after our check.
    Case{"https://svc.example/api/%2e%2e/admin", false},
    Case{"https://svc.example/api/%2E%2E/admin", false},
    Case{"https://svc.example/api/..%2fadmin", false},
    Case{"https://svc.example/api/%2e./admin", false},
    Case{"https://svc.example/api/.%2E/admin", false},
    Case{"https://svc.example/api%2f..%2fadmin", false},
    Case{"https://svc.example/api/symbols%2F..%2F..%2Fadmin", false},
    Case{"https://svc.example/api/..%5cadmin", false},
    Case{"https://svc.example/api/%00", false},
    // Escaped escapes, overlong UTF-8 dots and dot segments with parameters, which a front end or a
    // server decoding twice would read as "..".
    Case{"https://svc.example/api/%252e%252e/admin", false},
    Case{"https://svc.example/api/%252E./admin", false},
    Case{"https://svc.example/api/..%252fadmin", false},
    Case{"https://svc.example/api/%255c..%255cadmin", false},
    Case{"https://svc.example/api/%2500", false},
    Case{"https://svc.example/api/%c0%ae%c0%ae/admin", false},
    Case{"https://svc.example/api/%C0%AE./admin", false},
    Case{"https://svc.example/api/%e0%80%ae%e0%80%ae/admin", false},
    Case{"https://svc.example/api/%c0%af../admin", false},
    Case{"https://svc.example/api/%f0%80%80%ae/admin", false},
    Case{"https://svc.example/api/%ff/admin", false},
    Case{"https://svc.example/api/%ed%a0%80", false},
    Case{"https://svc.example/api/%zz/admin", false},
    Case{"https://svc.example/api/symbols%", false},
    Case{"https://svc.example/api/..;/admin", false},
    Case{"https://svc.example/api/x/..;jsessionid=1/admin", false},
    Case{"https://svc.example/api/.;/symbols", false},
    Case{"https://svc.example/api/news/%E6%AF%94%E7%89%B9%E5%B8%81", true},  // well-formed UTF-8
    Case{"https://svc.example/api/symbols;v=1", true},
    Case{"https://svc.example/api/a%25b", true},  // an escaped percent that escapes nothing
    // Malformed text.
    Case{"https://svc.example/api/sym bols", false},
    Case{"https://svc.example/api/symbols\r\nHost: evil.test", false},
    Case{"https://svc.example\t/api/symbols", false},
    Case{" https://svc.example/api/symbols", false},
    Case{"https://svc.example/api\\..\\admin", false},
    Case{"", false},
    Case{"https://", false}));

class WebSocketScope : public testing::TestWithParam<Case> {};

TEST_P(WebSocketScope, AdmitsOnlyTheTickEndpoint) {
  EXPECT_EQ(admitWebSocketUrl(GetParam().url, service()).has_value(), GetParam().admitted);
}

INSTANTIATE_TEST_SUITE_P(Table, WebSocketScope, testing::Values(
    Case{"wss://svc.example/api/v1/ws/ticks", true},
    Case{"wss://svc.example:443/api/v1/ws/ticks", true},
    Case{"ws://svc.example/api/v1/ws/ticks", false},
    Case{"https://svc.example/api/v1/ws/ticks", false},
    Case{"wss://svc.example/api/v1/ws/ticks/", false},
    Case{"wss://svc.example/api/v1/ws/ticks?token=x", false},
    Case{"wss://svc.example/api/v1/ws/other", false},
    Case{"wss://svc.example/api/v1/ws/x/../ticks", true},  // normalised to the endpoint itself
    Case{"wss://svc.example/api/v1/ws/%74icks", false},
    Case{"wss://user@svc.example/api/v1/ws/ticks", false},
    Case{"wss://svc.example@evil.test/api/v1/ws/ticks", false},
    Case{"wss://svc.example.evil/api/v1/ws/ticks", false},
    Case{"wss://svc.example:8443/api/v1/ws/ticks", false}));

TEST(ServiceOriginTest, KeepsAConfiguredPort) {
  ServiceOrigin origin = parseServiceOrigin("https://localhost:8443");
  EXPECT_EQ(origin.host, "localhost");
  EXPECT_EQ(origin.port, 8443);
  EXPECT_EQ(origin.origin, "https://localhost:8443");
  EXPECT_TRUE(admitHttpUrl("https://localhost:8443/api/symbols", origin));
  EXPECT_FALSE(admitHttpUrl("https://localhost/api/symbols", origin));
  EXPECT_TRUE(admitWebSocketUrl("wss://localhost:8443/api/v1/ws/ticks", origin));
  EXPECT_FALSE(admitWebSocketUrl("wss://localhost/api/v1/ws/ticks", origin));
}

// One normalised form of the origin: the resolver, SNI and the certificate check get the bare host,
// the Host and Origin headers the URL form, and the default port is never written (the page writes
// the origin the same way, so the Origin it presents matches).
struct OriginCase {
  const char* configured;
  const char* host;
  const char* urlHost;
  long port;
  bool ipAddress;
  const char* authority;
  const char* origin;
  const char* httpUrl;  // a URL the page builds from the normalised origin
  const char* tickUrl;
};

void PrintTo(const OriginCase& c, std::ostream* out) { *out << c.configured; }

class ServiceOriginForms : public testing::TestWithParam<OriginCase> {};

TEST_P(ServiceOriginForms, NormalisesOnceAndAdmitsWhatThePageBuildsFromIt) {
  const OriginCase& c = GetParam();
  const ServiceOrigin service = parseServiceOrigin(c.configured);
  EXPECT_EQ(service.host, c.host);
  EXPECT_EQ(service.urlHost, c.urlHost);
  EXPECT_EQ(service.port, c.port);
  EXPECT_EQ(service.ipAddress, c.ipAddress);
  EXPECT_EQ(service.authority, c.authority);
  EXPECT_EQ(service.origin, c.origin);
  EXPECT_TRUE(admitHttpUrl(c.httpUrl, service));
  EXPECT_TRUE(admitWebSocketUrl(c.tickUrl, service));
}

INSTANTIATE_TEST_SUITE_P(Table, ServiceOriginForms, testing::Values(
    OriginCase{"https://svc.example", "svc.example", "svc.example", 443, false, "svc.example", "https://svc.example",
               "https://svc.example/api/symbols", "wss://svc.example/api/v1/ws/ticks"},
    OriginCase{"https://svc.example:443", "svc.example", "svc.example", 443, false, "svc.example",
               "https://svc.example", "https://svc.example/api/symbols", "wss://svc.example/api/v1/ws/ticks"},
    OriginCase{"HTTPS://SVC.Example:443/", "svc.example", "svc.example", 443, false, "svc.example",
               "https://svc.example", "https://svc.example/api/symbols", "wss://svc.example/api/v1/ws/ticks"},
    OriginCase{"https://localhost:8443/", "localhost", "localhost", 8443, false, "localhost:8443",
               "https://localhost:8443", "https://localhost:8443/api/symbols",
               "wss://localhost:8443/api/v1/ws/ticks"},
    OriginCase{"https://[::1]:8443", "::1", "[::1]", 8443, true, "[::1]:8443", "https://[::1]:8443",
               "https://[::1]:8443/api/symbols", "wss://[::1]:8443/api/v1/ws/ticks"},
    OriginCase{"https://[::1]:443", "::1", "[::1]", 443, true, "[::1]", "https://[::1]",
               "https://[::1]/api/symbols", "wss://[::1]/api/v1/ws/ticks"},
    OriginCase{"https://127.0.0.1:443", "127.0.0.1", "127.0.0.1", 443, true, "127.0.0.1", "https://127.0.0.1",
               "https://127.0.0.1/api/symbols", "wss://127.0.0.1/api/v1/ws/ticks"}));

TEST(ServiceOriginTest, RefusesWhatIsNotABareHttpsOrigin) {
  for (const char* origin : {"http://localhost:8080", "not a url", "wss://svc.example", "https://svc.example/api",
                             "https://user@svc.example", "https://svc.example?x=1", "https://svc.example#top",
                             "https://svc.example:0", "https://[fe80::1%25eth0]:8443", ""}) {
    EXPECT_THROW(parseServiceOrigin(origin), std::invalid_argument) << origin;
  }
}

TEST(ScopeTest, SendsTheNormalisedUrlWithoutFragment) {
  auto url = admitHttpUrl("https://svc.example/api/x/../symbols?a=1#top", service());
  ASSERT_TRUE(url);
  EXPECT_EQ(urlPart(url->get(), CURLUPART_URL), "https://svc.example/api/symbols?a=1");
}

}  // namespace
}  // namespace ombrix::egress
