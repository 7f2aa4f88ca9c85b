// Analysis ("解盘") requests: POST /api/panjie/analyze streams progress lines and the result as
// line-delimited JSON; GET /api/panjie/requests/analyze/<request_id> answers pending, completed (with the
// record the stream delivers) or failed, so a client whose connection dropped still gets its answer.
// POST /api/panjie/ask streams a follow-up answer (progress, answer_delta lines with the answer so far,
// then the result) and GET /api/panjie/requests/ask/<request_id> recovers it the same way. Finished
// analyses and their follow-ups are kept per user: GET /api/panjie/history and /api/panjie/history/<id>.
// GET /api/panjie/schools lists the schools; GET /api/panjie/packet previews the market snapshot of a view.
//
// Development faults (only with --dev-mailbox): POST /api/dev/fault arms a one-shot fault for the next
// analyze request ({"path": "/api/panjie/analyze", "mode": "cut", "after_lines": n} drops the connection
// after n lines; the ask path takes the same faults; {"mode": "status", "status": 502} answers that status; {"mode": "fail"} lets the
// analysis end failed), DELETE /api/dev/fault?path=... disarms it. The request header
// "X-Ombrix-Dev-Fault: cut-after-<n> | status-<code> | fail" does the same for one request. The analysis
// itself always runs and is kept, as it would be behind a real gateway.
#include <algorithm>
#include <random>

#include "content_hash.h"
#include "dev_faults.h"
#include "log.h"
#include "analysis/ask_jobs.h"
#include "analysis/history_store.h"
#include "panjie_jobs.h"
#include "routes.h"

namespace devservice {
namespace {

using Clock = AnalysisJobs::Clock;
// Route path, also the key under which faults for analyses are armed.
constexpr const char* kAnalyzePath = "/api/panjie/analyze";
constexpr const char* kAskPath = "/api/panjie/ask";
constexpr const char* kFaultHeader = "x-ombrix-dev-fault";
// One more candle than this is fetched, so 240 closed ones remain after the live candle is
// dropped.
constexpr int kAnalysisCandles = 240;
constexpr size_t kMinimumCandles = 20;  // fewer closed candles hold no structure worth reading
// The limit is counted in bytes of the UTF-8 text, not in characters.
constexpr size_t kMaxQuestionBytes = 2000;

// State shared by every panjie route through one shared_ptr. jobs holds analyses in flight,
// questions holds follow-up jobs, history is the per-user store under dataDir/analysis.sqlite3,
// and faults holds armed development faults. The Services reference must outlive it.
struct PanjieState {
  explicit PanjieState(Services& s) : services(s), history(s.options.dataDir / "analysis.sqlite3") {}
  Services& services;
  AnalysisJobs jobs;
  analysis::AskJobs questions;
  analysis::HistoryStore history;
  DevFaults faults;
};

int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string generatedRequestId() {
  // Seeded once per thread, so concurrent handlers never share a generator. The "srv-" prefix
  // marks ids made by the server rather than sent by the client.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return "srv-" + hex64(rng());
}

// A text field that may be absent; any other type is a 400.
std::string optionalText(const nlohmann::json& body, const char* field, const std::string& fallback) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw ApiError{400, std::string(field) + " 必须是文本", "BAD_REQUEST"};
  return it->get<std::string>();
}

// Only a JSON boolean is accepted. The string "true" is a 400.
bool optionalFlag(const nlohmann::json& body, const char* field, bool fallback) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw ApiError{400, std::string(field) + " 必须是 true 或 false", "BAD_REQUEST"};
  return it->get<bool>();
}

// Checks run in order: symbol, school, timeframe, request_id. The first one that fails decides the
// error. A client-supplied request_id lets a retried request be matched to the job already
// started.
AnalysisRequest analysisRequestFrom(const nlohmann::json& body, Services& s) {
  AnalysisRequest r;
  r.symbol = requiredString(body, "symbol", 64);
  symbolIndexOrThrow(s, r.symbol);
  r.school = requiredString(body, "school", 64);
  if (!isKnownSchool(r.school)) throw ApiError{400, "未知的解盘视角：" + r.school.substr(0, 40), "BAD_SCHOOL"};
  r.timeframe = requiredString(body, "timeframe", 16);
  if (!isAnalysisTimeframe(r.timeframe)) throw ApiError{400, "解盘周期只支持 15m、1h、4h、1d", "BAD_TIMEFRAME"};
  if (auto it = body.find("request_id"); it != body.end() && !it->is_null()) {
    if (!it->is_string() || !isValidRequestId(it->get<std::string>()))
      throw ApiError{400, "request_id 格式不正确", "BAD_REQUEST_ID"};
    r.requestId = it->get<std::string>();
  } else {
    r.requestId = generatedRequestId();
  }
  return r;
}

