/*
 * Stores each user's followed wallets in a SQLite table that the constructor creates if it does
 * not exist, and converts rows to and from `Follow`. Every query and change is keyed by `user_id`,
 * so a user only ever reads or alters their own rows. Each method holds the connection mutex while
 * it prepares and steps its statement. `add` inserts and then reads the row back through `find`,
 * which locks again. Alert kinds are kept in one TEXT column as a comma-joined list.
 */
#include "follow_store.h"

namespace devservice::smartmoney {
namespace {

// The column order here is the index order `readFollow` reads by, so the two must change together;
// `user_id` and `created_at` are not selected.
constexpr const char* kColumns = "id, platform, address, min_amount_usd, in_app_enabled, notify_kinds, seen_event_id";

Follow readFollow(const SqliteStatement& s) {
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

// Joins with commas and no trailing separator, e.g. {"open","close"} gives "open,close" and an
// empty list gives "".
std::string joinKinds(const std::vector<std::string>& kinds) {
  std::string out;
  for (const auto& kind : kinds) out += (out.empty() ? "" : ",") + kind;
  return out;
}

// Splits on commas and drops empty pieces, e.g. "open,,close," gives {"open","close"} and "" gives
// an empty list; the `<=` bound lets the last piece after the final comma be read.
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

FollowStore::FollowStore(const std::filesystem::path& file) : db_(file) {
  // The UNIQUE (user_id, platform, address) constraint is what `add`'s ON CONFLICT clause relies
  // on to keep one follow per wallet per user.
  db_.exec(R"(CREATE TABLE IF NOT EXISTS smart_follows (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      user_id INTEGER NOT NULL,
      platform TEXT NOT NULL,
      address TEXT NOT NULL,
      min_amount_usd REAL NOT NULL,
      in_app_enabled INTEGER NOT NULL,
      notify_kinds TEXT NOT NULL,
      seen_event_id INTEGER NOT NULL,
      created_at INTEGER NOT NULL,
      UNIQUE (user_id, platform, address)))");
}

std::vector<Follow> FollowStore::list(int64_t userId) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(),
                    std::string("SELECT ") + kColumns + " FROM smart_follows WHERE user_id = ?1 ORDER BY id DESC");
  s.bind(1, userId);
  std::vector<Follow> out;
  while (s.step()) out.push_back(readFollow(s));
  return out;
}

std::optional<Follow> FollowStore::find(int64_t userId, const std::string& platform, const std::string& address) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(), std::string("SELECT ") + kColumns +
                                   " FROM smart_follows WHERE user_id = ?1 AND platform = ?2 AND address = ?3");
  s.bind(1, userId).bind(2, platform).bind(3, address);
  if (!s.step()) return std::nullopt;
  return readFollow(s);
}

std::optional<Follow> FollowStore::byId(int64_t userId, int64_t subId) {
  std::lock_guard lock(db_.mutex());
  // Requiring `user_id` as well means an id belonging to another user yields nullopt, as if it did
  // not exist.
  SqliteStatement s(db_.raw(),
                    std::string("SELECT ") + kColumns + " FROM smart_follows WHERE user_id = ?1 AND id = ?2");
  s.bind(1, userId).bind(2, subId);
  if (!s.step()) return std::nullopt;
  return readFollow(s);
}

// When the user already follows this platform and address, the insert does nothing and the stored
// row comes back unchanged; the settings passed in are then ignored.
Follow FollowStore::add(int64_t userId, const Follow& follow, int64_t nowMs) {
  {
    std::lock_guard lock(db_.mutex());
    SqliteStatement s(
        db_.raw(),
        "INSERT INTO smart_follows (user_id, platform, address, min_amount_usd, in_app_enabled, notify_kinds, "
        "seen_event_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT (user_id, platform, address) DO NOTHING");
    s.bind(1, userId).bind(2, follow.platform).bind(3, follow.address).bind(4, follow.minAmountUsd);
    s.bind(5, static_cast<int64_t>(follow.inAppEnabled ? 1 : 0)).bind(6, joinKinds(follow.kinds));
    s.bind(7, follow.seenEventId).bind(8, nowMs);
    s.step();
  }
  // `find` takes the same mutex itself, which is why the insert sits in its own block so that its
  // lock is released before this call.
  return *find(userId, follow.platform, follow.address);
}

bool FollowStore::update(int64_t userId, const Follow& follow) {
  std::lock_guard lock(db_.mutex());
  // Only the amount threshold, the in-app flag and the kinds can change; platform, address and
  // `seenEventId` stay as stored.
  SqliteStatement s(db_.raw(),
                    "UPDATE smart_follows SET min_amount_usd = ?3, in_app_enabled = ?4, notify_kinds = ?5 "
                    "WHERE user_id = ?1 AND id = ?2");
  s.bind(1, userId).bind(2, follow.subId).bind(3, follow.minAmountUsd);
  s.bind(4, static_cast<int64_t>(follow.inAppEnabled ? 1 : 0)).bind(5, joinKinds(follow.kinds));
  s.step();
  // `sqlite3_changes` counts rows touched by the latest statement on this connection; reading it
  // under the same lock keeps another statement from running in between, so false means no row of
  // this user had that id.
  return sqlite3_changes(db_.raw()) > 0;
}

bool FollowStore::remove(int64_t userId, int64_t subId) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(), "DELETE FROM smart_follows WHERE user_id = ?1 AND id = ?2");
  s.bind(1, userId).bind(2, subId);
  s.step();
  // True only when a row of this user with that id was deleted.
  return sqlite3_changes(db_.raw()) > 0;
}

void FollowStore::markSeen(int64_t userId, int64_t subId, int64_t eventId) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(),
                    "UPDATE smart_follows SET seen_event_id = MAX(seen_event_id, ?3) WHERE user_id = ?1 AND id = ?2");
  s.bind(1, userId).bind(2, subId).bind(3, eventId);
  s.step();
}

}  // namespace devservice::smartmoney
