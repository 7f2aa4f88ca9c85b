/*
 * Runs HTTPS requests for the page on one worker thread that owns a curl multi handle. The public
 * methods check their arguments and post closures to the worker, which prepares one Transfer per
 * fetch, starts it on send and answers through Answer objects. Curl callbacks collect the response
 * head, which goes out as the send answer once the final head ends or the first body byte arrives.
 * They also buffer body chunks until the page reads them over the bridge or a BodyChannel takes
 * them, pausing curl once 4 MiB wait unread. Cookies live in a share handle and are written back
 * to the jar after each round in which transfers finished.
 */
#include "egress/http_egress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include <curl/curl.h>
#include <openssl/rand.h>

#include "encoding/base64.h"
#include "egress/cookie_jar.h"
#include "egress/http_request.h"
#include "egress/scope.h"

namespace ombrix::egress {
namespace {

// Counts transfers from fetch until erase; fetch refuses a new one once this many exist, so a
// 257th concurrent request fails until another is cancelled or read to its end.
constexpr std::size_t kMaxLiveTransfers = 256;
// Read size when readBody gets no max; a given max is clamped to 1..kMaxReadBytes, so max 0 reads
// up to 1 byte and 20 MiB reads up to 8 MiB.
constexpr std::size_t kDefaultReadBytes = 1024 * 1024;
constexpr std::size_t kMaxReadBytes = 8 * 1024 * 1024;
// Once this many bytes wait unread in the transfer or its channel, onBody pauses curl instead of
// buffering more.
constexpr std::size_t kPauseAtBytes = 4 * 1024 * 1024;
constexpr long kConnectTimeoutMs = 15000;
constexpr const char* kUserAgent = "OmbrixView/1.4";

using json = nlohmann::json;

// Set by enableBodyChannels; only then does handOverHead add a bodyUrl with a fresh key.
std::atomic<bool> bodyChannelsEnabled{false};
std::mutex currentMutex;
// Held weakly so it never keeps the egress alive; read and written only under currentMutex, from
// any thread.
std::weak_ptr<HttpEgress> current;

// Sixteen bytes from OpenSSL's generator written as 32 lowercase hex characters; an empty string
// when the generator fails, which handOverHead takes as no bodyUrl.
std::string randomKey() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char byte : bytes) {
    key.push_back(kHex[byte >> 4]);
    key.push_back(kHex[byte & 15]);
  }
  return key;
}

// Looks at every byte without stopping at the first difference, so the time taken does not depend
// on where a wrong key differs. An empty stored key never matches, which is how a cleared bodyKey
// refuses any later attach.
bool sameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// Accepts only positive JSON integers; 0, negatives, strings and floats give nullopt, which the
// callers turn into the invalid-request error.
std::optional<uint64_t> idArgument(const json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || !args[name].is_number_integer()) return std::nullopt;
  auto value = args[name].get<int64_t>();
  if (value <= 0) return std::nullopt;
  return static_cast<uint64_t>(value);
}

// Collapses curl results into the three texts the page sees: timeouts, TLS and certificate
// failures, and everything else as a network error.
std::string failureMessage(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return messages::kTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return messages::kTls;
    default:
      return messages::kNetwork;
  }
}

// Strips CR, LF and blanks from the end and blanks from the start, so header lines lose their line
// endings before names and values are stored.
std::string trimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return std::string(line);
}

// Lowercases only the header name and compares it with lowercase literals, so "Set-Cookie" and
// "SET-COOKIE2" both match and never reach the page.
bool isCookieHeader(std::string_view name) {
  auto equals = [&](std::string_view other) {
    return name.size() == other.size() &&
           std::equal(name.begin(), name.end(), other.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  };
  return equals("set-cookie") || equals("set-cookie2");
}

}  // namespace