// The fault for this request: the header first, else a fault armed for the path. Development mode only.
std::optional<DevFault> faultFor(const Request& req, PanjieState& state, const char* path) {
  // Outside development mode the fault header is ignored entirely and armed faults are never
  // looked up.
  if (!state.services.options.devMailbox) return std::nullopt;
  const std::string header = req.header(kFaultHeader);
  // When the header is present it decides alone, and any fault armed for the path is not looked up
  // for this request.
  if (!header.empty()) {
    auto fault = devFaultFromHeader(header);
    // An unrecognised header value is a 400 rather than being ignored.
    if (!fault) throw ApiError{400, "无法识别的开发故障：" + header.substr(0, 40), "BAD_DEV_FAULT"};
    return fault;
  }
  return state.faults.take(path);
}

// Closed candles of one interval, oldest first (the live candle is left out: the analysis reads only
// what has closed, so it changes with the candle close and not with every tick).
std::vector<Candle> closedCandles(const Services& s, int symbol, const std::string& interval) {
  // An interval intervalIndex does not know falls back to one hour.
  const int index = intervalIndex(interval).value_or(kOneHour);
  std::vector<Candle> candles = s.market.klines(symbol, index, kAnalysisCandles + 1, std::nullopt);
  // The newest candle is treated as the live one and dropped. An empty list stays empty.
  if (!candles.empty()) candles.pop_back();
  return candles;
}

analysis::AnalysisInput analysisInputFor(const Services& s, const std::string& symbol, const std::string& school,
                                         const std::string& timeframe) {
  const int index = s.market.catalog().indexOf(symbol);
  analysis::AnalysisInput input;
  input.symbol = symbol;
  input.school = school;
  input.timeframe = timeframe;
  input.candles = closedCandles(s, index, timeframe);
  input.higherTimeframe = analysis::higherTimeframeOf(timeframe);
  input.higher = closedCandles(s, index, input.higherTimeframe);
  // Only the main timeframe must reach 20 closed candles. The higher timeframe may hold fewer.
  if (input.candles.size() < kMinimumCandles)
    throw ApiError{422, "K 线数据不足，暂时无法解盘", "NOT_ENOUGH_CANDLES"};
  // The reference price is the latest quote at build time, not the last close.
  input.referencePrice = s.market.latest()->symbols[static_cast<size_t>(index)].quote.price;
  input.tickSize = s.market.catalog().symbols()[static_cast<size_t>(index)].tickSize;
  return input;
}

// Copies the finished result into a history row. history_id and analyzed_at are read with get(),
// so they must be present. Missing bias, summary, confidence or reference_price fall back to empty
// or 0. visibleFromMs hides the row until the analysis would have finished.
analysis::HistoryEntry historyEntryFor(const AnalysisJob& job, int64_t visibleFromMs) {
  const nlohmann::json& result = job.result;
  const nlohmann::json& a = result["analysis"];
  analysis::HistoryEntry e;
  e.id = result["history_id"].get<std::string>();
  e.userId = job.ownerId;
  e.symbol = job.request.symbol;
  e.school = job.request.school;
  e.timeframe = job.request.timeframe;
  e.bias = a.value("bias", "");
  e.summary = a.value("summary", "");
  e.confidence = a.value("confidence", 0);
  e.referencePrice = result["packet"].value("reference_price", 0.0);
  e.analyzedAt = result["analyzed_at"].get<std::string>();
  e.visibleFromMs = visibleFromMs;
  e.snapshot = {{"packet", result["packet"]}, {"analysis", a}};
  return e;
}

// Streams the phases still ahead of the job at their times, then the result; with `cutAfter` the
// connection drops once that many lines were sent.
class AnalysisStream {
 public:
  AnalysisStream(std::shared_ptr<const AnalysisJob> job, std::optional<int> cutAfter)
      : job_(std::move(job)), cutAfter_(cutAfter) {}

