// The host's fixed rules: content security policy, app origin, command line, self-check report.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "main/app_origin.h"
#include "main/content_policy.h"
#include "main/host_options.h"
#include "main/smoke_report.h"

namespace ombrix {
namespace {

TEST(ContentSecurityPolicy, ListsTheDirectivesInOrder) {
  EXPECT_EQ(contentSecurityPolicy("https://svc.example.com"),
            "default-src 'self'; connect-src 'self' ombrix-egress: https://svc.example.com wss://svc.example.com; "
            "img-src 'self' data: blob: https:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "script-src 'self'; object-src 'none'; frame-src 'none'");
}

TEST(ContentSecurityPolicy, KeepsThePortOfTheServiceHost) {
  const std::string policy = contentSecurityPolicy("https://localhost:8443/");
  EXPECT_NE(policy.find("connect-src 'self' ombrix-egress: https://localhost:8443 wss://localhost:8443;"), std::string::npos);
}

TEST(ContentSecurityPolicy, RefusesOriginsThatWouldInjectSources) {
  for (const char* origin : {"localhost:8443", "https://", "https://a.example; script-src *", "ftp://a.example",
                             "https://a.example/path", "https://u@a.example"}) {
    EXPECT_THROW(contentSecurityPolicy(origin), std::invalid_argument) << origin;
  }
}

TEST(AppOrigin, RecognisesOnlyTheAppSchemeAndHost) {
  for (const char* uri : {"ombrix://app/index.html", "ombrix://app/", "OMBRIX://APP/x", "ombrix://app?x", "ombrix://app"}) {
    EXPECT_TRUE(isAppUri(uri)) << uri;
  }
  for (const char* uri : {"ombrix://app.evil/", "ombrix://evil/", "ombrix://app@evil/", "ombrix:app/",
                          "https://app/", "about:blank", "data:text/html,x", "ombrix-x://app/", ""}) {
    EXPECT_FALSE(isAppUri(uri)) << uri;
  }
}

TEST(AppOrigin, AllowsNavigationOnlyToAppPagesAndEmptyFrames) {
  EXPECT_TRUE(isAllowedNavigation("ombrix://app/index.html#/market"));
  EXPECT_TRUE(isAllowedNavigation("about:blank"));
  EXPECT_TRUE(isAllowedNavigation("about:srcdoc"));
  for (const char* uri : {"https://localhost:8443/", "http://localhost/", "file:///etc/passwd", "data:text/html,x",
                          "blob:ombrix://app/123", "about:blank#x", "javascript:alert(1)"}) {
    EXPECT_FALSE(isAllowedNavigation(uri)) << uri;
  }
}

TEST(HostOptions, CloseConfirmStepNeedsTheSelfCheck) {
  EXPECT_FALSE(parseHostOptions({}, nullptr).nativeSmoke);
  const auto both = parseHostOptions({"--close-confirm-smoke", "--native-smoke"}, "/tmp/r.json");
  EXPECT_TRUE(both.nativeSmoke);
  EXPECT_TRUE(both.closeConfirmSmoke);
  EXPECT_EQ(both.smokeReportPath, "/tmp/r.json");
  const auto alone = parseHostOptions({"--close-confirm-smoke"}, "");
  EXPECT_FALSE(alone.closeConfirmSmoke);
  EXPECT_FALSE(alone.smokeReportPath.has_value());
  EXPECT_FALSE(parseHostOptions({"--native-smoke=1"}, nullptr).nativeSmoke);
}

TEST(SmokeReport, IsCompactJsonAndReplacesTheFile) {
  EXPECT_EQ(smokeReportJson(true, "window=1280x800; \"ok\""),
            R"({"detail":"window=1280x800; \"ok\"","success":true})");
  const std::string path = testing::TempDir() + "ombrix-smoke-report.json";
  ASSERT_TRUE(writeSmokeReport(path, true, "a much longer first report"));
  ASSERT_TRUE(writeSmokeReport(path, false, "目录检查失败"));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const auto report = nlohmann::json::parse(text.str());
  EXPECT_EQ(report["success"], false);
  EXPECT_EQ(report["detail"], "目录检查失败");
  std::remove(path.c_str());
  EXPECT_FALSE(writeSmokeReport("/nonexistent-dir/report.json", true, ""));
}

}  // namespace
}  // namespace ombrix
