// Unit tests of local-service pieces that need a controlled clock or settings the command line does not
// offer: the rate limiter's forgetting of idle keys, challenge resends, and the SQLite layer under the stores.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "analysis/history_store.h"
#include "auth_service.h"
#include "rate_limiter.h"
#include "smartmoney/follow_store.h"
#include "sqlite_statement.h"

namespace devservice {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  // Time starts 1000 hours past the clock's zero and moves only when a test adds to now.
  RateLimiter::Clock::time_point now{std::chrono::hours(1000)};
  // The limiter's clock captures this, so a FakeClock must stay where it was built, because a copy
  // would read the old object's time.
  RateLimiter limiter{[this] { return now; }};
};

TEST(RateLimiter, CountsWithinTheWindowAndTellsWhenToRetry) {
  FakeClock c;
  EXPECT_EQ(c.limiter.hit("k", 2, 60s), 0);
  c.now += 10s;
  EXPECT_EQ(c.limiter.hit("k", 2, 60s), 0);
  c.now += 10s;
  // With a limit of 2 per 60 s, the events at 0 and 10 s fill the window; the one at 0 leaves at
  // 60 s, which is 40 s after this call at 20 s.
  EXPECT_EQ(c.limiter.hit("k", 2, 60s), 40);  // the first event leaves the window in 40 s
  c.now += 41s;
  // At 61 s only the event at 10 s is still inside the window, so this check holds only if the
  // refused hit at 20 s was not counted.
  EXPECT_EQ(c.limiter.hit("k", 2, 60s), 0);
  // Each key has a count of its own.
  EXPECT_EQ(c.limiter.hit("other", 2, 60s), 0);
}

TEST(RateLimiter, RecordedFailuresBlockForTheirWindowAndResetClears) {
  FakeClock c;
  // Five failures at the same instant reach the limit of five passed to blockedFor.
  for (int i = 0; i < 5; ++i) c.limiter.record("fail", 15min);
  EXPECT_GT(c.limiter.blockedFor("fail", 5, 15min), 0);
  // Short-window traffic on other keys does not make the failures be forgotten early.
  c.now += 5min;
  for (int i = 0; i < 100; ++i) c.limiter.hit("captcha:" + std::to_string(i), 10, 1min);
  c.now += 5min;
  for (int i = 0; i < 100; ++i) c.limiter.hit("captcha:" + std::to_string(i), 10, 1min);
  EXPECT_GT(c.limiter.blockedFor("fail", 5, 15min), 0);
  c.now += 6min;
  // At 16 minutes the failures recorded at 0 are past their 15-minute window.
  EXPECT_EQ(c.limiter.blockedFor("fail", 5, 15min), 0);
  c.limiter.record("fail", 15min);
  // reset drops the key at once, so even a limit of one no longer blocks.
  c.limiter.reset("fail");
  EXPECT_EQ(c.limiter.blockedFor("fail", 1, 15min), 0);
}

TEST(RateLimiter, IdleKeysAreForgottenAsTrafficGoesOn) {
  FakeClock c;
  constexpr int kKeys = 150000;  // one per address or e-mail a client made up
  // Each made-up key is hit once and stays in the table until it is retired.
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
  // The key hit 30 s ago is still inside its 60 s window with a limit of one, so this hit is
  // refused.
  EXPECT_GT(c.limiter.hit("recent", 1, 60s), 0);
}

class Challenges : public ::testing::Test {
 protected:
  // libsodium is set up once, before any test of the suite.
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
    // The captcha is solved by peeking at its expected answer.
    return auth_.startLogin(email, password, captcha.id, *captchas_.peek(captcha.id), "127.0.0.1");
  }

  std::string errorCodeOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const ApiError& e) {
      return e.code;
    }
    // A call that does not throw reports OK; only ApiError is caught, so any other exception fails
    // the test.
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
  // The wrong code is chosen to differ from the code that was sent, whatever that code is.
  const std::string wrong = first == "000000" ? "111111" : "000000";
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(errorCodeOf([&] { auth_.verifyLogin(challenge.id, wrong, "127.0.0.1"); }), "CODE_INVALID");
  // The resend issues a new code, which is read back from the mailbox below.
  auth_.resend(challenge.id, "login");
  const std::string code = mailbox_.latest("owner@example.com").at(0).code;
  const std::string stillWrong = code == "222222" ? "333333" : "222222";
  // This wrong code counts against the same challenge as the first four, because the resend kept
  // the count.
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
  // One wrong code before the resend does not stop the new code from signing in.
  EXPECT_EQ(auth_.verifyLogin(challenge.id, code, "127.0.0.1").user.email, "owner@example.com");
}

