/*
 * Keeps follow-up jobs keyed by owner id and request id, and works out their state from elapsed
 * time alone. A job is finished once askDurationMs has passed since startedAt. From that and the
 * fails flag, askPollRecord reports pending, failed or completed. start evicts the oldest keys
 * beyond kMaxJobs, lets a retry of the same history and question join the stored job, and caps
 * each owner's unfinished jobs. askTimeline spreads the progress lines and answer slices over the
 * same schedule.
 */
#include "ask_jobs.h"

#include <algorithm>

#include "router.h"

namespace devservice::analysis {
namespace {

constexpr const char* kFailedMessage = "暂时无法完成追问，请重试";
constexpr int kAnswerStartMs = 600;
constexpr int kAnswerEndMs = 2000;
// Slice i (1-based) is emitted at 600 + 1400*(i-1)/7 ms, so the eight slices fall at 600, 800, …
// 2000.
constexpr size_t kPieces = 8;

int elapsedMs(const AskJob& job, AskJobs::Clock::time_point now) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now - job.startedAt).count());
}

// Cuts at a UTF-8 character boundary at or before `bytes`.
size_t characterBoundary(const std::string& text, size_t bytes) {
  // Steps back over UTF-8 continuation bytes (10xxxxxx), so a slice never ends inside a character.
  // A cut at 0 or at the full size is kept as it is.
  bytes = std::min(bytes, text.size());
  while (bytes > 0 && bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return bytes;
}

}  // namespace

std::vector<AskStep> askTimeline(const std::string& answer) {
  std::vector<AskStep> steps{{0, "checking_reply", 0}, {300, "answering_question", 0}};
  for (size_t i = 1; i <= kPieces; ++i) {
    const int at = kAnswerStartMs + static_cast<int>((kAnswerEndMs - kAnswerStartMs) * (i - 1) / (kPieces - 1));
    // Slice i covers the first size*i/8 bytes. A 100-byte answer is cut at 12, 25, 37, 50, 62, 75,
    // 87 and 100 before boundary adjustment.
    steps.push_back({at, "", characterBoundary(answer, answer.size() * i / kPieces)});
  }
  steps.push_back({2200, "preparing_answer", 0});
  steps.push_back({2400, "saving_answer", 0});
  return steps;
}

int askDurationMs() { return 2600; }

bool AskJobs::finished(const AskJob& job, Clock::time_point now) { return elapsedMs(job, now) >= askDurationMs(); }

AskJobs::Started AskJobs::start(AskJob job, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  while (jobs_.size() >= kMaxJobs && !order_.empty()) {
    jobs_.erase(order_.front());
    order_.pop_front();
  }
  Key key{job.ownerId, job.requestId};
  if (auto it = jobs_.find(key); it != jobs_.end()) {
    const AskJob& existing = *it->second;
    if (existing.historyId != job.historyId || existing.question != job.question)
      throw ApiError{409, "该请求编号已用于其他追问，请重新发送", "REQUEST_ID_CONFLICT"};
    // A finished failed job is not joined. Control falls through and the new job replaces it under
    // the same key.
    if (!(existing.fails && finished(existing, now))) return {it->second, true};
  }
  // Joined retries return above, so they never count against the per-owner cap.
  int pending = 0;
  for (const auto& [k, j] : jobs_)
    if (k.first == job.ownerId && !finished(*j, now)) ++pending;
  if (pending >= kMaxPendingPerOwner) throw ApiError{429, "追问过于频繁，请稍后再试", "TOO_MANY_QUESTIONS", 30};
  auto stored = std::make_shared<const AskJob>(std::move(job));
  // A replaced key keeps its original place in the eviction order.
  if (!jobs_.count(key)) order_.push_back(key);
  jobs_[key] = stored;
  return {stored, false};
}

std::shared_ptr<const AskJob> AskJobs::find(int64_t ownerId, const std::string& requestId) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find({ownerId, requestId});
  return it == jobs_.end() ? nullptr : it->second;
}

nlohmann::json failedAskEnvelope() {
  return {{"_ombrix_error", true}, {"status", 500}, {"detail", {{"message", kFailedMessage}, {"code", "ASK_FAILED"}}}};
}

nlohmann::json askPollRecord(const AskJob& job, AskJobs::Clock::time_point now) {
  nlohmann::json out = {{"request_id", job.requestId}};
  if (!AskJobs::finished(job, now)) {
    out["state"] = "pending";
    return out;
  }
  if (job.fails) {
    out["state"] = "failed";
    out["error"] = {{"message", kFailedMessage}, {"code", "ASK_FAILED"}};
    return out;
  }
  out["state"] = "completed";
  out["result"] = {{"answer", job.answer}, {"history_id", job.historyId}, {"request_id", job.requestId}};
  return out;
}

}  // namespace devservice::analysis
