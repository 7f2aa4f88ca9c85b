// Unit tests of local-service pieces that need a controlled clock or settings the command line does not
// offer: the rate limiter's forgetting of idle keys, and challenge resends.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "auth_service.h"
#include "rate_limiter.h"

namespace devservice {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  RateLimiter::Clock::time_point now{std::chrono::hours(1000)};
  RateLimiter limiter{[this] { return now; }};
};

TEST(RateLimiter, CountsWithinTheWindowAndTellsWhenToRetry) {
  FakeClock c;
  EXPECT_EQ(c.limiter.hit("k", 2, 60s), 0);
  c.now += 10s;
  EXPECT_EQ(c.limiter.hit("k", 2, 60s), 0);
  c.now += 10s;
  EXPECT_EQ(c.limiter.hit("k", 2, 60s), 40);  // the first event leaves the window in 40 s
  c.now += 41s;
  EXPECT_EQ(c.limiter.hit("k", 2, 60s), 0);
  EXPECT_EQ(c.limiter.hit("other", 2, 60s), 0);
}

TEST(RateLimiter, RecordedFailuresBlockForTheirWindowAndResetClears) {
  FakeClock c;
  for (int i = 0; i < 5; ++i) c.limiter.record("fail", 15min);
  EXPECT_GT(c.limiter.blockedFor("fail", 5, 15min), 0);
  // Short-window traffic on other keys does not make the failures be forgotten early.
  c.now += 5min;
  for (int i = 0; i < 100; ++i) c.limiter.hit("captcha:" + std::to_string(i), 10, 1min);
  c.now += 5min;
  for (int i = 0; i < 100; ++i) c.limiter.hit("captcha:" + std::to_string(i), 10, 1min);
  EXPECT_GT(c.limiter.blockedFor("fail", 5, 15min), 0);
  c.now += 6min;
  EXPECT_EQ(c.limiter.blockedFor("fail", 5, 15min), 0);
  c.limiter.record("fail", 15min);
  c.limiter.reset("fail");
  EXPECT_EQ(c.limiter.blockedFor("fail", 1, 15min), 0);
}

TEST(RateLimiter, IdleKeysAreForgottenAsTrafficGoesOn) {
  FakeClock c;
  constexpr int kKeys = 150000;  // one per address or e-mail a client made up
  for (int i = 0; i < kKeys; ++i) ASSERT_EQ(c.limiter.hit("send-code:email:" + std::to_string(i), 1, 60s), 0);
  ASSERT_EQ(c.limiter.size(), static_cast<size_t>(kKeys));
  c.now += 61s;
  // Ordinary traffic retires the expired keys a few at a time: no call scans the table.
  for (int i = 0; i < kKeys / 16; ++i) c.limiter.hit("captcha:ip:127.0.0.1", 1000000, 60s);
  EXPECT_LE(c.limiter.size(), 2u);
  // Keys still inside their window are kept.
  c.limiter.hit("recent", 1, 60s);
  c.now += 30s;
  for (int i = 0; i < 100; ++i) c.limiter.hit("captcha:ip:127.0.0.1", 1000000, 60s);
  EXPECT_GT(c.limiter.hit("recent", 1, 60s), 0);
}

class Challenges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }

  Challenges()
      : dir_(std::filesystem::temp_directory_path() / ("devservice-unit-" + randomHex(6))),
        db_(dir_ / "db.sqlite3"),
        mailbox_(true),
        auth_(db_, captchas_, mailbox_, limiter_, settings()) {}
  ~Challenges() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static AuthSettings settings() {
    AuthSettings s;
    s.resendAfterSeconds = 0;  // resend at once
    return s;
  }

  void addUser(const std::string& email, const std::string& password) {
    UserRow user;
    user.email = email;
    user.username = "trader";
    user.passwordHash = hashPassword(password);
    user.publicUid = "U1";
    ASSERT_TRUE(db_.createUser(user));
  }

  ChallengeInfo startLogin(const std::string& email, const std::string& password) {
    const auto captcha = captchas_.create();
    return auth_.startLogin(email, password, captcha.id, *captchas_.peek(captcha.id), "127.0.0.1");
  }

  std::string errorCodeOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const ApiError& e) {
      return e.code;
    }
    return "OK";
  }

  std::filesystem::path dir_;
  Database db_;
  CaptchaStore captchas_;
  DevMailbox mailbox_;
  RateLimiter limiter_;
  AuthService auth_;
};

TEST_F(Challenges, AResendKeepsTheCountOfWrongCodes) {
  addUser("owner@example.com", "right password");
  const auto challenge = startLogin("owner@example.com", "right password");
  const std::string first = mailbox_.latest("owner@example.com").at(0).code;
  const std::string wrong = first == "000000" ? "111111" : "000000";
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(errorCodeOf([&] { auth_.verifyLogin(challenge.id, wrong, "127.0.0.1"); }), "CODE_INVALID");
  auth_.resend(challenge.id, "login");
  const std::string code = mailbox_.latest("owner@example.com").at(0).code;
  const std::string stillWrong = code == "222222" ? "333333" : "222222";
  EXPECT_EQ(errorCodeOf([&] { auth_.verifyLogin(challenge.id, stillWrong, "127.0.0.1"); }), "CODE_INVALID");
  // Five wrong codes in all: the newest code no longer opens the challenge.
  EXPECT_EQ(errorCodeOf([&] { auth_.verifyLogin(challenge.id, code, "127.0.0.1"); }), "CODE_ATTEMPTS_EXCEEDED");
}

TEST_F(Challenges, ARightCodeAfterAResendStillSignsIn) {
  addUser("owner@example.com", "right password");
  const auto challenge = startLogin("owner@example.com", "right password");
  const std::string first = mailbox_.latest("owner@example.com").at(0).code;
  const std::string wrong = first == "999999" ? "888888" : "999999";
  EXPECT_EQ(errorCodeOf([&] { auth_.verifyLogin(challenge.id, wrong, "127.0.0.1"); }), "CODE_INVALID");
  auth_.resend(challenge.id, "login");
  const std::string code = mailbox_.latest("owner@example.com").at(0).code;
  EXPECT_EQ(auth_.verifyLogin(challenge.id, code, "127.0.0.1").user.email, "owner@example.com");
}

}  // namespace
}  // namespace devservice
