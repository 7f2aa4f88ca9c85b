/*
 * Keeps profile, password, deletion and per-user settings data in an SQLite database through one
 * SqliteHandle. Every method holds the handle's mutex for its whole run. The methods that write
 * more than one row wrap the writes in BEGIN IMMEDIATE, rolling back and rethrowing on any
 * exception. The constructor creates only user_settings and account_deletions; the users and
 * sessions tables that the other methods change are not created here.
 */
#include "account/account_store.h"

namespace devservice {

AccountStore::AccountStore(const std::filesystem::path& databaseFile) : db_(databaseFile) {
  // The (user_id, key) primary key allows one value per setting per user and is the conflict
  // target that putSettings upserts on.
  db_.exec(R"(CREATE TABLE IF NOT EXISTS user_settings (
      user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      key TEXT NOT NULL,
      value TEXT NOT NULL,
      updated_at INTEGER NOT NULL,
      PRIMARY KEY (user_id, key)))");
  // Only the time of a deletion is kept, for the administrators' daily counts.
  db_.exec("CREATE TABLE IF NOT EXISTS account_deletions (deleted_at INTEGER NOT NULL)");
}

// An unknown id matches no row, so nothing changes.
void AccountStore::updateProfile(int64_t userId, const std::string& username, const std::string& avatarId) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement(db_.raw(), "UPDATE users SET username = ?, avatar_id = ? WHERE id = ?")
      .bind(1, username).bind(2, avatarId).bind(3, userId).step();
}

// Example: with sessions A, B and C and keptTokenHash equal to B's, the password changes and A and
// C are deleted in the same transaction.
void AccountStore::setPasswordKeepingSession(int64_t userId, const std::string& passwordHash,
                                             const std::string& keptTokenHash) {
  std::lock_guard lock(db_.mutex());
  db_.exec("BEGIN IMMEDIATE");
  try {
    SqliteStatement(db_.raw(), "UPDATE users SET password_hash = ? WHERE id = ?").bind(1, passwordHash).bind(2, userId).step();
    SqliteStatement(db_.raw(), "DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?")
        .bind(1, userId).bind(2, keptTokenHash).step();
    db_.exec("COMMIT");
  } catch (...) {
    db_.exec("ROLLBACK");
    throw;
  }
}

void AccountStore::deleteAccount(int64_t userId) {
  std::lock_guard lock(db_.mutex());
  // Sessions, favourites, activity, settings and admin credentials go with the user row (ON DELETE CASCADE).
  db_.exec("BEGIN IMMEDIATE");
  try {
    SqliteStatement(db_.raw(), "DELETE FROM users WHERE id = ?").bind(1, userId).step();
    // Stores seconds since the epoch, unlike updated_at in user_settings, which takes the caller's
    // milliseconds.
    SqliteStatement(db_.raw(), "INSERT INTO account_deletions (deleted_at) VALUES (strftime('%s', 'now'))").step();
    db_.exec("COMMIT");
  } catch (...) {
    db_.exec("ROLLBACK");
    throw;
  }
}

// A user without stored settings gets an empty map.
std::map<std::string, std::string> AccountStore::settings(int64_t userId) {
  std::lock_guard lock(db_.mutex());
  std::map<std::string, std::string> out;
  SqliteStatement q(db_.raw(), "SELECT key, value FROM user_settings WHERE user_id = ?");
  q.bind(1, userId);
  while (q.step()) out[q.text(0)] = q.text(1);
  return out;
}

void AccountStore::putSettings(int64_t userId, const std::map<std::string, std::string>& values, int64_t nowMs) {
  std::lock_guard lock(db_.mutex());
  db_.exec("BEGIN IMMEDIATE");
  try {
    // An empty map still opens and commits an empty transaction.
    for (const auto& [key, value] : values)
      SqliteStatement(db_.raw(),
                      "INSERT INTO user_settings (user_id, key, value, updated_at) VALUES (?, ?, ?, ?) "
                      "ON CONFLICT (user_id, key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at")
          .bind(1, userId).bind(2, key).bind(3, value).bind(4, nowMs).step();
    db_.exec("COMMIT");
  } catch (...) {
    db_.exec("ROLLBACK");
    throw;
  }
}

}  // namespace devservice