struct HttpEgress::Impl {
  // One request from prepare until erase, owned by transfers. Curl callbacks reach it through the
  // PRIVATE, HEADERDATA and WRITEDATA pointers set in prepare, so it must stay alive while its
  // easy handle sits in the multi handle.
  struct Transfer {
    Impl* owner = nullptr;
    uint64_t id = 0;
    CURL* easy = nullptr;
    CurlUrl url;
    curl_slist* headerList = nullptr;
    std::string uploadBody;
    bool sent = false;  // handed to the multi handle
    // Set once the send answer has carried the head; reads and attach are refused before that.
    bool headHandedOver = false;
    bool finished = false;
    std::optional<std::string> failure;
    // At most one pending send answer and one pending read answer; a second read while one waits
    // is refused.
    std::optional<Answer> sendAnswer;
    std::optional<Answer> readAnswer;
    std::size_t readMax = kDefaultReadBytes;
    long status = 0;
    std::string statusText;
    json headers = json::array();
    // Body bytes received but not yet read; buffered is their total and is what onBody compares
    // with kPauseAtBytes.
    std::deque<std::string> chunks;
    std::size_t buffered = 0;
    bool paused = false;
    std::string bodyKey;                    // for the body scheme
    // The last time a byte went either way (or the transfer waited on the page), for the idle limit.
    std::chrono::steady_clock::time_point lastActivity;
    // Starts at -1 so the first idle check always counts as activity and sets lastActivity.
    curl_off_t bytesSeen = -1;
    std::shared_ptr<BodyChannel> channel;  // the body goes there instead of to bridge reads

    ~Transfer() {
      if (easy) curl_easy_cleanup(easy);
      curl_slist_free_all(headerList);
    }
  };

  ServiceOrigin service;
  std::chrono::milliseconds idleTimeout;
  std::string jarPath;
  // False when no path is configured or prepareCookieJar failed; cookies then stay only in the
  // share handle.
  bool jarUsable = false;
  // The jar text last loaded or written, so saveCookies can skip writing a jar that has not
  // changed.
  std::string lastJar;
  std::shared_ptr<const TrustAnchors> trust;

  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  // An easy handle that never transfers; it only loads and lists the cookies held in the share
  // handle.
  CURL* jarHandle = nullptr;

  std::mutex mutex;
  // Closures queued by post from any thread and run in order by the worker.
  std::vector<std::function<void()>> tasks;
  bool stopping = false;

  std::atomic<uint64_t> nextId{1};
  std::atomic<std::size_t> live{0};
  // Body channels may outlive the egress: their callbacks reach it only while it exists.
  struct Life {
    // Makes postIfAlive and the destructor's clearing of impl exclusive, so no task is posted once
    // the destructor has begun.
    std::mutex mutex;
    Impl* impl = nullptr;
  };
  std::shared_ptr<Life> life = std::make_shared<Life>();
  std::unordered_map<uint64_t, std::unique_ptr<Transfer>> transfers;  // worker thread only
  std::thread worker;