  // Each call yields one piece: how long to wait, the text, and whether to go on, finish or cut.
  // Waits are measured from the job's start, so a request that joins a job late gets phases
  // already past with no wait, back to back.
  StreamPiece operator()() {
    // The cut check comes before counting. cutAfter 0 drops the connection before any line;
    // cutAfter 2 sends two lines, then cuts.
    if (cutAfter_ && sent_ >= *cutAfter_) return {std::chrono::milliseconds(0), std::string(), StreamPiece::Then::Cut};
    const int elapsed = AnalysisJobs::elapsedMs(*job_, Clock::now());
    const auto& phases = analysisPhases();
    // Counts progress lines and the result line alike.
    ++sent_;
    if (next_ < phases.size()) {
      const AnalysisPhase& phase = phases[next_++];
      return {waitUntil(phase.atMs, elapsed), progressRecord(job_->request, phase).dump() + "\n"};
    }
    // A failing job streams the failure envelope, even though its result was built.
    const nlohmann::json data = job_->fails ? failedAnalysisEnvelope() : job_->result;
    const nlohmann::json line = {{"type", "result"}, {"data", data}};
    return {waitUntil(analysisDurationMs(), elapsed), line.dump() + "\n", StreamPiece::Then::Finish};
  }

 private:
  // Never negative: a time already passed means send now.
  static std::chrono::milliseconds waitUntil(int atMs, int elapsedMs) {
    return std::chrono::milliseconds(std::max(0, atMs - elapsedMs));
  }

  std::shared_ptr<const AnalysisJob> job_;
  std::optional<int> cutAfter_;
  // Index of the next phase to send.
  size_t next_ = 0;
  // Lines sent so far, compared with cutAfter_.
  int sent_ = 0;
};

// Without progress the answer is the plain JSON record, sent when the analysis is done.
class AnalysisAnswer {
 public:
  // Used only when progress is off and no cut is armed.
  explicit AnalysisAnswer(std::shared_ptr<const AnalysisJob> job) : job_(std::move(job)) {}

  StreamPiece operator()() {
    const int elapsed = AnalysisJobs::elapsedMs(*job_, Clock::now());
    // A single piece, held back until the analysis time has passed since the job started. A late
    // joiner gets it at once.
    const auto wait = std::chrono::milliseconds(std::max(0, analysisDurationMs() - elapsed));
    const nlohmann::json data = job_->fails ? failedAnalysisEnvelope() : job_->result;
    return {wait, data.dump(), StreamPiece::Then::Finish};
  }

 private:
  std::shared_ptr<const AnalysisJob> job_;
};

Response analyze(const Request& req, PanjieState& state) {
  Services& s = state.services;
  const UserRow user = requireUser(req, s);
  const nlohmann::json body = req.jsonObject();
  AnalysisRequest request = analysisRequestFrom(body, s);
  const bool progress = optionalFlag(body, "progress", true);
  const std::optional<DevFault> fault = faultFor(req, state, kAnalyzePath);

  // Computed before the result is built, so the result and the history entry carry the same
  // finishing time.
  const int64_t finishedAtMs = wallMs() + analysisDurationMs();
  AnalysisJob job;
  job.ownerId = user.id;
  job.startedAt = Clock::now();
  job.fails = fault && fault->kind == DevFault::Kind::Fail;
  // The whole result is built right here, before the job is registered. The streams only pace its
  // delivery.
  job.result = buildAnalysisResult(request, user.id, analysisInputFor(s, request.symbol, request.school, request.timeframe),
                                   finishedAtMs);
  job.request = std::move(request);
  // If the request_id matches a running job, start reports joined, and started.job is what both
  // streams and the log then read. The history row is then not saved a second time.
  const auto started = state.jobs.start(std::move(job), Clock::now());
  // Stored at once but listed only from the moment the analysis finishes; a failing one is never stored.
  if (!started.joined && !started.job->fails) state.history.save(historyEntryFor(*started.job, finishedAtMs));

  // The local request was moved into the job, so the request is read back from started.job.
  const AnalysisRequest& r = started.job->request;
  logInfo("panjie_analyze", {{"symbol", r.symbol},
                             {"timeframe", r.timeframe},
                             {"request_id", r.requestId},
                             {"joined", started.joined ? "yes" : "no"},
                             {"fault", !fault ? "none" : req.header(kFaultHeader).empty() ? "armed" : "header"}});

  // A status fault is answered only after the job has started and been saved. The analysis still
  // exists and can be polled; only this response is the error.
  if (fault && fault->kind == DevFault::Kind::Status)
    return errorResponse(ApiError{fault->status, "上游服务暂时不可用，请稍后重试", "DEV_FAULT"});
  std::optional<int> cutAfter;
  if (fault && fault->kind == DevFault::Kind::Cut) cutAfter = fault->afterLines;
  // With progress off, the answer is one JSON document. A cut fault forces the line stream even
  // when progress is false.
  if (!progress && !cutAfter) return Response::streamed("application/json", AnalysisAnswer(started.job));
  return Response::streamed("application/x-ndjson", AnalysisStream(started.job, cutAfter));
}

