#include "history_store.h"

#include <stdexcept>

namespace devservice::analysis {
namespace {

using json = nlohmann::json;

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

constexpr const char* kColumns =
    "id, symbol, school, timeframe, bias, summary, confidence, reference_price, analyzed_at";

json listItem(const Statement& s) {
  return {{"id", s.text(0)},          {"symbol", s.text(1)},     {"school", s.text(2)},
          {"timeframe", s.text(3)},   {"bias", s.text(4)},       {"summary", s.text(5)},
          {"confidence", s.integer(6)}, {"reference_price", s.real(7)}, {"proposal_reference_price", s.real(7)},
          {"analyzed_at", s.text(8)}};
}

}  // namespace

HistoryStore::HistoryStore(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open " + file.string() + ": " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=FULL");
  exec(R"(CREATE TABLE IF NOT EXISTS analyses (
    id TEXT PRIMARY KEY, user_id INTEGER NOT NULL, symbol TEXT NOT NULL, school TEXT NOT NULL,
    timeframe TEXT NOT NULL, bias TEXT NOT NULL, summary TEXT NOT NULL, confidence INTEGER NOT NULL,
    reference_price REAL NOT NULL, analyzed_at TEXT NOT NULL, visible_from_ms INTEGER NOT NULL,
    snapshot TEXT NOT NULL))");
  exec("CREATE INDEX IF NOT EXISTS analyses_by_user ON analyses(user_id, visible_from_ms)");
  exec(R"(CREATE TABLE IF NOT EXISTS analysis_messages (
    history_id TEXT NOT NULL, user_id INTEGER NOT NULL, request_id TEXT NOT NULL, seq INTEGER NOT NULL,
    role TEXT NOT NULL, text TEXT NOT NULL, created_ms INTEGER NOT NULL,
    PRIMARY KEY (history_id, request_id, seq)))");
}

HistoryStore::~HistoryStore() { sqlite3_close_v2(db_); }

void HistoryStore::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown";
    sqlite3_free(error);
    throw std::runtime_error("sqlite: " + message);
  }
}

void HistoryStore::save(const HistoryEntry& e) {
  std::lock_guard lock(mutex_);
  Statement s(db_,
              "INSERT OR IGNORE INTO analyses (id, user_id, symbol, school, timeframe, bias, summary, confidence, "
              "reference_price, analyzed_at, visible_from_ms, snapshot) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
  s.bind(1, e.id).bind(2, e.userId).bind(3, e.symbol).bind(4, e.school).bind(5, e.timeframe).bind(6, e.bias);
  s.bind(7, e.summary).bind(8, static_cast<int64_t>(e.confidence)).bind(9, e.referencePrice).bind(10, e.analyzedAt);
  s.bind(11, e.visibleFromMs).bind(12, e.snapshot.dump());
  s.step();
}

json HistoryStore::list(int64_t userId, int limit, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  const std::string sql = std::string("SELECT ") + kColumns +
                          " FROM analyses WHERE user_id = ? AND visible_from_ms <= ? "
                          "ORDER BY visible_from_ms DESC, id DESC LIMIT ?";
  Statement s(db_, sql.c_str());
  s.bind(1, userId).bind(2, nowMs).bind(3, static_cast<int64_t>(limit));
  json items = json::array();
  while (s.step()) items.push_back(listItem(s));
  return items;
}

std::optional<json> HistoryStore::snapshot(int64_t userId, const std::string& id, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT snapshot FROM analyses WHERE user_id = ? AND id = ? AND visible_from_ms <= ?");
  s.bind(1, userId).bind(2, id).bind(3, nowMs);
  if (!s.step()) return std::nullopt;
  return json::parse(s.text(0));
}

std::optional<json> HistoryStore::detail(int64_t userId, const std::string& id, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  const std::string sql = std::string("SELECT ") + kColumns +
                          ", snapshot FROM analyses WHERE user_id = ? AND id = ? AND visible_from_ms <= ?";
  Statement s(db_, sql.c_str());
  s.bind(1, userId).bind(2, id).bind(3, nowMs);
  if (!s.step()) return std::nullopt;
  json out = listItem(s);
  out["snapshot"] = json::parse(s.text(9));
  Statement m(db_,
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
  std::lock_guard lock(mutex_);
  exec("BEGIN");
  try {
    int seq = 0;
    for (const auto& [role, text] : {std::pair{"user", question}, std::pair{"ai", answer}}) {
      Statement s(db_,
                  "INSERT OR IGNORE INTO analysis_messages (history_id, user_id, request_id, seq, role, text, "
                  "created_ms) VALUES (?,?,?,?,?,?,?)");
      s.bind(1, historyId).bind(2, userId).bind(3, requestId).bind(4, static_cast<int64_t>(seq++));
      s.bind(5, std::string(role)).bind(6, text).bind(7, nowMs);
      s.step();
    }
    exec("COMMIT");
  } catch (...) {
    exec("ROLLBACK");
    throw;
  }
}

}  // namespace devservice::analysis
