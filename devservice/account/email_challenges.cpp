/*
 * Keeps e-mail code challenges in memory, in a map keyed by a random id and guarded by one mutex.
 * A caller opens a challenge, asks sendCode to mail a code, then spends the challenge with take.
 * findLocked enforces the owner and the expiry on both later steps. Expired entries are pruned
 * only when a new challenge is opened, and the map is capped at 10000 live challenges.
 */
#include "account/email_challenges.h"

#include <sodium.h>

#include <cstdio>

#include "router.h"

namespace devservice {
namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kChallengeLife = std::chrono::minutes(15);
constexpr auto kResendWait = std::chrono::seconds(60);
constexpr int kMaxAttempts = 5;
constexpr size_t kMaxChallenges = 10000;
}  // namespace

// Wall-clock milliseconds for the mail's timestamps; expiry itself runs on the steady clock.
int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string EmailChallenges::open(int64_t userId, const std::string& purpose, const std::string& email) {
  std::lock_guard lock(mutex_);
  pruneLocked();
  // The cap is checked after pruning, so only challenges that have not expired count toward it.
  if (challenges_.size() >= kMaxChallenges) throw ApiError{429, "请求过于频繁，请稍后再试", "RATE_LIMITED", 60};
  const std::string id = randomHex(16);
  EmailChallenge c;
  c.userId = userId;
  c.purpose = purpose;
  c.email = email;
  // This first life covers the time before a code is sent; sendCode replaces it.
  c.expires = Clock::now() + kChallengeLife;
  challenges_[id] = c;
  return id;
}

void EmailChallenges::sendCode(const std::string& id, int64_t userId, const std::string& payload) {
  std::lock_guard lock(mutex_);
  EmailChallenge& c = findLocked(id, userId);
  const auto now = Clock::now();
  // The resend wait applies only after a code exists. ceil rounds up, so with 12.3 s left the
  // reported wait is 13.
  if (!c.code.empty() && now < c.resendAt) {
    const int wait = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(c.resendAt - now).count());
    throw ApiError{429, "验证码发送过于频繁，请 " + std::to_string(wait) + " 秒后重试", "RATE_LIMITED", wait};
  }
  if (!mailbox_.available()) throw ApiError{503, "邮件服务暂不可用，请稍后再试", "MAIL_UNAVAILABLE"};
  if (!payload.empty()) c.payload = payload;
  c.code = randomDigits(6);
  c.attempts = 0;
  c.resendAt = now + kResendWait;
  // Each send restarts the expiry from now, so a challenge can outlive its first 15 minutes.
  c.expires = now + std::chrono::seconds(codeTtlSeconds_);
  const int64_t sent = nowMillis();
  mailbox_.send(MailMessage{c.email, c.purpose, c.code, sent, sent + codeTtlSeconds_ * 1000LL});
}

EmailChallenge EmailChallenges::take(const std::string& id, int64_t userId, const std::string& code) {
  std::lock_guard lock(mutex_);
  EmailChallenge& c = findLocked(id, userId);
  if (c.code.empty()) throw ApiError{400, "请先获取邮箱验证码", "CODE_NOT_SENT"};
  // The attempt is counted before the comparison. After five wrong codes, the sixth call erases
  // the challenge even when it carries the right code.
  if (++c.attempts > kMaxAttempts) {
    challenges_.erase(id);
    throw ApiError{400, "验证码错误次数过多，请重新获取", "CHALLENGE_EXPIRED"};
  }
  // Lengths are compared first; sodium_memcmp then compares the bytes in constant time.
  if (code.size() != c.code.size() || sodium_memcmp(code.data(), c.code.data(), code.size()) != 0)
    throw ApiError{400, "验证码错误", "INVALID_CODE"};
  // Copied before erase, because c refers into the map.
  EmailChallenge taken = c;
  challenges_.erase(id);
  return taken;
}

EmailChallenge& EmailChallenges::findLocked(const std::string& id, int64_t userId) {
  auto it = challenges_.find(id);
  // Missing, foreign and expired ids all get the same error, but only the owner's own expired
  // entry is erased.
  if (it == challenges_.end() || it->second.userId != userId || Clock::now() >= it->second.expires) {
    if (it != challenges_.end() && it->second.userId == userId) challenges_.erase(it);
    throw ApiError{400, "验证已过期，请重新开始", "CHALLENGE_EXPIRED"};
  }
  return it->second;
}

void EmailChallenges::pruneLocked() {
  const auto now = Clock::now();
  for (auto it = challenges_.begin(); it != challenges_.end();)
    it = now >= it->second.expires ? challenges_.erase(it) : std::next(it);
}

}  // namespace devservice
