#pragma once
// Accounts and sign-in: image codes, two-step login with an e-mail code, registration with an e-mail code,
// password reset, bearer sessions. Passwords are Argon2id hashes (libsodium); session tokens are 256-bit
// random values of which only the SHA-256 is stored. Failures are thrown as ApiError.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "captcha.h"
#include "database.h"
#include "dev_mailbox.h"
#include "rate_limiter.h"
#include "router.h"

namespace devservice {

struct ChallengeInfo {
  std::string id;
  int expiresIn = 0;
  int resendAfter = 0;
};

struct SignIn {
  std::string token;
  UserRow user;
};

struct AuthSettings {
  int codeTtlSeconds = 300;
  int resendAfterSeconds = 60;
  int maxCodeAttempts = 5;
  int maxResends = 5;
  int sessionDays = 30;
};

class AuthService {
 public:
  AuthService(Database& db, CaptchaStore& captchas, DevMailbox& mailbox, RateLimiter& limiter, AuthSettings settings);

  CaptchaChallenge newCaptcha(const std::string& ip);

  ChallengeInfo startLogin(const std::string& email, const std::string& password, const std::string& captchaId,
                           const std::string& captcha, const std::string& ip);
  SignIn verifyLogin(const std::string& challengeId, const std::string& code, const std::string& ip);
  ChallengeInfo startReset(const std::string& email, const std::string& captchaId, const std::string& captcha,
                           const std::string& ip);
  void finishReset(const std::string& challengeId, const std::string& code, const std::string& newPassword,
                   const std::string& confirmPassword, const std::string& ip);
  ChallengeInfo resend(const std::string& challengeId, const std::string& purpose);

  ChallengeInfo sendRegisterCode(const std::string& email, const std::string& captchaId, const std::string& captcha,
                                 const std::string& ip);
  SignIn registerAccount(const std::string& email, const std::string& username, const std::string& password,
                         const std::string& code, const std::string& ip);

  std::optional<UserRow> userForToken(const std::string& token);
  void logout(const std::string& token);

  const AuthSettings& settings() const { return settings_; }

 private:
  struct Challenge {
    std::string purpose;  // "login" or "password_reset"
    std::string email;
    int64_t userId = 0;   // 0: unknown address (a reset answers alike, but no code is sent)
    std::string code;
    std::chrono::steady_clock::time_point expires;
    std::chrono::steady_clock::time_point resendAt;
    int attempts = 0;
    int resends = 0;
  };
  struct RegisterCode {
    std::string code;
    std::chrono::steady_clock::time_point expires;
    int attempts = 0;
  };

  void requireMailTransport();
  void requireCaptcha(const std::string& id, const std::string& answer);
  void limit(const std::string& key, int count, std::chrono::seconds window);
  ChallengeInfo issueChallenge(Challenge challenge, const std::string& id);
  Challenge takeVerifiedChallenge(const std::string& challengeId, const std::string& purpose, const std::string& code);
  void deliverCode(const std::string& email, const std::string& purpose, const std::string& code);
  void spendRegisterCode(const std::string& email, const std::string& code);
  SignIn openSession(const UserRow& user);
  void pruneLocked();

  Database& db_;
  CaptchaStore& captchas_;
  DevMailbox& mailbox_;
  RateLimiter& limiter_;
  AuthSettings settings_;
  std::mutex mutex_;
  std::map<std::string, Challenge> challenges_;
  std::map<std::string, RegisterCode> registerCodes_;
};

std::string normaliseEmail(const std::string& raw);  // trimmed, lower-case
bool isValidEmail(const std::string& email);
std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& hash, const std::string& password);
std::string tokenDigest(const std::string& token);

// The bearer token of a request: the Authorization header, else the browser session cookie.
std::string requestToken(const Request& request);

}  // namespace devservice
