/*
 * Declares the row types and the store through which users, their sessions, favourite symbols and
 * device activity are read and written. A Database owns one handle and cannot be copied. Every
 * time value is passed in by the caller as now, expiresAt or createdAt rather than read inside.
 * Users are found either by e-mail or by numeric id.
 */
#pragma once
// Users, sessions, favourites and device activity in SQLite (WAL, synchronous commits, bound parameters).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sqlite_statement.h"

namespace devservice {

struct UserRow {
  int64_t id = 0;
  std::string email;
  std::string username;
  std::string passwordHash;
  std::string publicUid;
  std::string avatarId;
  int64_t createdAt = 0;
};

struct FavoriteRow {
  std::string symbol;
  int64_t createdAt = 0;
};

class Database {
 public:
  explicit Database(const std::filesystem::path& file);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  std::optional<UserRow> userByEmail(const std::string& email);
  std::optional<UserRow> userById(int64_t id);
  // Empty when the e-mail is taken.
  std::optional<int64_t> createUser(const UserRow& user);
  void setPasswordHash(int64_t userId, const std::string& hash);

  void createSession(const std::string& tokenHash, int64_t userId, int64_t now, int64_t expiresAt);
  std::optional<int64_t> sessionUser(const std::string& tokenHash, int64_t now);
  void deleteSession(const std::string& tokenHash);
  void deleteUserSessions(int64_t userId);

  std::vector<FavoriteRow> favorites(int64_t userId);
  int favoriteCount(int64_t userId);
  void addFavorite(int64_t userId, const std::string& symbol, int64_t now);
  void removeFavorite(int64_t userId, const std::string& symbol);

  void recordActivity(int64_t userId, const std::string& deviceId, const std::string& platform, int64_t now);

 private:
  // The single connection every method uses; owning it is why copying is deleted.
  SqliteHandle db_;
};

}  // namespace devservice
