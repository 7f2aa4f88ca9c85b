#pragma once
// Analyses in flight and finished, kept per owner and request id so that a client whose connection
// dropped can read the answer later (GET /api/panjie/requests/analyze/<request_id>) and a retry with
// the same request id joins the existing analysis instead of starting another.
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "panjie_analysis.h"

namespace devservice {

struct AnalysisJob {
  AnalysisRequest request;
  int64_t ownerId = 0;
  std::chrono::steady_clock::time_point startedAt;
  nlohmann::json result;  // fixed when the job starts: the stream and the poll deliver the same record
  bool fails = false;     // the job ends failed instead of completed (development fault)
};

enum class JobState { Pending, Completed, Failed };

class AnalysisJobs {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxJobs = 4096;
  static constexpr int kMaxPendingPerOwner = 9;  // one per school at most, in practice
  static constexpr std::chrono::hours kKeepFor{6};

  struct Started {
    std::shared_ptr<const AnalysisJob> job;
    bool joined = false;  // an earlier job with the same request id was reused
  };

  // Starts a job, or joins the pending or completed one of the same owner and request id. A failed
  // job is replaced. Throws ApiError 409 when the id belongs to another view, 429 when the owner has
  // too many analyses running.
  Started start(AnalysisJob job, Clock::time_point now);
  std::shared_ptr<const AnalysisJob> find(int64_t ownerId, const std::string& requestId, Clock::time_point now);

  static JobState stateAt(const AnalysisJob& job, Clock::time_point now);
  static int elapsedMs(const AnalysisJob& job, Clock::time_point now);

 private:
  using Key = std::pair<int64_t, std::string>;
  void dropExpired(Clock::time_point now);
  int pendingFor(int64_t ownerId, Clock::time_point now) const;

  std::mutex mutex_;
  std::map<Key, std::shared_ptr<const AnalysisJob>> jobs_;
  std::deque<Key> order_;  // start order, oldest first
};

// The poll answer: {request_id, state, result? | error?, phase?}.
nlohmann::json pollRecord(const AnalysisJob& job, AnalysisJobs::Clock::time_point now);

// The failure carried by a failed job, as the error envelope the client reads from a 2xx body.
nlohmann::json failedAnalysisEnvelope();

}  // namespace devservice
