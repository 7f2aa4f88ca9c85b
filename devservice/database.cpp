#include "database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace devservice {
namespace {

// A prepared statement with bound parameters; finalised on scope exit.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // True while a row is available.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
  }
  int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The database holds password hashes and session digests: only its owner may read it. SQLite gives the
// journal and shared-memory files the mode of the database file, so creating that one private is enough;
// files left readable by an older version are made private too.
void preparePrivateFile(const std::filesystem::path& file) {
  const auto dir = file.parent_path();
  if (!dir.empty() && !std::filesystem::exists(dir)) {
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;  // sqlite3_open_v2 reports the reason
  ::fchmod(fd, 0600);
  ::close(fd);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const auto companion = file.string() + suffix;
    if (std::filesystem::exists(companion)) ::chmod(companion.c_str(), 0600);
  }
}

UserRow readUser(const Statement& s) {
  return UserRow{s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.integer(6)};
}

constexpr const char* kUserColumns = "id, email, username, password_hash, public_uid, avatar_id, created_at";

}  // namespace

Database::Database(const std::filesystem::path& file) {
  preparePrivateFile(file);
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open database " + file.string() + ": " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=FULL");
  exec("PRAGMA foreign_keys=ON");
  exec(R"(CREATE TABLE IF NOT EXISTS users (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      email TEXT NOT NULL UNIQUE,
      username TEXT NOT NULL,
      password_hash TEXT NOT NULL,
      public_uid TEXT NOT NULL,
      avatar_id TEXT NOT NULL DEFAULT '',
      created_at INTEGER NOT NULL))");
  exec(R"(CREATE TABLE IF NOT EXISTS sessions (
      token_hash TEXT PRIMARY KEY,
      user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      created_at INTEGER NOT NULL,
      last_seen INTEGER NOT NULL,
      expires_at INTEGER NOT NULL))");
  exec(R"(CREATE TABLE IF NOT EXISTS favorites (
      user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      symbol TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      PRIMARY KEY (user_id, symbol)))");
  exec(R"(CREATE TABLE IF NOT EXISTS device_activity (
      user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      device_id TEXT NOT NULL,
      platform TEXT NOT NULL,
      last_seen INTEGER NOT NULL,
      PRIMARY KEY (user_id, device_id)))");
}

Database::~Database() {
  std::lock_guard lock(mutex_);
  sqlite3_close_v2(db_);
}

void Database::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("sqlite: " + message);
  }
}

std::optional<UserRow> Database::userByEmail(const std::string& email) {
  std::lock_guard lock(mutex_);
  Statement s(db_, (std::string("SELECT ") + kUserColumns + " FROM users WHERE email = ?1").c_str());
  s.bind(1, email);
  if (!s.step()) return std::nullopt;
  return readUser(s);
}

std::optional<UserRow> Database::userById(int64_t id) {
  std::lock_guard lock(mutex_);
  Statement s(db_, (std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?1").c_str());
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return readUser(s);
}

std::optional<int64_t> Database::createUser(const UserRow& user) {
  std::lock_guard lock(mutex_);
  Statement s(db_,
              "INSERT INTO users (email, username, password_hash, public_uid, avatar_id, created_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(email) DO NOTHING");
  s.bind(1, user.email).bind(2, user.username).bind(3, user.passwordHash).bind(4, user.publicUid);
  s.bind(5, user.avatarId).bind(6, user.createdAt);
  s.step();
  if (sqlite3_changes(db_) == 0) return std::nullopt;
  return sqlite3_last_insert_rowid(db_);
}

void Database::setPasswordHash(int64_t userId, const std::string& hash) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "UPDATE users SET password_hash = ?1 WHERE id = ?2");
  s.bind(1, hash).bind(2, userId);
  s.step();
}

void Database::createSession(const std::string& tokenHash, int64_t userId, int64_t now, int64_t expiresAt) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "INSERT INTO sessions (token_hash, user_id, created_at, last_seen, expires_at) VALUES (?1, ?2, ?3, ?3, ?4)");
  s.bind(1, tokenHash).bind(2, userId).bind(3, now).bind(4, expiresAt);
  s.step();
}

std::optional<int64_t> Database::sessionUser(const std::string& tokenHash, int64_t now) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT user_id, last_seen FROM sessions WHERE token_hash = ?1 AND expires_at > ?2");
  s.bind(1, tokenHash).bind(2, now);
  if (!s.step()) return std::nullopt;
  const int64_t userId = s.integer(0);
  if (now - s.integer(1) > 300) {  // last-seen is kept to the nearest five minutes to spare writes
    Statement touch(db_, "UPDATE sessions SET last_seen = ?1 WHERE token_hash = ?2");
    touch.bind(1, now).bind(2, tokenHash);
    touch.step();
  }
  return userId;
}

void Database::deleteSession(const std::string& tokenHash) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "DELETE FROM sessions WHERE token_hash = ?1");
  s.bind(1, tokenHash);
  s.step();
}

void Database::deleteUserSessions(int64_t userId) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "DELETE FROM sessions WHERE user_id = ?1");
  s.bind(1, userId);
  s.step();
}

std::vector<FavoriteRow> Database::favorites(int64_t userId) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT symbol, created_at FROM favorites WHERE user_id = ?1 ORDER BY created_at, rowid");
  s.bind(1, userId);
  std::vector<FavoriteRow> out;
  while (s.step()) out.push_back({s.text(0), s.integer(1)});
  return out;
}

int Database::favoriteCount(int64_t userId) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT COUNT(*) FROM favorites WHERE user_id = ?1");
  s.bind(1, userId);
  s.step();
  return static_cast<int>(s.integer(0));
}

void Database::addFavorite(int64_t userId, const std::string& symbol, int64_t now) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "INSERT INTO favorites (user_id, symbol, created_at) VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING");
  s.bind(1, userId).bind(2, symbol).bind(3, now);
  s.step();
}

void Database::removeFavorite(int64_t userId, const std::string& symbol) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "DELETE FROM favorites WHERE user_id = ?1 AND symbol = ?2");
  s.bind(1, userId).bind(2, symbol);
  s.step();
}

void Database::recordActivity(int64_t userId, const std::string& deviceId, const std::string& platform, int64_t now) {
  std::lock_guard lock(mutex_);
  Statement s(db_,
              "INSERT INTO device_activity (user_id, device_id, platform, last_seen) VALUES (?1, ?2, ?3, ?4) "
              "ON CONFLICT(user_id, device_id) DO UPDATE SET platform = excluded.platform, last_seen = excluded.last_seen");
  s.bind(1, userId).bind(2, deviceId).bind(3, platform).bind(4, now);
  s.step();
}

}  // namespace devservice
