/*
 * Keeps analysis jobs in a map keyed by owner and request id, with a deque of keys in start order,
 * and guards both with one mutex in start and find. A job's state is never stored. It is derived
 * from the time elapsed since startedAt, compared with analysisDurationMs(), and from the fails
 * flag, so stateAt and pollRecord need only the clock. Each locked call first evicts expired or
 * excess jobs from the oldest end. Jobs are shared as immutable shared_ptr values, so a caller
 * holding one keeps it valid even after eviction.
 */
#include "panjie_jobs.h"

#include "router.h"

namespace devservice {
namespace {

constexpr const char* kFailedMessage = "本次解盘未完成，请重试";

// Two requests count as the same view when symbol, school and timeframe are equal. The request id
// is deliberately not compared.
bool sameView(const AnalysisRequest& a, const AnalysisRequest& b) {
  return a.symbol == b.symbol && a.school == b.school && a.timeframe == b.timeframe;
}

}  // namespace

int AnalysisJobs::elapsedMs(const AnalysisJob& job, Clock::time_point now) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now - job.startedAt).count());
}

JobState AnalysisJobs::stateAt(const AnalysisJob& job, Clock::time_point now) {
  if (elapsedMs(job, now) < analysisDurationMs()) return JobState::Pending;
  return job.fails ? JobState::Failed : JobState::Completed;
}

// Walks the keys from the oldest. A key whose job is already gone is simply popped. The walk stops
// at the first job that is neither older than kKeepFor nor over the cap, so at kMaxJobs the oldest
// live job is evicted to make room for one more.
void AnalysisJobs::dropExpired(Clock::time_point now) {
  while (!order_.empty()) {
    auto it = jobs_.find(order_.front());
    if (it != jobs_.end()) {
      const bool stale = now - it->second->startedAt > kKeepFor;
      if (!stale && jobs_.size() < kMaxJobs) break;
      jobs_.erase(it);
    }
    order_.pop_front();
  }
}

int AnalysisJobs::pendingFor(int64_t ownerId, Clock::time_point now) const {
  int pending = 0;
  // The map orders keys by (owner, id). lower_bound with an empty id lands on the owner's first
  // key, and the loop stops at the first key of another owner. It runs under the mutex held by
  // start.
  for (auto it = jobs_.lower_bound({ownerId, std::string()}); it != jobs_.end() && it->first.first == ownerId; ++it)
    if (stateAt(*it->second, now) == JobState::Pending) ++pending;
  return pending;
}

AnalysisJobs::Started AnalysisJobs::start(AnalysisJob job, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  dropExpired(now);
  Key key{job.ownerId, job.request.requestId};
  if (auto it = jobs_.find(key); it != jobs_.end()) {
    const AnalysisJob& existing = *it->second;
    if (!sameView(existing.request, job.request))
      throw ApiError{409, "该请求编号已用于其他解盘，请重新发起", "REQUEST_ID_CONFLICT"};
    // A pending or completed job is joined. A failed one falls through, is counted against the
    // limit like any new job, and is then overwritten.
    if (stateAt(existing, now) != JobState::Failed) return {it->second, true};
  }
  if (pendingFor(job.ownerId, now) >= kMaxPendingPerOwner)
    throw ApiError{429, "同时进行的解盘过多，请稍后再试", "TOO_MANY_ANALYSES", 5};
  auto stored = std::make_shared<const AnalysisJob>(std::move(job));
  // The count must be taken before the assignment below, which would otherwise always create the
  // key.
  const bool replacing = jobs_.count(key) > 0;  // a failed job keeps its place in the start order
  jobs_[key] = stored;
  if (!replacing) order_.push_back(std::move(key));
  return {stored, false};
}

std::shared_ptr<const AnalysisJob> AnalysisJobs::find(int64_t ownerId, const std::string& requestId,
                                                      Clock::time_point now) {
  std::lock_guard lock(mutex_);
  dropExpired(now);
  auto it = jobs_.find({ownerId, requestId});
  return it == jobs_.end() ? nullptr : it->second;
}

nlohmann::json failedAnalysisEnvelope() {
  return {{"_ombrix_error", true},
          {"status", 500},
          {"detail", {{"message", kFailedMessage}, {"code", "ANALYSIS_FAILED"}}}};
}

nlohmann::json pollRecord(const AnalysisJob& job, AnalysisJobs::Clock::time_point now) {
  nlohmann::json out = {{"request_id", job.request.requestId}};
  switch (AnalysisJobs::stateAt(job, now)) {
    case JobState::Completed:
      out["state"] = "completed";
      out["result"] = job.result;
      break;
    case JobState::Failed:
      out["state"] = "failed";
      out["error"] = {{"message", kFailedMessage}, {"code", "ANALYSIS_FAILED"}};
      break;
    case JobState::Pending: {
      out["state"] = "pending";
      const int elapsed = AnalysisJobs::elapsedMs(job, now);
      for (const auto& phase : analysisPhases())
        if (phase.atMs <= elapsed) out["phase"] = phase.phase;
      break;
    }
  }
  return out;
}

}  // namespace devservice