Response pollAnalysis(const Request& req, PanjieState& state) {
  const UserRow user = requireUser(req, state.services);
  const std::string id = req.param("request_id");
  if (!isValidRequestId(id)) throw ApiError{400, "request_id 格式不正确", "BAD_REQUEST_ID"};
  const auto now = Clock::now();
  // The lookup includes the owner id, so another user's request_id answers 404 like an unknown
  // one.
  auto job = state.jobs.find(user.id, id, now);
  if (!job) throw ApiError{404, "未找到该解盘请求", "REQUEST_NOT_FOUND"};
  return Response::json(pollRecord(*job, now));
}

Response listSchools() {
  nlohmann::json schools = nlohmann::json::array();
  // Every known school is listed with available set to true.
  for (std::string_view name : knownSchools()) schools.push_back({{"name", name}, {"available", true}});
  return Response::json({{"schools", schools}});
}

// Needs no sign-in. School defaults to ICT/SMC and timeframe to 1h. The full analysis is built,
// but only its packet is returned, and nothing is stored or started.
Response previewPacket(const Request& req, PanjieState& state) {
  Services& s = state.services;
  const std::string symbol = req.queryValue("symbol").value_or("");
  symbolIndexOrThrow(s, symbol);
  const std::string school = req.queryValue("school").value_or("ICT/SMC");
  if (!isKnownSchool(school)) throw ApiError{400, "未知的解盘视角：" + school.substr(0, 40), "BAD_SCHOOL"};
  const std::string timeframe = req.queryValue("timeframe").value_or("1h");
  if (!isAnalysisTimeframe(timeframe)) throw ApiError{400, "解盘周期只支持 15m、1h、4h、1d", "BAD_TIMEFRAME"};
  const auto built = analysis::buildAnalysis(analysisInputFor(s, symbol, school, timeframe));
  return Response::json({{"packet", built.packet}});
}

Response listHistory(const Request& req, PanjieState& state) {
  const UserRow user = requireUser(req, state.services);
  int limit = 50;
  if (auto text = req.queryValue("limit")) {
    try {
      // Unlike from_chars elsewhere, stoi accepts leading spaces and trailing text, so "10abc"
      // gives 10. Non-numbers and overflow throw and become the 400.
      limit = std::stoi(*text);
    } catch (const std::exception&) {
      throw ApiError{400, "limit 必须是 1 到 100 的整数", "BAD_REQUEST"};
    }
    if (limit < 1 || limit > 100) throw ApiError{400, "limit 必须是 1 到 100 的整数", "BAD_REQUEST"};
  }
  // The current time is passed so the store can compare it with each row's visibleFromMs.
  return Response::json({{"items", state.history.list(user.id, limit, wallMs())}});
}

Response historyDetail(const Request& req, PanjieState& state) {
  const UserRow user = requireUser(req, state.services);
  // The id is not format-checked here. An unknown id, or another user's, is a 404.
  auto detail = state.history.detail(user.id, req.param("id"), wallMs());
  if (!detail) throw ApiError{404, "未找到这条解盘记录", "HISTORY_NOT_FOUND"};
  return Response::json(*detail);
}