  Impl(const EgressConfig& config, std::shared_ptr<const TrustAnchors> anchors)
      : service(parseServiceOrigin(config.serviceOrigin)),
        idleTimeout(config.httpIdleTimeout),
        jarPath(config.cookieJarPath),
        trust(std::move(anchors)) {
    // The jar is loaded before the worker starts, so the jar handle is never used by two threads
    // at once; life->impl is set only after the handles exist.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi = curl_multi_init();
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    jarHandle = curl_easy_init();
    curl_easy_setopt(jarHandle, CURLOPT_SHARE, share);
    loadCookies();
    life->impl = this;
    worker = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      // Clearing life->impl first stops channel callbacks from posting; the stop flag is then
      // queued behind every task already posted, so those still run before the worker exits.
      std::lock_guard lock(life->mutex);
      life->impl = nullptr;
    }
    post([this] { stopping = true; });
    worker.join();
    // Transfers and the jar are handled on this thread only after join, when the worker no longer
    // touches them.
    for (auto& [id, transfer] : transfers) {
      if (transfer->channel && !transfer->finished) transfer->channel->fail(messages::kCancelled);
    }
    transfers.clear();  // curl_easy_cleanup takes each handle out of the multi handle
    saveCookies();
    curl_easy_cleanup(jarHandle);
    curl_multi_cleanup(multi);
    curl_share_cleanup(share);
  }

  // ---- cookie jar (constructor and worker thread) ----

  void loadCookies() {
    if (jarPath.empty()) return;
    jarUsable = prepareCookieJar(jarPath);
    if (!jarUsable) return;
    curl_easy_setopt(jarHandle, CURLOPT_COOKIEFILE, jarPath.c_str());
    // RELOAD makes curl read the jar file into the shared cookie store now.
    curl_easy_setopt(jarHandle, CURLOPT_COOKIELIST, "RELOAD");
    // lastJar holds curl's own serialized form, so the first save compares like with like and
    // skips an unchanged jar.
    lastJar = serializeCookies();
  }

  std::string serializeCookies() {
    curl_slist* list = nullptr;
    // Returning lastJar when the list cannot be read makes saveCookies see no change and write
    // nothing.
    if (curl_easy_getinfo(jarHandle, CURLINFO_COOKIELIST, &list) != CURLE_OK) return lastJar;
    std::string text = "# Netscape HTTP Cookie File\n";
    for (curl_slist* item = list; item; item = item->next) text.append(item->data).push_back('\n');
    curl_slist_free_all(list);
    return text;
  }

  void saveCookies() {
    if (!jarUsable) return;
    std::string text = serializeCookies();
    if (text == lastJar) return;
    // lastJar moves on only after a successful write, so a failed write is tried again after the
    // next finished transfer.
    if (replaceCookieJar(jarPath, text)) lastJar = std::move(text);
  }

  // ---- the worker ----

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    }
    // Wakes curl_multi_poll in run, so a posted task runs at once rather than after the one-second
    // poll timeout.
    curl_multi_wakeup(multi);
  }

  // Each round runs all queued tasks, drives curl, answers finished and idle transfers, then waits
  // in curl_multi_poll for network activity, a wakeup from post, or one second; that one-second
  // limit is what lets failIdleTransfers run while nothing else happens.
  void run() {
    while (true) {
      std::vector<std::function<void()>> batch;
      {
        std::lock_guard lock(mutex);
        // Swapping takes the whole queue under the lock but runs it outside, so a task may post
        // further tasks without deadlock.
        batch.swap(tasks);
      }
      for (auto& task : batch) task();
      // Checked after the batch, so tasks posted before the stop task still run.
      if (stopping) return;
      int running = 0;
      curl_multi_perform(multi, &running);
      collectFinished();
      failIdleTransfers();
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  void collectFinished() {
    int queued = 0;
    bool anyFinished = false;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      CURLcode result = message->data.result;
      // Removed before finish because settle may erase the transfer and free its easy handle; sent
      // is cleared so erase does not remove it a second time.
      curl_multi_remove_handle(multi, message->easy_handle);
      if (transfer) {
        transfer->sent = false;
        finish(*transfer, result);
        anyFinished = true;
      }
    }
    // One jar write per round, however many transfers ended in it.
    if (anyFinished) saveCookies();
  }

  // Transfers that neither received nor sent a byte within the idle limit while the service had the
  // turn (a transfer paused because the page has not read yet is waiting on the page, not the service).
  void failIdleTransfers() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Transfer*> idle;
    for (auto& [id, transfer] : transfers) {
      // Transfers not yet started, already over, or taken out of the multi handle are not timed.
      if (!transfer->sent || transfer->finished) continue;
      curl_off_t sent = 0;
      curl_off_t received = 0;
      long headBytes = 0;
      curl_easy_getinfo(transfer->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
      curl_easy_getinfo(transfer->easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
      curl_easy_getinfo(transfer->easy, CURLINFO_HEADER_SIZE, &headBytes);
      // The sum of upload, body and head bytes; any change since the last check counts as
      // activity.
      const curl_off_t bytes = sent + received + headBytes;
      // A paused transfer keeps resetting its clock, so a slow reader is not blamed on the
      // service. Example: with a 60 s limit, a transfer whose byte sum stays at 1200 from t=0
      // fails at the first check at or after t=60 s.
      if (transfer->paused || bytes != transfer->bytesSeen) {
        transfer->bytesSeen = bytes;
        transfer->lastActivity = now;
      } else if (now - transfer->lastActivity >= idleTimeout) {
        idle.push_back(transfer.get());
      }
    }
    // Failed only after the loop, because settle may erase entries from transfers while it is
    // being iterated.
    for (Transfer* transfer : idle) {
      std::cerr << "[egress] request " << transfer->id << " failed: no data for "
                << std::chrono::duration_cast<std::chrono::seconds>(idleTimeout).count() << " s\n";
      // Taken out by hand because curl never reports these as done; sent=false keeps erase from
      // removing the handle twice.
      curl_multi_remove_handle(multi, transfer->easy);
      transfer->sent = false;
      transfer->failure = messages::kNetwork;
      settle(*transfer);
    }
  }

  void finish(Transfer& transfer, CURLcode result) {
    if (result != CURLE_OK) {
      std::cerr << "[egress] request " << transfer.id << " failed: " << curl_easy_strerror(result) << '\n';
      transfer.failure = failureMessage(result);
    }
    settle(transfer);
  }

  // The transfer is over (its failure, if any, is set): answer what waits and hand over what is left.
  void settle(Transfer& transfer) {
    transfer.finished = true;
    // If the head was never handed over, the send answer is still waiting: it gets the error and
    // the transfer is dropped, or it gets the head now.
    if (!transfer.headHandedOver) {
      if (transfer.failure) {
        transfer.sendAnswer->error(*transfer.failure);
        erase(transfer.id);
        return;
      }
      handOverHead(transfer);
    }
    // With a channel the transfer ends here, since every buffered byte has already been pushed to
    // it.
    if (transfer.channel) {
      if (transfer.failure) transfer.channel->fail(*transfer.failure);
      else transfer.channel->finish();
      erase(transfer.id);
      return;
    }
    // Otherwise the transfer stays until a read drains the buffer and reports done or the failure.
    deliverRead(transfer);
  }

  void erase(uint64_t id) {
    auto found = transfers.find(id);
    if (found == transfers.end()) return;
    // The channel of an unfinished transfer is told it was cancelled rather than left waiting.
    if (found->second->sent) curl_multi_remove_handle(multi, found->second->easy);
    if (found->second->channel && !found->second->finished) found->second->channel->fail(messages::kCancelled);
    transfers.erase(found);
    live.fetch_sub(1);
  }

  Transfer* find(uint64_t id) {
    auto found = transfers.find(id);
    return found == transfers.end() ? nullptr : found->second.get();
  }

  // ---- response head and body (worker thread, some from curl callbacks) ----

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Each head restarts the header list, so with a 100 Continue before a 200 only the 200's
    // headers reach the page.
    if (line.starts_with("HTTP/")) {  // a new response head (interim ones come first)
      transfer.headers = json::array();
      std::string status = trimLine(line);
      auto firstSpace = status.find(' ');
      // For "HTTP/1.1 404 Not Found", status becomes 404 and statusText "Not Found"; for "HTTP/2
      // 200" there is no second space, substr runs to the end, and statusText stays empty.
      auto secondSpace = status.find(' ', firstSpace == std::string::npos ? status.size() : firstSpace + 1);
      if (firstSpace != std::string::npos) {
        transfer.status = std::atol(status.substr(firstSpace + 1, secondSpace - firstSpace - 1).c_str());
        transfer.statusText = secondSpace == std::string::npos ? "" : trimLine(status.substr(secondSpace + 1));
      }
    } else if (trimLine(line).empty()) {  // end of a head
      // 101 is not treated as interim, so a protocol switch hands its head over too.
      bool interim = transfer.status >= 100 && transfer.status < 200 && transfer.status != 101;
      // A final head with an empty body never reaches onBody, so the head goes out here.
      if (!interim && !transfer.headHandedOver) transfer.owner->handOverHead(transfer);
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string name = trimLine(line.substr(0, colon));
      if (!isCookieHeader(name)) transfer.headers.push_back({name, trimLine(line.substr(colon + 1))});
    }
    return size * count;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.channel) {
      // The channel's own buffer decides the pause; the first callback given to BodyChannel in
      // openBodyChannel resumes the transfer.
      if (transfer.channel->buffered() >= kPauseAtBytes) {
        transfer.paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      transfer.channel->push(std::string(data, size * count));
      return size * count;
    }
    if (transfer.buffered >= kPauseAtBytes) {
      transfer.paused = true;
      return CURL_WRITEFUNC_PAUSE;  // curl keeps this chunk and hands it over again after resuming
    }
    // Hands the head over if the end of the head has not done so, so the send answer always comes
    // before any body data.
    if (!transfer.headHandedOver) transfer.owner->handOverHead(transfer);
    transfer.chunks.emplace_back(data, size * count);
    transfer.buffered += size * count;
    // insideCallback keeps deliverRead from calling curl_easy_pause while curl is inside this
    // write callback.
    transfer.owner->deliverRead(transfer, /*insideCallback=*/true);
    return size * count;
  }

  void handOverHead(Transfer& transfer) {
    transfer.headHandedOver = true;
    char* effective = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
    // status stays 0 when no status line was parsed; curl's response code fills it then.
    if (transfer.status == 0) curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &transfer.status);
    json head = {{"status", transfer.status},
                 {"statusText", transfer.statusText},
                 {"url", effective ? effective : ""},
                 {"headers", std::move(transfer.headers)},
                 {"bodyId", transfer.id}};
    if (bodyChannelsEnabled) {
      // A fresh key per head; the page gets it only in bodyUrl, and attach compares it with
      // sameKey.
      transfer.bodyKey = randomKey();
      if (!transfer.bodyKey.empty()) {
        head["bodyUrl"] = "ombrix-egress://body/" + std::to_string(transfer.id) + "?key=" + transfer.bodyKey;
      }
    }
    transfer.sendAnswer->value(std::move(head));
    // The send answer is used once; the headers were moved into head, so they are reset to an
    // empty array.
    transfer.sendAnswer.reset();
    transfer.headers = json::array();
  }

  // Takes whole chunks while they fit and splits the first that does not. Example: readMax 1 MiB
  // with two 600 KiB chunks returns 600 KiB plus the first 424 KiB of the second, leaving 176 KiB
  // queued.
  std::string takeBuffered(Transfer& transfer) {
    std::string data;
    while (!transfer.chunks.empty() && data.size() < transfer.readMax) {
      std::string& front = transfer.chunks.front();
      std::size_t room = transfer.readMax - data.size();
      if (front.size() <= room) {
        // Moving the first chunk avoids a copy when it fits whole.
        if (data.empty()) data = std::move(front); else data.append(front);
        transfer.chunks.pop_front();
      } else {
        data.append(front, 0, room);
        front.erase(0, room);
      }
    }
    transfer.buffered -= data.size();
    return data;
  }

  void deliverRead(Transfer& transfer, bool insideCallback = false) {
    if (!transfer.readAnswer) return;
    if (transfer.buffered > 0) {
      std::string data = takeBuffered(transfer);
      // done only when the whole body arrived without failure and this read emptied the buffer; a
      // failure after buffered bytes is reported by the next read.
      bool done = transfer.finished && !transfer.failure && transfer.buffered == 0;
      Answer answer = std::move(*transfer.readAnswer);
      transfer.readAnswer.reset();
      answer.value({{"data", encodeBase64(data)}, {"done", done}});
      if (done) {
        erase(transfer.id);
      } else if (transfer.paused && !insideCallback) {
        transfer.paused = false;
        curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
      }
      return;
    }
    if (!transfer.finished) return;  // wait for bytes or the end
    Answer answer = std::move(*transfer.readAnswer);
    transfer.readAnswer.reset();
    if (transfer.failure) answer.error(*transfer.failure);
    else answer.value({{"data", ""}, {"done", true}});
    erase(transfer.id);
  }

  // ---- operations (posted to the worker) ----

  void prepare(uint64_t id, HttpRequest request) {
    // Builds the easy handle but does not start it; start does that on send. The URL object moves
    // into the transfer because CURLOPT_CURLU keeps using it.
    auto transfer = std::make_unique<Transfer>();
    transfer->owner = this;
    transfer->id = id;
    transfer->url = std::move(request.url);
    transfer->easy = curl_easy_init();
    CURL* easy = transfer->easy;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_CURLU, transfer->url.get());
    // Only https, and no redirects followed: a 3xx reaches the page as an ordinary response.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, the jar is loaded once
    // An empty string asks curl to offer every encoding it supports and decode the body, so the
    // page reads decoded bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Extra anchors are added to each TLS context through onSslContext, on top of these verify
    // locations.
    const SystemStoreOverride& systemStore = systemStoreOverride();
    if (!systemStore.file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, systemStore.file.c_str());
    if (!systemStore.directory.empty()) curl_easy_setopt(easy, CURLOPT_CAPATH, systemStore.directory.c_str());
    if (trust && !trust->empty()) {
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Impl::onSslContext);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<TrustAnchors*>(trust.get()));
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());

    // An empty Expect header stops curl from sending Expect: 100-continue before an upload.
    transfer->headerList = curl_slist_append(nullptr, "Expect:");
    for (const auto& [name, value] : request.headers) {
      // curl sends a header with an empty value only when written as "Name;"; "Name:" would remove
      // the header instead.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      transfer->headerList = curl_slist_append(transfer->headerList, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);

    // HEAD needs NOBODY so curl does not wait for a body; other methods except GET go out as
    // custom verbs.
    if (request.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
      // The body is kept in the transfer because POSTFIELDS keeps only the pointer.
      transfer->uploadBody = std::move(*request.body);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->uploadBody.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->uploadBody.data());
    } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    }
    transfers.emplace(id, std::move(transfer));
  }

  static CURLcode onSslContext(CURL*, void* context, void* anchors) {
    static_cast<const TrustAnchors*>(anchors)->addTo(static_cast<SSL_CTX*>(context));
    return CURLE_OK;
  }

  void start(uint64_t id, Answer answer) {
    Transfer* transfer = find(id);
    if (!transfer) return answer.error(messages::kUnknownRequest);
    // send is accepted once per rid; a second send, or one after the head, is refused.
    if (transfer->sent || transfer->headHandedOver || transfer->sendAnswer) return answer.error(messages::kInvalidRequest);
    transfer->sendAnswer = std::move(answer);
    transfer->sent = true;
    transfer->lastActivity = std::chrono::steady_clock::now();
    curl_multi_add_handle(multi, transfer->easy);
  }

  void read(uint64_t id, std::size_t max, Answer answer) {
    Transfer* transfer = find(id);
    // Reads need the head first; an unknown id, or one whose head has not arrived, gives the
    // unknown-request error.
    if (!transfer || !transfer->headHandedOver) return answer.error(messages::kUnknownRequest);
    if (transfer->readAnswer || transfer->channel) return answer.error(messages::kInvalidRequest);
    transfer->bodyKey.clear();  // read over the bridge from now on
    transfer->readAnswer = std::move(answer);
    transfer->readMax = max;
    deliverRead(*transfer);
  }

  // Moves the buffered chunks into the channel in order, then ends the channel at once if curl is
  // done, or resumes a transfer that paused before the page opened the body.
  void attach(uint64_t id, const std::string& key, std::shared_ptr<BodyChannel> channel) {
    Transfer* transfer = find(id);
    // Refused when the key does not match, the body was opened already or a bridge read took it
    // (both cleared bodyKey).
    if (!transfer || !transfer->headHandedOver || transfer->channel || transfer->readAnswer ||
        !sameKey(transfer->bodyKey, key)) {
      channel->fail(messages::kUnknownRequest);
      return;
    }
    transfer->bodyKey.clear();
    transfer->channel = std::move(channel);
    while (!transfer->chunks.empty()) {
      transfer->channel->push(std::move(transfer->chunks.front()));
      transfer->chunks.pop_front();
    }
    transfer->buffered = 0;
    if (transfer->finished) {
      if (transfer->failure) transfer->channel->fail(*transfer->failure);
      else transfer->channel->finish();
      erase(id);
      return;
    }
    resume(id);
  }

  void resume(uint64_t id) {
    Transfer* transfer = find(id);
    if (!transfer || !transfer->paused) return;
    transfer->paused = false;
    curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
  }

  // Runs a task on the worker if the egress still exists.
  static void postIfAlive(const std::shared_ptr<Life>& life, std::function<void(Impl&)> task) {
    std::lock_guard lock(life->mutex);
    // The raw Impl is captured; the destructor clears life->impl under this lock before stopping
    // the worker, and already queued tasks run before the worker exits.
    if (life->impl) life->impl->post([impl = life->impl, task = std::move(task)] { task(*impl); });
  }

  void stop(uint64_t id) {
    // An unknown id has no effect, so cancelling twice does nothing more.
    Transfer* transfer = find(id);
    if (!transfer) return;
    if (transfer->sendAnswer) transfer->sendAnswer->error(messages::kCancelled);
    if (transfer->readAnswer) transfer->readAnswer->error(messages::kCancelled);
    transfer->sendAnswer.reset();
    transfer->readAnswer.reset();
    erase(id);
  }
};

