#pragma once
// Stored analyses and their follow-up messages, per user, in SQLite (its own file in the data
// directory). Every read and write is scoped by the user id, so one account never sees another's.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "sqlite_statement.h"

namespace devservice::analysis {

struct HistoryEntry {
  std::string id;
  int64_t userId = 0;
  std::string symbol, school, timeframe, bias, summary;
  int confidence = 0;
  double referencePrice = 0;
  std::string analyzedAt;  // ISO date-time
  int64_t visibleFromMs = 0;  // the analysis is listed once it has finished
  nlohmann::json snapshot;  // {packet, analysis}
};

class HistoryStore {
 public:
  explicit HistoryStore(const std::filesystem::path& file);
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Inserts the entry unless one with the same id exists.
  void save(const HistoryEntry& entry);
  // Newest first, finished ones only: the list items the client reads.
  nlohmann::json list(int64_t userId, int limit, int64_t nowMs);
  // {snapshot, messages, ...entry fields}, or nothing when the entry is not this user's (or not finished).
  std::optional<nlohmann::json> detail(int64_t userId, const std::string& id, int64_t nowMs);
  std::optional<nlohmann::json> snapshot(int64_t userId, const std::string& id, int64_t nowMs);
  // Appends a question and its answer unless the request id was answered already.
  void addExchange(int64_t userId, const std::string& historyId, const std::string& requestId,
                   const std::string& question, const std::string& answer, int64_t nowMs);

 private:
  SqliteHandle db_;
};

}  // namespace devservice::analysis
