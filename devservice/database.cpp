/*
 * Stores users, login sessions keyed by token hash, favorite symbols and per-device activity in
 * one SQLite connection. The constructor creates the four tables when missing; every other method
 * takes the connection's mutex, prepares one statement with numbered parameters, binds and steps
 * it, so calls from several threads run one at a time.
 */
#include "database.h"

namespace devservice {
namespace {

// Reads columns by position, so kUserColumns, UserRow's field order and these indexes must change
// together.
UserRow readUser(const SqliteStatement& s) {
  return UserRow{s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.integer(6)};
}

constexpr const char* kUserColumns = "id, email, username, password_hash, public_uid, avatar_id, created_at";

}  // namespace

// CREATE TABLE IF NOT EXISTS leaves existing tables untouched, so an edited column list here does
// not reach an existing database file.
Database::Database(const std::filesystem::path& file) : db_(file) {
  db_.exec(R"(CREATE TABLE IF NOT EXISTS users (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      email TEXT NOT NULL UNIQUE,
      username TEXT NOT NULL,
      password_hash TEXT NOT NULL,
      public_uid TEXT NOT NULL,
      avatar_id TEXT NOT NULL DEFAULT '',
      created_at INTEGER NOT NULL))");
  // The cascading deletes take effect only while SQLite foreign-key enforcement is on for the
  // connection.
  db_.exec(R"(CREATE TABLE IF NOT EXISTS sessions (
      token_hash TEXT PRIMARY KEY,
      user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      created_at INTEGER NOT NULL,
      last_seen INTEGER NOT NULL,
      expires_at INTEGER NOT NULL))");
  db_.exec(R"(CREATE TABLE IF NOT EXISTS favorites (
      user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      symbol TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      PRIMARY KEY (user_id, symbol)))");
  db_.exec(R"(CREATE TABLE IF NOT EXISTS device_activity (
      user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      device_id TEXT NOT NULL,
      platform TEXT NOT NULL,
      last_seen INTEGER NOT NULL,
      PRIMARY KEY (user_id, device_id)))");
}

std::optional<UserRow> Database::userByEmail(const std::string& email) {
  // The guard is declared before the statement, so the statement is destroyed while the lock is
  // still held.
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(), std::string("SELECT ") + kUserColumns + " FROM users WHERE email = ?1");
  s.bind(1, email);
  // email is UNIQUE, so at most one row matches; the match is exact and case-sensitive under the
  // default collation.
  if (!s.step()) return std::nullopt;
  return readUser(s);
}

std::optional<UserRow> Database::userById(int64_t id) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(), std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?1");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return readUser(s);
}

std::optional<int64_t> Database::createUser(const UserRow& user) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(),
                    "INSERT INTO users (email, username, password_hash, public_uid, avatar_id, created_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(email) DO NOTHING");
  s.bind(1, user.email).bind(2, user.username).bind(3, user.passwordHash).bind(4, user.publicUid);
  s.bind(5, user.avatarId).bind(6, user.createdAt);
  s.step();
  // A duplicate email inserts nothing and leaves zero changes, returned as empty; reading changes
  // and rowid under the same lock ties them to this insert.
  if (sqlite3_changes(db_.raw()) == 0) return std::nullopt;
  return sqlite3_last_insert_rowid(db_.raw());
}

// An unknown userId updates nothing and reports nothing; sessions are left as they are.
void Database::setPasswordHash(int64_t userId, const std::string& hash) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(), "UPDATE users SET password_hash = ?1 WHERE id = ?2");
  s.bind(1, hash).bind(2, userId);
  s.step();
}

void Database::createSession(const std::string& tokenHash, int64_t userId, int64_t now, int64_t expiresAt) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(
      db_.raw(),
      "INSERT INTO sessions (token_hash, user_id, created_at, last_seen, expires_at) VALUES (?1, ?2, ?3, ?3, ?4)");
  // Binding ?3 to both columns makes last_seen start equal to created_at.
  s.bind(1, tokenHash).bind(2, userId).bind(3, now).bind(4, expiresAt);
  s.step();
}

std::optional<int64_t> Database::sessionUser(const std::string& tokenHash, int64_t now) {
  std::lock_guard lock(db_.mutex());
  // Expired sessions are not returned but stay in the table.
  SqliteStatement s(db_.raw(), "SELECT user_id, last_seen FROM sessions WHERE token_hash = ?1 AND expires_at > ?2");
  s.bind(1, tokenHash).bind(2, now);
  if (!s.step()) return std::nullopt;
  const int64_t userId = s.integer(0);
  if (now - s.integer(1) > 300) {  // last-seen is kept to the nearest five minutes to spare writes
    // With last_seen 1,000, a lookup at 1,250 writes nothing and one at 1,301 stores 1,301.
    SqliteStatement touch(db_.raw(), "UPDATE sessions SET last_seen = ?1 WHERE token_hash = ?2");
    touch.bind(1, now).bind(2, tokenHash);
    touch.step();
  }
  return userId;
}

void Database::deleteSession(const std::string& tokenHash) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(), "DELETE FROM sessions WHERE token_hash = ?1");
  s.bind(1, tokenHash);
  s.step();
}

void Database::deleteUserSessions(int64_t userId) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(), "DELETE FROM sessions WHERE user_id = ?1");
  s.bind(1, userId);
  s.step();
}

std::vector<FavoriteRow> Database::favorites(int64_t userId) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(),
                    "SELECT symbol, created_at FROM favorites WHERE user_id = ?1 ORDER BY created_at, rowid");
  s.bind(1, userId);
  std::vector<FavoriteRow> out;
  while (s.step()) out.push_back({s.text(0), s.integer(1)});
  return out;
}

int Database::favoriteCount(int64_t userId) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(), "SELECT COUNT(*) FROM favorites WHERE user_id = ?1");
  s.bind(1, userId);
  // COUNT(*) always yields one row, zero for a user without favorites.
  s.step();
  return static_cast<int>(s.integer(0));
}

void Database::addFavorite(int64_t userId, const std::string& symbol, int64_t now) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(),
                    "INSERT INTO favorites (user_id, symbol, created_at) VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING");
  s.bind(1, userId).bind(2, symbol).bind(3, now);
  s.step();
}

void Database::removeFavorite(int64_t userId, const std::string& symbol) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(), "DELETE FROM favorites WHERE user_id = ?1 AND symbol = ?2");
  s.bind(1, userId).bind(2, symbol);
  s.step();
}

void Database::recordActivity(int64_t userId, const std::string& deviceId, const std::string& platform, int64_t now) {
  std::lock_guard lock(db_.mutex());
  // One row per user and device: a repeat refreshes platform and last_seen instead of adding a
  // row.
  SqliteStatement s(
      db_.raw(),
      "INSERT INTO device_activity (user_id, device_id, platform, last_seen) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(user_id, device_id) DO UPDATE SET platform = excluded.platform, last_seen = excluded.last_seen");
  s.bind(1, userId).bind(2, deviceId).bind(3, platform).bind(4, now);
  s.step();
}

}  // namespace devservice
