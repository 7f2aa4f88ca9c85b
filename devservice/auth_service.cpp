/*
 * Signs people in with a password followed by a six-digit code sent by e-mail, resets passwords
 * through the same kind of e-mailed code, registers accounts against a code keyed by e-mail
 * address, and opens and looks up sessions. Login and reset keep a pending challenge in
 * challenges_ under a random id; startLogin or startReset creates it, resend may replace its code,
 * and verifyLogin or finishReset consumes it. Registration instead keeps one code per address in
 * registerCodes_, written by sendRegisterCode and spent by registerAccount. Both maps are guarded
 * by mutex_ and pruned whenever an entry is added. Sessions hand the caller a random token but
 * store only its SHA-256 digest.
 */
#include "auth_service.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <optional>
#include <regex>
#include <vector>

#include "log.h"

namespace devservice {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::minutes;
using std::chrono::seconds;

// Expired and wrong codes share this message, so the text alone does not tell them apart.
const std::string kCodeInvalid = "验证码错误或已过期";

// Wall-clock seconds and milliseconds are used for stored timestamps; in-memory expiry uses the
// steady clock, which clock changes cannot move.
int64_t unixNow() { return std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch()).count(); }
int64_t unixNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// duration_cast truncates, so 2.7 seconds left reports 2; a time already past reports 0, never a
// negative value.
int secondsUntil(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<seconds>(t - Clock::now()).count();
  return static_cast<int>(std::max<int64_t>(0, left));
}

// sodium_memcmp compares in time that does not depend on where the bytes differ. An empty stored
// code never matches, even against an empty input.
bool sameCode(const std::string& a, const std::string& b) {
  return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool isDigits(const std::string& s, size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Counts every byte that is not a continuation byte (10xxxxxx), so "密码" (6 bytes) counts 2. It
// does not check that the text is well-formed.
size_t codePoints(const std::string& s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// Decodes UTF-8 into code points; empty when the text is not well-formed UTF-8.
std::optional<std::vector<char32_t>> decodeUtf8(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The lead byte's pattern gives the number of continuation bytes; a stray continuation byte
    // (0x80–0xBF) or a byte of 0xF8 or above gives -1.
    const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    // Rejects a sequence cut off by the end of the string before its continuation bytes are read.
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return std::nullopt;
    // 0x3F >> extra keeps the lead's payload bits: 0x1F, 0x0F and 0x07 for one, two and three
    // continuation bytes.
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values past
    // U+10FFFF, and UTF-16 surrogates.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

// C0 controls, DEL and the C1 block.
bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// White space and the code points that render as nothing (format controls, fillers, variation selectors).
bool isInvisible(char32_t cp) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x20, 0x20},       {0xA0, 0xA0},       {0xAD, 0xAD},       {0x34F, 0x34F},     {0x61C, 0x61C},
      {0x115F, 0x1160},   {0x1680, 0x1680},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x206F},   {0x2800, 0x2800},   {0x3000, 0x3000},   {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};
  // Every range is inclusive at both ends.
  return std::any_of(std::begin(kRanges), std::end(kRanges), [cp](auto r) { return cp >= r.first && cp <= r.second; });
}

// A user name is shown to other people: no control characters, and something visible in it.
void checkUsername(const std::string& username) {
  const auto points = decodeUtf8(username);
  const auto invalid = [] { return ApiError{400, "用户名需要 3-30 个字符", "INVALID_USERNAME"}; };
  // Ill-formed UTF-8 gets the same length error. The length counts code points, so thirty Chinese
  // characters pass.
  if (!points || points->size() < 3 || points->size() > 30) throw invalid();
  // A name of any length made only of invisible points, such as three U+3000, is rejected, as is
  // any name containing a control character.
  if (std::any_of(points->begin(), points->end(), isControl) || std::all_of(points->begin(), points->end(), isInvisible))
    throw invalid();
}

void checkPassword(const std::string& password) {
  // Length counts code points rather than bytes: eight Chinese characters (24 bytes) pass, and 129
  // ASCII characters fail.
  const size_t n = codePoints(password);
  if (n < 8 || n > 128) throw ApiError{400, "密码需 8–128 位", "INVALID_PASSWORD"};
}

// A password hash used to spend the same time on unknown addresses as on known ones.
const std::string& dummyHash() {
  // Hashed once, on the first call; the constructor makes that call so the first login for an
  // unknown address does not pay the extra cost.
  static const std::string hash = hashPassword("ombrix-timing-equaliser");
  return hash;
}

}  // namespace