// Streams a question's timeline from where the job stands, then the result.
class AskStream {
 public:
  // steps_ is built from job_->answer in the initialiser list. This works because job_ is declared
  // before steps_ and so is already set.
  AskStream(std::shared_ptr<const analysis::AskJob> job, std::optional<int> cutAfter)
      : job_(std::move(job)), cutAfter_(cutAfter), steps_(analysis::askTimeline(job_->answer)) {}

  StreamPiece operator()() {
    if (cutAfter_ && sent_ >= *cutAfter_) return {std::chrono::milliseconds(0), std::string(), StreamPiece::Then::Cut};
    const int elapsed = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - job_->startedAt).count());
    ++sent_;
    if (next_ < steps_.size()) {
      const analysis::AskStep& step = steps_[next_++];
      nlohmann::json line;
      // Steps with a phase become progress lines. The others send the answer's first answerBytes
      // bytes with replace set, so the client swaps its text rather than appending. Example:
      // answer "abcdef" with answerBytes 3 sends "abc".
      if (!step.phase.empty())
        line = {{"type", "progress"}, {"phase", step.phase}, {"request_id", job_->requestId}};
      else
        line = {{"type", "answer_delta"}, {"text", job_->answer.substr(0, step.answerBytes)}, {"replace", true}};
      return {wait(step.atMs, elapsed), line.dump() + "\n"};
    }
    // A failing job sends the failure envelope in place of answer, history_id and request_id.
    const nlohmann::json data = job_->fails ? analysis::failedAskEnvelope()
                                            : nlohmann::json{{"answer", job_->answer},
                                                             {"history_id", job_->historyId},
                                                             {"request_id", job_->requestId}};
    return {wait(analysis::askDurationMs(), elapsed), nlohmann::json{{"type", "result"}, {"data", data}}.dump() + "\n",
            StreamPiece::Then::Finish};
  }

 private:
  static std::chrono::milliseconds wait(int atMs, int elapsedMs) {
    return std::chrono::milliseconds(std::max(0, atMs - elapsedMs));
  }
  std::shared_ptr<const analysis::AskJob> job_;
  std::optional<int> cutAfter_;
  std::vector<analysis::AskStep> steps_;
  size_t next_ = 0;
  int sent_ = 0;
};

// Checks run in order: question, rejection of a whitespace-only question, history_id, request_id.
// The history lookup comes after them.
Response ask(const Request& req, PanjieState& state) {
  Services& s = state.services;
  const UserRow user = requireUser(req, s);
  const nlohmann::json body = req.jsonObject();
  const std::string question = requiredString(body, "question", kMaxQuestionBytes);
  if (question.find_first_not_of(" \t\r\n") == std::string::npos)
    throw ApiError{400, "问题不能为空", "EMPTY_QUESTION"};
  const std::string historyId = requiredString(body, "history_id", 64);
  analysis::AskJob job;
  job.ownerId = user.id;
  job.historyId = historyId;
  job.question = question;
  job.startedAt = Clock::now();
  if (auto it = body.find("request_id"); it != body.end() && !it->is_null()) {
    if (!it->is_string() || !isValidRequestId(it->get<std::string>()))
      throw ApiError{400, "request_id 格式不正确", "BAD_REQUEST_ID"};
    job.requestId = it->get<std::string>();
  } else {
    job.requestId = generatedRequestId();
  }
  const int64_t finishedAtMs = wallMs() + analysis::askDurationMs();
  // The analysis must be this user's and finished.
  const auto snapshot = state.history.snapshot(user.id, historyId, wallMs());
  if (!snapshot) throw ApiError{404, "未找到这条解盘记录", "HISTORY_NOT_FOUND"};
  // Faults are looked up only after the history check. A request that ends in 404 never reaches
  // faultFor.
  const std::optional<DevFault> fault = faultFor(req, state, kAskPath);
  job.fails = fault && fault->kind == DevFault::Kind::Fail;
  // The answer is computed at once from the stored analysis and packet. The stream only paces it.
  job.answer = analysis::followUpAnswer(question, (*snapshot)["analysis"], (*snapshot)["packet"]);
  const auto started = state.questions.start(std::move(job), Clock::now());
  // The question and answer are saved once: not for a joined request and not for a failing one.
  // The finishing time is passed with them.
  if (!started.joined && !started.job->fails)
    state.history.addExchange(user.id, historyId, started.job->requestId, question, started.job->answer, finishedAtMs);
  logInfo("panjie_ask", {{"request_id", started.job->requestId}, {"joined", started.joined ? "yes" : "no"}});
  // As with analyze, the job is started and saved before a status fault answers.
  if (fault && fault->kind == DevFault::Kind::Status)
    return errorResponse(ApiError{fault->status, "上游服务暂时不可用，请稍后重试", "DEV_FAULT"});
  std::optional<int> cutAfter;
  if (fault && fault->kind == DevFault::Kind::Cut) cutAfter = fault->afterLines;
  // Follow-ups always stream as line-delimited JSON. Unlike analyze, there is no progress switch.
  return Response::streamed("application/x-ndjson", AskStream(started.job, cutAfter));
}

