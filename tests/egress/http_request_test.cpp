// Which request headers of the page reach the service: those a browser would not let a page set, and
// those a front end would reroute the request by, are dropped; the others pass unchanged.
#include <gtest/gtest.h>

#include <variant>

#include "egress/http_request.h"

namespace ombrix::egress {
namespace {

std::vector<std::string> sentHeaderNames(const std::vector<std::string>& names) {
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& name : names) headers.push_back({name, "value"});
  const auto parsed = parseHttpRequest({{"url", "https://svc.example/api/x"}, {"headers", headers}},
                                       parseServiceOrigin("https://svc.example"));
  const auto* request = std::get_if<HttpRequest>(&parsed);
  if (request == nullptr) return {"<refused>"};
  std::vector<std::string> sent;
  for (const auto& [name, value] : request->headers) sent.push_back(name);
  return sent;
}

TEST(HttpRequestHeaders, DropsRerouteAndForbiddenHeaders) {
  for (const char* name : {"X-Original-URL", "x-original-url", "X-Rewrite-URL", "X-Forwarded-For", "X-Forwarded-Host",
                           "X-Forwarded-Proto", "x-forwarded-prefix", "Forwarded", "FORWARDED", "Host", "Cookie",
                           "Origin", "Proxy-Authorization", "Sec-Fetch-Site", "Transfer-Encoding"}) {
    EXPECT_EQ(sentHeaderNames({name}), std::vector<std::string>{}) << name;
  }
}

TEST(HttpRequestHeaders, PassesTheHeadersTheServiceClientUses) {
  const std::vector<std::string> names = {"Authorization", "Content-Type", "Accept", "X-OMBRIX-Session",
                                          "X-Request-Id", "X-Forwarded", "Forwarded-By"};
  EXPECT_EQ(sentHeaderNames(names), names);
}

}  // namespace
}  // namespace ombrix::egress