// Trims white space at both ends and lowers each byte with std::tolower, so lookups and keys use
// one spelling of an address.
std::string normaliseEmail(const std::string& raw) {
  size_t b = 0, e = raw.size();
  while (b < e && std::isspace(static_cast<unsigned char>(raw[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(raw[e - 1]))) --e;
  std::string out = raw.substr(b, e - b);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool isValidEmail(const std::string& email) {
  // Needs exactly one @, no white space, and a dot after the @ with text on both sides.
  static const std::regex pattern(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
  // The 254 limit counts bytes, not characters.
  if (email.size() > 254) return false;
  const auto points = decodeUtf8(email);
  if (!points || std::any_of(points->begin(), points->end(), isControl)) return false;
  return std::regex_match(email, pattern);
}

std::string hashPassword(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  // Argon2id with the library's interactive limits; the output string carries its own salt and
  // parameters, so verifyPassword needs no separate settings.
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool verifyPassword(const std::string& hash, const std::string& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// Gives 64 lowercase hex characters; the database holds only this digest, so a stored row cannot
// be presented as a token.
std::string tokenDigest(const std::string& token) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string requestToken(const Request& request) {
  const std::string auth = request.header("authorization");
  constexpr std::string_view bearer = "Bearer ";
  // The "Bearer " prefix matches in any case, and something must follow it; otherwise the cookie
  // header is tried.
  if (auth.size() > bearer.size() && std::equal(bearer.begin(), bearer.end(), auth.begin(),
                                                [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
    return auth.substr(bearer.size());
  const std::string cookies = request.header("cookie");
  constexpr std::string_view name = "ombrix_session=";
  // Each step skips spaces and semicolons, then compares the name at the start of the segment. For
  // "a=1; ombrix_session=abc" the second segment yields "abc"; with no match the result is empty.
  for (size_t pos = 0; pos < cookies.size();) {
    while (pos < cookies.size() && (cookies[pos] == ' ' || cookies[pos] == ';')) ++pos;
    size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    if (cookies.compare(pos, name.size(), name) == 0) return cookies.substr(pos + name.size(), end - pos - name.size());
    pos = end;
  }
  return {};
}

AuthService::AuthService(Database& db, CaptchaStore& captchas, DevMailbox& mailbox, RateLimiter& limiter,
                         AuthSettings settings)
    : db_(db), captchas_(captchas), mailbox_(mailbox), limiter_(limiter), settings_(settings) {
  (void)dummyHash();
}

void AuthService::limit(const std::string& key, int count, seconds window) {
  if (int wait = limiter_.hit(key, count, window)) {
    logWarn("rate_limited", {{"key", key.substr(0, key.find(':', key.find(':') + 1))}, {"retry_after", std::to_string(wait)}});
    throw ApiError{429, "操作太频繁，请稍后再试", "RATE_LIMITED", wait};
  }
}

void AuthService::requireMailTransport() {
  if (!mailbox_.available())
    throw ApiError{503, "邮件服务未配置，暂时无法发送邮箱验证码", "MAIL_UNAVAILABLE"};
}

void AuthService::requireCaptcha(const std::string& id, const std::string& answer) {
  // The answer must be four digits before the captcha store is asked.
  if (id.empty() || !isDigits(answer, 4) || !captchas_.consume(id, answer))
    throw ApiError{400, "图形验证码错误或已过期，请重新输入", "CAPTCHA_INVALID"};
}

CaptchaChallenge AuthService::newCaptcha(const std::string& ip) {
  limit("captcha:ip:" + ip, 120, minutes(1));
  return captchas_.create();
}

void AuthService::deliverCode(const std::string& email, const std::string& purpose, const std::string& code) {
  const int64_t now = unixNowMs();
  // The 1000LL keeps the millisecond expiry in 64-bit arithmetic.
  mailbox_.send(MailMessage{email, purpose, code, now, now + settings_.codeTtlSeconds * 1000LL});
}

// The caller must hold mutex_. Challenges outlive their expiry by 30 minutes, so until then a late
// code gets CODE_EXPIRED rather than CHALLENGE_INVALID; register codes go as soon as they expire.
void AuthService::pruneLocked() {
  const auto now = Clock::now();
  for (auto it = challenges_.begin(); it != challenges_.end();)
    it = it->second.expires + minutes(30) < now ? challenges_.erase(it) : std::next(it);
  for (auto it = registerCodes_.begin(); it != registerCodes_.end();)
    it = it->second.expires < now ? registerCodes_.erase(it) : std::next(it);
}

// A resent challenge keeps its count of wrong codes: asking for another e-mail must not buy more guesses.
ChallengeInfo AuthService::issueChallenge(Challenge challenge, const std::string& id) {
  const auto now = Clock::now();
  // Every issue draws a new code, so a resend makes the earlier code stop matching.
  challenge.code = randomDigits(6);
  challenge.expires = now + seconds(settings_.codeTtlSeconds);
  challenge.resendAt = now + seconds(settings_.resendAfterSeconds);
  // A reset for an unknown address stores a challenge with userId 0 but sends no mail; the caller
  // gets the same answer either way.
  if (challenge.userId != 0) deliverCode(challenge.email, challenge.purpose, challenge.code);
  {
    std::lock_guard lock(mutex_);
    pruneLocked();
    // Assigning by id replaces the entry, so resend keeps the same id with the carried attempts
    // and resends counts.
    challenges_[id] = challenge;
  }
  return ChallengeInfo{id, settings_.codeTtlSeconds, settings_.resendAfterSeconds};
}

ChallengeInfo AuthService::startLogin(const std::string& rawEmail, const std::string& password,
                                      const std::string& captchaId, const std::string& captcha, const std::string& ip) {
  const std::string email = normaliseEmail(rawEmail);
  if (!isValidEmail(email)) throw ApiError{400, "请输入正确的注册邮箱", "INVALID_EMAIL"};
  if (password.empty()) throw ApiError{400, "请输入密码", "INVALID_PASSWORD"};
  requireMailTransport();
  // The IP limit counts every attempt, while the failure block only counts wrong passwords and is
  // checked without recording a hit.
  limit("login:ip:" + ip, 60, minutes(10));
  // Five wrong passwords for one address from one source within 15 minutes lock further attempts from
  // that source until the window passes; the owner can still sign in from elsewhere.
  const std::string failKey = "login-fail:email:" + email + "|" + ip;
  if (int wait = limiter_.blockedFor(failKey, 5, minutes(15)))
    throw ApiError{429, "密码错误次数过多，请稍后再试", "RATE_LIMITED", wait};
  // The captcha is checked after both limits, so a blocked source cannot use up captchas.
  requireCaptcha(captchaId, captcha);
  auto user = db_.userByEmail(email);
  // An unknown address still runs one Argon2 verification against the dummy hash, so both cases
  // take about the same time.
  const bool ok = user ? verifyPassword(user->passwordHash, password) : (verifyPassword(dummyHash(), password), false);
  if (!ok) {
    limiter_.record(failKey, minutes(15));
    logInfo("login_failed", {{"ip", ip}});
    throw ApiError{400, "邮箱或密码错误", "INVALID_CREDENTIALS"};
  }
  limiter_.reset(failKey);
  Challenge c;
  c.purpose = "login";
  c.email = email;
  c.userId = user->id;
  return issueChallenge(std::move(c), randomHex(16));
}

AuthService::Challenge AuthService::takeVerifiedChallenge(const std::string& challengeId, const std::string& purpose,
                                                          const std::string& code) {
  // The purpose must match, so a reset challenge cannot finish a login. Attempts are checked
  // before expiry and before the code.
  std::lock_guard lock(mutex_);
  auto it = challenges_.find(challengeId);
  if (it == challenges_.end() || it->second.purpose != purpose)
    throw ApiError{400, "验证已失效，请重新获取验证码", "CHALLENGE_INVALID"};
  Challenge& c = it->second;
  if (c.attempts >= settings_.maxCodeAttempts)
    throw ApiError{400, "验证码错误次数过多，请重新获取验证码", "CODE_ATTEMPTS_EXCEEDED"};
  if (Clock::now() >= c.expires) throw ApiError{400, kCodeInvalid, "CODE_EXPIRED"};
  // A challenge with userId 0 never verifies and counts the attempt like a wrong code.
  if (c.userId == 0 || !sameCode(c.code, code)) {
    ++c.attempts;
    throw ApiError{400, kCodeInvalid, "CODE_INVALID"};
  }
  // Copied before erasing, since c refers to the map entry.
  Challenge out = c;
  challenges_.erase(it);  // a code works once
  return out;
}

SignIn AuthService::verifyLogin(const std::string& challengeId, const std::string& code, const std::string& ip) {
  limit("verify:ip:" + ip, 120, minutes(10));
  // Malformed codes are turned away before the challenge is touched, so they use up no attempts.
  if (!isDigits(code, 6)) throw ApiError{400, "请输入 6 位邮箱验证码", "CODE_INVALID"};
  const Challenge c = takeVerifiedChallenge(challengeId, "login", code);
  auto user = db_.userById(c.userId);
  // The account may have gone since the challenge was issued.
  if (!user) throw ApiError{400, "验证已失效，请重新获取验证码", "CHALLENGE_INVALID"};
  logInfo("login_succeeded", {{"user", std::to_string(user->id)}, {"ip", ip}});
  return openSession(*user);
}

ChallengeInfo AuthService::startReset(const std::string& rawEmail, const std::string& captchaId,
                                      const std::string& captcha, const std::string& ip) {
  const std::string email = normaliseEmail(rawEmail);
  if (!isValidEmail(email)) throw ApiError{400, "请输入正确的注册邮箱", "INVALID_EMAIL"};
  requireMailTransport();
  limit("reset:ip:" + ip, 30, minutes(10));
  limit("reset:email:" + email, 5, minutes(10));
  requireCaptcha(captchaId, captcha);
  Challenge c;
  c.purpose = "password_reset";
  c.email = email;
  if (auto user = db_.userByEmail(email)) c.userId = user->id;  // the answer looks the same either way
  return issueChallenge(std::move(c), randomHex(16));
}

void AuthService::finishReset(const std::string& challengeId, const std::string& code, const std::string& newPassword,
                              const std::string& confirmPassword, const std::string& ip) {
  // Shares the "verify:ip:" key with verifyLogin, so code checks of both kinds count against one
  // limit.
  limit("verify:ip:" + ip, 120, minutes(10));
  if (!isDigits(code, 6)) throw ApiError{400, "请输入 6 位邮箱验证码", "CODE_INVALID"};
  checkPassword(newPassword);
  if (newPassword != confirmPassword) throw ApiError{400, "两次输入的密码不一致", "PASSWORD_MISMATCH"};
  const Challenge c = takeVerifiedChallenge(challengeId, "password_reset", code);
  db_.setPasswordHash(c.userId, hashPassword(newPassword));
  // Every existing session of the user ends once the password changes.
  db_.deleteUserSessions(c.userId);
  logInfo("password_reset", {{"user", std::to_string(c.userId)}, {"ip", ip}});
}

ChallengeInfo AuthService::resend(const std::string& challengeId, const std::string& purpose) {
  requireMailTransport();
  Challenge c;
  {
    std::lock_guard lock(mutex_);
    auto it = challenges_.find(challengeId);
    if (it == challenges_.end() || it->second.purpose != purpose)
      throw ApiError{400, "验证已失效，请重新获取验证码", "CHALLENGE_INVALID"};
    // Under one second left truncates to 0 and passes.
    if (int wait = secondsUntil(it->second.resendAt); wait > 0)
      throw ApiError{429, "发送太频繁，请稍后再试", "RESEND_TOO_SOON", wait};
    if (it->second.resends >= settings_.maxResends)
      throw ApiError{429, "重发次数过多，请重新开始验证", "RESEND_LIMIT", 600};
    ++it->second.resends;
    c = it->second;
  }
  // The checks and the count happen under the lock, while issueChallenge runs outside it because
  // it sends mail before storing.
  return issueChallenge(std::move(c), challengeId);
}

ChallengeInfo AuthService::sendRegisterCode(const std::string& rawEmail, const std::string& captchaId,
                                            const std::string& captcha, const std::string& ip) {
  const std::string email = normaliseEmail(rawEmail);
  if (!isValidEmail(email)) throw ApiError{400, "请先填写正确的邮箱", "INVALID_EMAIL"};
  requireMailTransport();
  // The IP limit comes before the captcha; the per-address limit comes after it, allowing one code
  // per resend interval.
  limit("send-code:ip:" + ip, 30, minutes(10));
  requireCaptcha(captchaId, captcha);
  limit("send-code:email:" + email, 1, seconds(settings_.resendAfterSeconds));
  // A registered address answers exactly like a new one (no way to probe which addresses have accounts),
  // but gets no code: registering it again could not succeed anyway.
  const ChallengeInfo answer{"", settings_.codeTtlSeconds, settings_.resendAfterSeconds};
  if (db_.userByEmail(email)) return answer;
  const std::string code = randomDigits(6);
  {
    std::lock_guard lock(mutex_);
    pruneLocked();
    // Replaces any earlier code for the address, and the new one starts with zero attempts.
    registerCodes_[email] = RegisterCode{code, Clock::now() + seconds(settings_.codeTtlSeconds), 0};
  }
  // Mail is sent after the lock is released.
  deliverCode(email, "register", code);
  return answer;
}

SignIn AuthService::registerAccount(const std::string& rawEmail, const std::string& rawUsername,
                                    const std::string& password, const std::string& code, const std::string& ip) {
  const std::string email = normaliseEmail(rawEmail);
  if (!isValidEmail(email)) throw ApiError{400, "邮箱格式不正确", "INVALID_EMAIL"};
  std::string username = rawUsername;
  username.erase(0, username.find_first_not_of(" \t\r\n"));
  // For an all-space name the first erase empties it, and find_last_not_of then returns npos,
  // which plus one is 0, so the name stays empty and fails the length check.
  username.erase(username.find_last_not_of(" \t\r\n") + 1);
  checkUsername(username);
  checkPassword(password);
  if (!isDigits(code, 6)) throw ApiError{400, "请输入 6 位邮箱验证码", "CODE_INVALID"};
  // Comes after the local checks, so malformed requests do not count toward the limit.
  limit("register:ip:" + ip, 30, minutes(10));
  {
    std::lock_guard lock(mutex_);
    auto it = registerCodes_.find(email);
    if (it == registerCodes_.end() || Clock::now() >= it->second.expires)
      throw ApiError{400, kCodeInvalid, "CODE_EXPIRED"};
    if (it->second.attempts >= settings_.maxCodeAttempts)
      throw ApiError{400, "验证码错误次数过多，请重新获取验证码", "CODE_ATTEMPTS_EXCEEDED"};
    // The lock is released before hashing, so the slow Argon2 step does not hold up other
    // requests.
    if (!sameCode(it->second.code, code)) {
      ++it->second.attempts;
      throw ApiError{400, kCodeInvalid, "CODE_INVALID"};
    }
  }
  UserRow user;
  user.email = email;
  user.username = username;
  user.passwordHash = hashPassword(password);
  user.publicUid = "U" + randomDigits(9);
  user.createdAt = unixNow();
  // The code is spent only once the account exists: a write that fails (a full disk) leaves it usable.
  auto id = db_.createUser(user);
  // Removes the entry only if it still holds this code, so a newer code sent meanwhile stays
  // usable. The code is spent whether or not createUser returned an id.
  spendRegisterCode(email, code);
  // An empty id from createUser is reported as the address already being taken.
  if (!id) throw ApiError{409, "该邮箱已注册，请直接登录", "EMAIL_TAKEN"};
  user.id = *id;
  logInfo("account_created", {{"user", std::to_string(user.id)}, {"ip", ip}});
  return openSession(user);
}

void AuthService::spendRegisterCode(const std::string& email, const std::string& code) {
  std::lock_guard lock(mutex_);
  auto it = registerCodes_.find(email);
  if (it != registerCodes_.end() && sameCode(it->second.code, code)) registerCodes_.erase(it);
}

SignIn AuthService::openSession(const UserRow& user) {
  std::string token = randomHex(32);  // 256 bits
  const int64_t now = unixNow();
  // The expiry is sessionDays × 86400 seconds after now, computed in 64-bit arithmetic.
  db_.createSession(tokenDigest(token), user.id, now, now + settings_.sessionDays * 86400LL);
  return SignIn{std::move(token), user};
}

std::optional<UserRow> AuthService::userForToken(const std::string& token) {
  // Only 64-character tokens go to the database, the hex length of the 256-bit token from
  // openSession.
  if (token.size() != 64) return std::nullopt;
  auto userId = db_.sessionUser(tokenDigest(token), unixNow());
  if (!userId) return std::nullopt;
  return db_.userById(*userId);
}

void AuthService::logout(const std::string& token) {
  // An empty token does nothing.
  if (!token.empty()) db_.deleteSession(tokenDigest(token));
}

}  // namespace devservice