class SqliteLayer : public ::testing::Test {
 protected:
  SqliteLayer() : dir_(std::filesystem::temp_directory_path() / ("devservice-sqlite-" + randomHex(6))) {}
  ~SqliteLayer() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static std::string messageOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::runtime_error& e) {
      // Only std::runtime_error is caught, and its text is returned for the substring checks.
      return e.what();
    }
    return "no error";
  }

  std::filesystem::path dir_;
};

TEST_F(SqliteLayer, ValuesRoundTripThroughBoundParametersAndAStatementRunsAgainAfterReset) {
  SqliteHandle db(dir_ / "t.sqlite3");
  db.exec("CREATE TABLE t (s TEXT, i INTEGER, r REAL)");
  SqliteStatement insert(db.raw(), "INSERT INTO t VALUES (?, ?, ?)");
  // Appending the char keeps the embedded NUL, so reading the value back whole shows that binding
  // uses the full length.
  const std::string hostile = std::string("a'); DROP TABLE t; --") + '\0' + "b";  // quote, SQL, a NUL
  insert.bind(1, hostile).bind(2, INT64_MIN).bind(3, -0.125);
  // An INSERT returns no row, so step returns false.
  EXPECT_FALSE(insert.step());
  insert.reset();
  // If reset kept the old bindings, this row would reuse -0.125; the NULL checked below shows that
  // they are cleared.
  insert.bind(1, std::string("second")).bind(2, INT64_MAX);  // parameter 3 left unbound after reset: NULL
  EXPECT_FALSE(insert.step());

  SqliteStatement rows(db.raw(), std::string("SELECT s, i, r FROM t ORDER BY rowid"));
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.text(0), hostile);
  // The 64-bit extremes check that integers pass through without narrowing.
  EXPECT_EQ(rows.integer(1), INT64_MIN);
  EXPECT_EQ(rows.real(2), -0.125);
  EXPECT_FALSE(rows.isNull(2));
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.text(0), "second");
  EXPECT_EQ(rows.integer(1), INT64_MAX);
  EXPECT_TRUE(rows.isNull(2));
  EXPECT_FALSE(rows.step());
}

TEST_F(SqliteLayer, FailuresThrowWithSqlitesOwnMessage) {
  SqliteHandle db(dir_ / "t.sqlite3");
  db.exec("CREATE TABLE t (k TEXT PRIMARY KEY)");
  // The temporary statement runs at once and creates the row that the later duplicate insert
  // collides with.
  SqliteStatement(db.raw(), "INSERT INTO t VALUES ('x')").step();
  // A preparing error throws from the statement's constructor, before any step.
  EXPECT_NE(messageOf([&] { SqliteStatement(db.raw(), "SELEC k FROM t"); }).find("syntax error"), std::string::npos);
  EXPECT_NE(messageOf([&] { SqliteStatement(db.raw(), "SELECT k FROM missing"); }).find("no such table"),
            std::string::npos);
  EXPECT_NE(messageOf([&] { SqliteStatement(db.raw(), "INSERT INTO t VALUES ('x')").step(); }).find("UNIQUE"),
            std::string::npos);
  EXPECT_NE(messageOf([&] { db.exec("DROP TABLE missing"); }).find("no such table"), std::string::npos);
  // A path below an existing file cannot be opened, so the handle's constructor throws.
  EXPECT_NE(messageOf([&] { SqliteHandle(dir_ / "t.sqlite3" / "below-a-file"); }).find("cannot open database"),
            std::string::npos);
}

TEST_F(SqliteLayer, EveryStoreFileIsReadableByItsOwnerOnly) {
  // Under a umask of 022, new files would be 0644 if the code set no mode; the checks below expect
  // 0600 files and a 0700 directory.
  const mode_t previous = ::umask(022);
  {
    // The stores are built in an inner scope, so they are closed before the umask is restored and
    // the modes are read.
    Database accounts(dir_ / "accounts.sqlite3");
    smartmoney::FollowStore follows(dir_ / "follows.sqlite3");
    analysis::HistoryStore history(dir_ / "history.sqlite3");
  }
  ::umask(previous);
  for (const char* name : {"accounts.sqlite3", "follows.sqlite3", "history.sqlite3"}) {
    SCOPED_TRACE(name);
    // Only the permission bits are compared, after masking with perms::all.
    EXPECT_EQ(std::filesystem::status(dir_ / name).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  EXPECT_EQ(std::filesystem::status(dir_).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace devservice
