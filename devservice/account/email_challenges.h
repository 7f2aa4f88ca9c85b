#pragma once
// Short-lived challenges confirmed by a six-digit code sent to the account's e-mail (password change,
// account deletion, admin security set-up). A challenge belongs to one user and one purpose, carries an
// optional payload (e.g. the new password's hash), allows five wrong codes and is spent by its first
// successful use. Failures are thrown as ApiError.
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "captcha.h"  // randomHex, randomDigits
#include "dev_mailbox.h"

namespace devservice {

struct EmailChallenge {
  int64_t userId = 0;
  std::string purpose;
  std::string email;
  std::string payload;
  std::string code;  // empty until a code was sent
  std::chrono::steady_clock::time_point expires;
  std::chrono::steady_clock::time_point resendAt;
  int attempts = 0;
};

class EmailChallenges {
 public:
  EmailChallenges(DevMailbox& mailbox, int codeTtlSeconds) : mailbox_(mailbox), codeTtlSeconds_(codeTtlSeconds) {}

  std::string open(int64_t userId, const std::string& purpose, const std::string& email);
  // Sends (or re-sends) the code; `payload` replaces the stored one when not empty.
  void sendCode(const std::string& id, int64_t userId, const std::string& payload);
  // Checks the code and spends the challenge; returns it.
  EmailChallenge take(const std::string& id, int64_t userId, const std::string& code);

 private:
  EmailChallenge& findLocked(const std::string& id, int64_t userId);
  void pruneLocked();

  DevMailbox& mailbox_;
  const int codeTtlSeconds_;
  std::mutex mutex_;
  std::map<std::string, EmailChallenge> challenges_;
};

int64_t nowMillis();

}  // namespace devservice