HttpEgress::HttpEgress(const EgressConfig& config, std::shared_ptr<const TrustAnchors> trust)
    : impl_(std::make_unique<Impl>(config, std::move(trust))) {}

HttpEgress::~HttpEgress() = default;

// Parses and checks the request on the caller's thread, reserves a slot and an id, and answers
// with the rid at once; the worker prepares the transfer later, and a send posted afterwards runs
// after that preparation.
void HttpEgress::fetch(const json& args, Answer answer) {
  auto parsed = parseHttpRequest(args, impl_->service);
  if (auto* failure = std::get_if<HttpRequestError>(&parsed)) return answer.error(failure->message);
  // fetch_add reserves the slot before the check, so concurrent callers cannot overshoot; a
  // refused caller gives its slot back.
  if (impl_->live.fetch_add(1) >= kMaxLiveTransfers) {
    impl_->live.fetch_sub(1);
    return answer.error(messages::kTooManyRequests);
  }
  uint64_t id = impl_->nextId.fetch_add(1);
  // Wrapped in a shared_ptr because std::function needs a copyable closure.
  auto request = std::make_shared<HttpRequest>(std::move(std::get<HttpRequest>(parsed)));
  impl_->post([impl = impl_.get(), id, request] { impl->prepare(id, std::move(*request)); });
  answer.value({{"rid", id}});
}

