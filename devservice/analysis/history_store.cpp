/*
 * Stores analyses and their follow-up messages in two SQLite tables and reads them back as JSON,
 * one user at a time. Every read filters on user_id and on visible_from_ms <= nowMs, so a row
 * saved with a later visible time stays hidden from list, snapshot and detail until then. Each
 * method holds the handle's mutex for its whole body. The snapshot is stored as JSON text and
 * parsed again on read.
 */
#include "history_store.h"

namespace devservice::analysis {
namespace {

using json = nlohmann::json;

// listItem reads these by position 0 to 8, and detail appends snapshot as column 9, so the order
// matters.
constexpr const char* kColumns =
    "id, symbol, school, timeframe, bias, summary, confidence, reference_price, analyzed_at";

// proposal_reference_price repeats reference_price, since both come from column 7.
json listItem(const SqliteStatement& s) {
  return {{"id", s.text(0)},          {"symbol", s.text(1)},     {"school", s.text(2)},
          {"timeframe", s.text(3)},   {"bias", s.text(4)},       {"summary", s.text(5)},
          {"confidence", s.integer(6)}, {"reference_price", s.real(7)}, {"proposal_reference_price", s.real(7)},
          {"analyzed_at", s.text(8)}};
}

}  // namespace

// IF NOT EXISTS makes reopening an existing file leave its tables and rows untouched.
HistoryStore::HistoryStore(const std::filesystem::path& file) : db_(file) {
  db_.exec(R"(CREATE TABLE IF NOT EXISTS analyses (
    id TEXT PRIMARY KEY, user_id INTEGER NOT NULL, symbol TEXT NOT NULL, school TEXT NOT NULL,
    timeframe TEXT NOT NULL, bias TEXT NOT NULL, summary TEXT NOT NULL, confidence INTEGER NOT NULL,
    reference_price REAL NOT NULL, analyzed_at TEXT NOT NULL, visible_from_ms INTEGER NOT NULL,
    snapshot TEXT NOT NULL))");
  // Matches the list and lookup filters: user_id first, then visible_from_ms for the range and the
  // sort.
  db_.exec("CREATE INDEX IF NOT EXISTS analyses_by_user ON analyses(user_id, visible_from_ms)");
  db_.exec(R"(CREATE TABLE IF NOT EXISTS analysis_messages (
    history_id TEXT NOT NULL, user_id INTEGER NOT NULL, request_id TEXT NOT NULL, seq INTEGER NOT NULL,
    role TEXT NOT NULL, text TEXT NOT NULL, created_ms INTEGER NOT NULL,
    PRIMARY KEY (history_id, request_id, seq)))");
}

void HistoryStore::save(const HistoryEntry& e) {
  std::lock_guard lock(db_.mutex());
  // INSERT OR IGNORE keeps the first row for an id. Saving the same id again changes nothing and
  // raises no error.
  SqliteStatement s(
      db_.raw(),
      "INSERT OR IGNORE INTO analyses (id, user_id, symbol, school, timeframe, bias, summary, confidence, "
      "reference_price, analyzed_at, visible_from_ms, snapshot) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
  s.bind(1, e.id).bind(2, e.userId).bind(3, e.symbol).bind(4, e.school).bind(5, e.timeframe).bind(6, e.bias);
  s.bind(7, e.summary).bind(8, static_cast<int64_t>(e.confidence)).bind(9, e.referencePrice).bind(10, e.analyzedAt);
  s.bind(11, e.visibleFromMs).bind(12, e.snapshot.dump());
  s.step();
}

json HistoryStore::list(int64_t userId, int limit, int64_t nowMs) {
  std::lock_guard lock(db_.mutex());
  // Ties on visible_from_ms fall back to id descending, which keeps the page order stable.
  const std::string sql = std::string("SELECT ") + kColumns +
                          " FROM analyses WHERE user_id = ? AND visible_from_ms <= ? "
                          "ORDER BY visible_from_ms DESC, id DESC LIMIT ?";
  SqliteStatement s(db_.raw(), sql);
  s.bind(1, userId).bind(2, nowMs).bind(3, static_cast<int64_t>(limit));
  json items = json::array();
  while (s.step()) items.push_back(listItem(s));
  return items;
}

std::optional<json> HistoryStore::snapshot(int64_t userId, const std::string& id, int64_t nowMs) {
  std::lock_guard lock(db_.mutex());
  SqliteStatement s(db_.raw(), "SELECT snapshot FROM analyses WHERE user_id = ? AND id = ? AND visible_from_ms <= ?");
  s.bind(1, userId).bind(2, id).bind(3, nowMs);
  // A missing row, another user's row and a not-yet-visible row all give nullopt alike.
  if (!s.step()) return std::nullopt;
  return json::parse(s.text(0));
}

std::optional<json> HistoryStore::detail(int64_t userId, const std::string& id, int64_t nowMs) {
  std::lock_guard lock(db_.mutex());
  const std::string sql = std::string("SELECT ") + kColumns +
                          ", snapshot FROM analyses WHERE user_id = ? AND id = ? AND visible_from_ms <= ?";
  SqliteStatement s(db_.raw(), sql);
  s.bind(1, userId).bind(2, id).bind(3, nowMs);
  if (!s.step()) return std::nullopt;
  json out = listItem(s);
  out["snapshot"] = json::parse(s.text(9));
  // Rows are ordered by time, then request id, then seq, so each question (seq 0) comes before its
  // answer (seq 1).
  SqliteStatement m(db_.raw(),
                    "SELECT role, text, request_id FROM analysis_messages WHERE user_id = ? AND history_id = ? "
                    "ORDER BY created_ms, request_id, seq");
  m.bind(1, userId).bind(2, id);
  json messages = json::array();
  while (m.step()) messages.push_back({{"role", m.text(0)}, {"text", m.text(1)}, {"request_id", m.text(2)}});
  out["messages"] = messages;
  return out;
}

void HistoryStore::addExchange(int64_t userId, const std::string& historyId, const std::string& requestId,
                               const std::string& question, const std::string& answer, int64_t nowMs) {
  std::lock_guard lock(db_.mutex());
  // Both rows go in one transaction. On any exception both are rolled back and the exception is
  // rethrown.
  db_.exec("BEGIN");
  try {
    SqliteStatement s(db_.raw(),
                      "INSERT OR IGNORE INTO analysis_messages (history_id, user_id, request_id, seq, role, text, "
                      "created_ms) VALUES (?,?,?,?,?,?,?)");
    // The question gets seq 0 and the answer seq 1. With the (history_id, request_id, seq) key and
    // INSERT OR IGNORE, a repeated request id adds no rows.
    int64_t seq = 0;
    for (const auto& [role, text] : {std::pair{"user", question}, std::pair{"ai", answer}}) {
      s.bind(1, historyId).bind(2, userId).bind(3, requestId).bind(4, seq++);
      s.bind(5, std::string(role)).bind(6, text).bind(7, nowMs);
      s.step();
      // The reset lets the same prepared statement bind and run again for the second row.
      s.reset();
    }
    db_.exec("COMMIT");
  } catch (...) {
    db_.exec("ROLLBACK");
    throw;
  }
}

}  // namespace devservice::analysis