Response pollAsk(const Request& req, PanjieState& state) {
  const UserRow user = requireUser(req, state.services);
  const std::string id = req.param("request_id");
  if (!isValidRequestId(id)) throw ApiError{400, "request_id 格式不正确", "BAD_REQUEST_ID"};
  // Looked up by owner and id. Unlike the analysis lookup, no time is passed here.
  auto job = state.questions.find(user.id, id);
  if (!job) throw ApiError{404, "未找到该追问请求", "REQUEST_NOT_FOUND"};
  return Response::json(analysis::askPollRecord(*job, Clock::now()));
}

Response armFault(const Request& req, PanjieState& state) {
  const nlohmann::json body = req.jsonObject();
  // The path defaults to the analyze route. Only the analyze and ask paths may be armed.
  const std::string path = optionalText(body, "path", kAnalyzePath);
  if (path != kAnalyzePath && path != kAskPath) throw ApiError{400, "该路径不支持开发故障：" + path.substr(0, 60), "BAD_DEV_FAULT"};
  const DevFault fault = devFaultFromJson(body);
  // mode is read back only after devFaultFromJson has accepted the body.
  const std::string mode = body["mode"].get<std::string>();
  state.faults.arm(path, fault);
  logInfo("dev_fault_armed", {{"path", path}, {"mode", mode}});
  return Response::json({{"armed", true}, {"path", path}, {"mode", mode}});
}

Response disarmFault(const Request& req, PanjieState& state) {
  // The path is not checked here, and a missing one means the analyze route.
  const std::string path = req.queryValue("path").value_or(kAnalyzePath);
  state.faults.clear(path);
  return Response::json({{"armed", false}, {"path", path}});
}

}  // namespace

void registerPanjieRoutes(Router& router, Services& services) {
  // Lives as long as the routes that use it: for the whole run of the service.
  auto state = std::make_shared<PanjieState>(services);
  // Each lambda holds a copy of the shared_ptr, so the state lives as long as any registered
  // handler.
  router.add(http::verb::post, kAnalyzePath, [state](const Request& r) { return analyze(r, *state); },
             Execution::Blocking);
  router.add(http::verb::get, "/api/panjie/requests/analyze/{request_id}",
             [state](const Request& r) { return pollAnalysis(r, *state); }, Execution::Blocking);
  // The schools list needs no state and no sign-in.
  router.add(http::verb::get, "/api/panjie/schools", [](const Request&) { return listSchools(); });
  router.add(http::verb::get, "/api/panjie/packet", [state](const Request& r) { return previewPacket(r, *state); },
             Execution::Blocking);
  router.add(http::verb::get, "/api/panjie/history", [state](const Request& r) { return listHistory(r, *state); },
             Execution::Blocking);
  router.add(http::verb::get, "/api/panjie/history/{id}", [state](const Request& r) { return historyDetail(r, *state); },
             Execution::Blocking);
  router.add(http::verb::post, kAskPath, [state](const Request& r) { return ask(r, *state); }, Execution::Blocking);
  router.add(http::verb::get, "/api/panjie/requests/ask/{request_id}",
             [state](const Request& r) { return pollAsk(r, *state); }, Execution::Blocking);
  // The fault routes exist only in development mode, and they are not registered as Blocking.
  if (!services.options.devMailbox) return;
  router.add(http::verb::post, "/api/dev/fault", [state](const Request& r) { return armFault(r, *state); });
  router.add(http::verb::delete_, "/api/dev/fault", [state](const Request& r) { return disarmFault(r, *state); });
}

}  // namespace devservice
