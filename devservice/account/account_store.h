#pragma once
// Account data the sign-in tables do not hold: profile edits, the synchronised user settings, deleting an
// account with everything it owns, and ending an account's other sessions.
#include <filesystem>
#include <map>
#include <string>

#include "sqlite_statement.h"

namespace devservice {

class AccountStore {
 public:
  explicit AccountStore(const std::filesystem::path& databaseFile);

  void updateProfile(int64_t userId, const std::string& username, const std::string& avatarId);
  void setPasswordKeepingSession(int64_t userId, const std::string& passwordHash, const std::string& keptTokenHash);
  void deleteAccount(int64_t userId);

  std::map<std::string, std::string> settings(int64_t userId);
  void putSettings(int64_t userId, const std::map<std::string, std::string>& values, int64_t nowMs);

 private:
  SqliteHandle db_;
};

}  // namespace devservice
