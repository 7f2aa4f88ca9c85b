#pragma once
// The second credential of administrators: an admin password, an authenticator key (TOTP) and ten
// single-use recovery codes (only their SHA-256 is stored), plus the admin sessions an unlock opens
// (in memory, 24 hours, one random token each). Failures are thrown as ApiError.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sqlite_statement.h"

namespace devservice {

struct AdminSession {
  std::string token;
  std::string tag;
  int64_t userId = 0;
  int64_t expiresAtMs = 0;
};

struct AdminSetup {
  std::string key;                         // the authenticator key (raw bytes)
  std::vector<std::string> recoveryCodes;  // in the clear only in this answer
  AdminSession session;
};

class AdminSecurity {
 public:
  static constexpr int64_t kSessionMs = 24LL * 3600 * 1000;

  AdminSecurity(const std::filesystem::path& databaseFile, std::function<int64_t()> nowMs);

  bool enabled(int64_t userId);
  // Checks the admin password and an authenticator code (each code is accepted once).
  bool checkPasswordAndCode(int64_t userId, const std::string& password, const std::string& code);
  // Spends a recovery code; false when it is unknown or was used.
  bool spendRecoveryCode(int64_t userId, const std::string& code);
  // Replaces the credentials and every recovery code; ends the user's admin sessions.
  std::vector<std::string> install(int64_t userId, const std::string& passwordHash, const std::string& key,
                                   int64_t acceptedStep);

  AdminSession openSession(int64_t userId);
  std::optional<AdminSession> session(int64_t userId, const std::string& token);
  // Ends the session with `tag`, or, for an empty tag, every session of the user.
  void lock(int64_t userId, const std::string& tag);

 private:
  struct Credentials {
    std::string passwordHash;
    std::string key;
    int64_t lastStep = -1;
  };
  std::optional<Credentials> credentialsLocked(int64_t userId);
  void pruneLocked();

  SqliteHandle db_;
  std::function<int64_t()> nowMs_;
  std::mutex mutex_;
  std::map<std::string, AdminSession> sessions_;  // by SHA-256 of the token
};

std::string sha256Hex(const std::string& text);
std::string isoTimeUtc(int64_t epochMs);

}  // namespace devservice
