#include "follow_store.h"

#include <stdexcept>

namespace devservice::smartmoney {
namespace {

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
  Statement& bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
  }
  int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

constexpr const char* kColumns = "id, platform, address, min_amount_usd, in_app_enabled, notify_kinds, seen_event_id";

Follow readFollow(const Statement& s) {
  Follow f;
  f.subId = s.integer(0);
  f.platform = s.text(1);
  f.address = s.text(2);
  f.minAmountUsd = s.real(3);
  f.inAppEnabled = s.integer(4) != 0;
  f.kinds = splitKinds(s.text(5));
  f.seenEventId = s.integer(6);
  return f;
}

}  // namespace

std::string joinKinds(const std::vector<std::string>& kinds) {
  std::string out;
  for (const auto& kind : kinds) out += (out.empty() ? "" : ",") + kind;
  return out;
}

std::vector<std::string> splitKinds(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

FollowStore::FollowStore(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open database " + file.string() + ": " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
  const char* schema = R"(
    PRAGMA journal_mode=WAL;
    PRAGMA synchronous=FULL;
    CREATE TABLE IF NOT EXISTS smart_follows (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      user_id INTEGER NOT NULL,
      platform TEXT NOT NULL,
      address TEXT NOT NULL,
      min_amount_usd REAL NOT NULL,
      in_app_enabled INTEGER NOT NULL,
      notify_kinds TEXT NOT NULL,
      seen_event_id INTEGER NOT NULL,
      created_at INTEGER NOT NULL,
      UNIQUE (user_id, platform, address));)";
  char* error = nullptr;
  if (sqlite3_exec(db_, schema, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    sqlite3_close(db_);
    throw std::runtime_error("sqlite: " + message);
  }
}

FollowStore::~FollowStore() {
  std::lock_guard lock(mutex_);
  sqlite3_close_v2(db_);
}

std::vector<Follow> FollowStore::list(int64_t userId) {
  std::lock_guard lock(mutex_);
  Statement s(db_, (std::string("SELECT ") + kColumns + " FROM smart_follows WHERE user_id = ?1 ORDER BY id DESC").c_str());
  s.bind(1, userId);
  std::vector<Follow> out;
  while (s.step()) out.push_back(readFollow(s));
  return out;
}

std::optional<Follow> FollowStore::find(int64_t userId, const std::string& platform, const std::string& address) {
  std::lock_guard lock(mutex_);
  Statement s(db_, (std::string("SELECT ") + kColumns +
                    " FROM smart_follows WHERE user_id = ?1 AND platform = ?2 AND address = ?3").c_str());
  s.bind(1, userId).bind(2, platform).bind(3, address);
  if (!s.step()) return std::nullopt;
  return readFollow(s);
}

std::optional<Follow> FollowStore::byId(int64_t userId, int64_t subId) {
  std::lock_guard lock(mutex_);
  Statement s(db_, (std::string("SELECT ") + kColumns + " FROM smart_follows WHERE user_id = ?1 AND id = ?2").c_str());
  s.bind(1, userId).bind(2, subId);
  if (!s.step()) return std::nullopt;
  return readFollow(s);
}

Follow FollowStore::add(int64_t userId, const Follow& follow, int64_t nowMs) {
  {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "INSERT INTO smart_follows (user_id, platform, address, min_amount_usd, in_app_enabled, notify_kinds, "
                "seen_event_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                "ON CONFLICT (user_id, platform, address) DO NOTHING");
    s.bind(1, userId).bind(2, follow.platform).bind(3, follow.address).bind(4, follow.minAmountUsd);
    s.bind(5, static_cast<int64_t>(follow.inAppEnabled ? 1 : 0)).bind(6, joinKinds(follow.kinds));
    s.bind(7, follow.seenEventId).bind(8, nowMs);
    s.step();
  }
  return *find(userId, follow.platform, follow.address);
}

bool FollowStore::update(int64_t userId, const Follow& follow) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "UPDATE smart_follows SET min_amount_usd = ?3, in_app_enabled = ?4, notify_kinds = ?5 "
                   "WHERE user_id = ?1 AND id = ?2");
  s.bind(1, userId).bind(2, follow.subId).bind(3, follow.minAmountUsd);
  s.bind(4, static_cast<int64_t>(follow.inAppEnabled ? 1 : 0)).bind(5, joinKinds(follow.kinds));
  s.step();
  return sqlite3_changes(db_) > 0;
}

bool FollowStore::remove(int64_t userId, int64_t subId) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "DELETE FROM smart_follows WHERE user_id = ?1 AND id = ?2");
  s.bind(1, userId).bind(2, subId);
  s.step();
  return sqlite3_changes(db_) > 0;
}

void FollowStore::markSeen(int64_t userId, int64_t subId, int64_t eventId) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "UPDATE smart_follows SET seen_event_id = MAX(seen_event_id, ?3) WHERE user_id = ?1 AND id = ?2");
  s.bind(1, userId).bind(2, subId).bind(3, eventId);
  s.step();
}

}  // namespace devservice::smartmoney