void HttpEgress::send(const json& args, Answer answer) {
  auto id = idArgument(args, "rid");
  if (!id) return answer.error(messages::kInvalidRequest);
  impl_->post([impl = impl_.get(), id = *id, answer = std::move(answer)]() mutable { impl->start(id, std::move(answer)); });
}

void HttpEgress::readBody(const json& args, Answer answer) {
  auto id = idArgument(args, "bodyId");
  if (!id) return answer.error(messages::kInvalidRequest);
  std::size_t max = kDefaultReadBytes;
  if (args.contains("max") && args["max"].is_number_integer()) {
    int64_t requested = args["max"].get<int64_t>();
    max = static_cast<std::size_t>(std::clamp<int64_t>(requested, 1, static_cast<int64_t>(kMaxReadBytes)));
  }
  impl_->post([impl = impl_.get(), id = *id, max, answer = std::move(answer)]() mutable {
    impl->read(id, max, std::move(answer));
  });
}

std::shared_ptr<BodyChannel> HttpEgress::openBodyChannel(uint64_t bodyId, const std::string& key) {
  // The callbacks hold Life weakly: once the egress is gone, a request from the channel does
  // nothing.
  std::weak_ptr<Impl::Life> life = impl_->life;
  // The first callback resumes the transfer, the second stops it.
  auto channel = std::make_shared<BodyChannel>(
      kPauseAtBytes,
      [life, bodyId] {
        if (auto alive = life.lock()) Impl::postIfAlive(alive, [bodyId](Impl& impl) { impl.resume(bodyId); });
      },
      [life, bodyId] {
        if (auto alive = life.lock()) Impl::postIfAlive(alive, [bodyId](Impl& impl) { impl.stop(bodyId); });
      });
  // attach runs later on the worker; a wrong id or key fails the channel there, after it has been
  // returned.
  impl_->post([impl = impl_.get(), bodyId, key, channel] { impl->attach(bodyId, key, channel); });
  return channel;
}

std::shared_ptr<HttpEgress> currentHttpEgress() {
  std::lock_guard lock(currentMutex);
  return current.lock();
}

void setCurrentHttpEgress(std::weak_ptr<HttpEgress> egress) {
  std::lock_guard lock(currentMutex);
  current = std::move(egress);
}

void enableBodyChannels() { bodyChannelsEnabled = true; }

void HttpEgress::cancel(const json& args, Answer answer) {
  auto id = idArgument(args, "rid");
  // Either name works because a transfer's bodyId is its rid.
  if (!id) id = idArgument(args, "bodyId");
  if (!id) return answer.error(messages::kInvalidRequest);
  impl_->post([impl = impl_.get(), id = *id] { impl->stop(id); });
  // Answers at once; the stop runs later on the worker.
  answer.value(nullptr);
}

}  // namespace ombrix::egress
