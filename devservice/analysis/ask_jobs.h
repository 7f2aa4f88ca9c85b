#pragma once
// Follow-up questions in flight and answered, per owner and request id: the stream and the recovery poll
// (GET /api/panjie/requests/ask/<request_id>) deliver the same answer, and a retry with the same request
// id joins the existing question instead of asking again.
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace devservice::analysis {

struct AskJob {
  std::string requestId;
  int64_t ownerId = 0;
  std::string historyId;
  std::string question;
  std::string answer;
  std::chrono::steady_clock::time_point startedAt;
  bool fails = false;
};

// The timeline of a question: progress phases, the answer growing piece by piece, then the result.
struct AskStep {
  int atMs = 0;
  std::string phase;    // a progress line when set
  size_t answerBytes = 0;  // otherwise an answer_delta line with the answer's first bytes
};
std::vector<AskStep> askTimeline(const std::string& answer);
int askDurationMs();

class AskJobs {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxJobs = 4096;
  static constexpr int kMaxPendingPerOwner = 6;

  struct Started {
    std::shared_ptr<const AskJob> job;
    bool joined = false;
  };
  // Throws ApiError 409 when the id was used for another question, 429 when too many are running.
  Started start(AskJob job, Clock::time_point now);
  std::shared_ptr<const AskJob> find(int64_t ownerId, const std::string& requestId);

  static bool finished(const AskJob& job, Clock::time_point now);

 private:
  using Key = std::pair<int64_t, std::string>;
  std::mutex mutex_;
  std::map<Key, std::shared_ptr<const AskJob>> jobs_;
  std::deque<Key> order_;
};

nlohmann::json askPollRecord(const AskJob& job, AskJobs::Clock::time_point now);
nlohmann::json failedAskEnvelope();

}  // namespace devservice::analysis
