// The administration console's service side. Every /admin/ path needs a signed-in administrator
// (--dev-admin) and the X-OMBRIX-Admin-Client header; every path outside /admin/security/ also needs
// an unlocked admin session (X-OMBRIX-Admin-Session) of that administrator.
#include <memory>

#include "account/email_challenges.h"
#include "admin/admin_panels.h"
#include "admin/admin_role.h"
#include "admin/admin_security.h"
#include "admin/qr_image.h"
#include "admin/totp.h"
#include "routes.h"

namespace devservice {
namespace {

// Counted on the steady clock from the enroll call, so wall-clock changes neither shorten nor
// extend the window that finish accepts.
constexpr auto kEnrolmentLife = std::chrono::minutes(15);

// Credentials chosen in enroll and held only in AdminContext::enrolments until finish hands them
// to AdminSecurity::install. key is the raw 20-byte TOTP key, not its base32 text.
struct Enrolment {
  int64_t userId = 0;
  std::string passwordHash;
  std::string key;
  std::chrono::steady_clock::time_point expires;
};

// A single instance is shared by every admin route that registerAdminRoutes adds. security and
// panels open the same database file. mutex guards only enrolments, and the other members are
// called without it.
struct AdminContext {
  explicit AdminContext(Services& s)
      : services(s),
        security(s.options.dataDir / "devservice.sqlite3", nowMillis),
        challenges(s.mailbox, s.auth.settings().codeTtlSeconds),
        panels(s.options.dataDir / "devservice.sqlite3", s.options) {}
  Services& services;
  AdminSecurity security;
  EmailChallenges challenges;
  AdminPanels panels;
  std::mutex mutex;
  std::map<std::string, Enrolment> enrolments;  // by challenge id, between enroll and finish
};

// A missing or null field yields an empty string, so callers see an absent field as empty. A
// non-string value gives 400. maxBytes counts bytes, not characters, which is why enroll allows
// 512 bytes for a password of up to 128 characters (up to four UTF-8 bytes each).
std::string textField(const nlohmann::json& body, const char* field, size_t maxBytes = 256) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_string()) throw ApiError{400, std::string("字段类型错误：") + field, "BAD_REQUEST"};
  std::string v = it->get<std::string>();
  if (v.size() > maxBytes) throw ApiError{400, std::string("字段过长：") + field, "BAD_REQUEST"};
  return v;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, "é" is two
// bytes and counts as 1. The input is not validated as UTF-8.
size_t codePoints(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The signed-in administrator of a request; 403 for anyone else.
UserRow requireAdministrator(const Request& req, AdminContext& c) {
  // requireUser runs first, so an unauthenticated caller gets its error rather than the
  // administrator 403.
  const UserRow user = requireUser(req, c.services);
  if (!isAdministrator(c.services.options, user.email)) throw ApiError{403, "无权访问后台", "FORBIDDEN"};
  const std::string client = req.header("x-ombrix-admin-client");
  // The header value must equal "native" or "web" exactly, with no case folding.
  if (client != "native" && client != "web") throw ApiError{403, "后台仅限桌面客户端访问", "ADMIN_CLIENT_REQUIRED"};
  return user;
}

// Failures are keyed per action and user, so failed begin attempts do not count against unlock. A
// block starts at 5 recorded failures within 15 minutes. wait is in seconds and is rounded up to
// whole minutes for the message (61 s shows as 2 minutes), and it is also passed raw as the fourth
// ApiError field.
void limitAttempts(AdminContext& c, const std::string& what, int64_t userId) {
  if (const int wait = c.services.limiter.blockedFor("admin-fail:" + what + ":" + std::to_string(userId), 5,
                                                     std::chrono::minutes(15)))
    throw ApiError{429, "验证失败次数过多，请 " + std::to_string((wait + 59) / 60) + " 分钟后再试", "RATE_LIMITED", wait};
}

// Called only after a failed check. A success does not clear earlier failures here, so they age
// out over the 15-minute window.
void recordFailure(AdminContext& c, const std::string& what, int64_t userId) {
  c.services.limiter.record("admin-fail:" + what + ":" + std::to_string(userId), std::chrono::minutes(15));
}

// "enabled" is always true because a session can only exist once security has been installed for
// the user.
nlohmann::json sessionJson(const AdminSession& s) {
  return {{"authenticated", true}, {"enabled", true}, {"admin_token", s.token}, {"session_tag", s.tag},
          {"expires_at", isoTimeUtc(s.expiresAtMs)}};
}

Response status(const Request& req, AdminContext& c) {
  const UserRow user = requireAdministrator(req, c);
  const bool enabled = c.security.enabled(user.id);
  // When security is not set up, the session header is not looked at, and the answer reports
  // enabled false and authenticated false.
  const auto session = enabled ? c.security.session(user.id, req.header("x-ombrix-admin-session")) : std::nullopt;
  if (!session) return Response::json({{"enabled", enabled}, {"authenticated", false}});
  return Response::json(sessionJson(*session));
}

Response lock(const Request& req, AdminContext& c) {
  const UserRow user = requireAdministrator(req, c);
  // The tag is capped at 64 bytes and is passed on as an empty string when absent.
  c.security.lock(user.id, textField(req.jsonObject(), "session_tag", 64));
  return Response::json({{"ok", true}});
}

Response begin(const Request& req, AdminContext& c) {
  const UserRow user = requireAdministrator(req, c);
  const auto body = req.jsonObject();
  const std::string purpose = textField(body, "purpose", 16);
  const bool enabled = c.security.enabled(user.id);
  // purpose and state are checked before limitAttempts, so a malformed or conflicting request
  // neither consumes an attempt nor is blocked by the limiter.
  if (purpose != "setup" && purpose != "reset") throw ApiError{400, "不支持的操作", "BAD_REQUEST"};
  if (purpose == "setup" && enabled) throw ApiError{409, "后台安全已设置，请使用重新设置", "ADMIN_ALREADY_ENABLED"};
  if (purpose == "reset" && !enabled) throw ApiError{409, "尚未设置后台安全", "ADMIN_SETUP_REQUIRED"};
  // The limiter is checked before any password comparison, so a blocked user cannot keep testing
  // passwords. Wrong login passwords and wrong reset proofs both count under "begin".
  limitAttempts(c, "begin", user.id);
  if (!verifyPassword(user.passwordHash, textField(body, "login_password", 128))) {
    recordFailure(c, "begin", user.id);
    throw ApiError{400, "账号登录密码不正确", "INVALID_PASSWORD"};
  }
  if (purpose == "reset") {
    const std::string recovery = textField(body, "recovery_code", 64);
    // Reset needs a second proof: a recovery code if one is sent, otherwise the current admin
    // password plus a TOTP code. A recovery code is spent only after the login password has
    // matched.
    const bool proven = recovery.empty()
                            ? c.security.checkPasswordAndCode(user.id, textField(body, "admin_password", 128),
                                                              textField(body, "totp", 16))
                            : c.security.spendRecoveryCode(user.id, recovery);
    if (!proven) {
      recordFailure(c, "begin", user.id);
      throw ApiError{400, recovery.empty() ? "管理密码或动态码不正确" : "恢复码无效或已使用", "INVALID_ADMIN_CREDENTIALS"};
    }
  }
  // Sends an email code for this challenge. The returned id must come back to enroll together with
  // that code.
  const std::string id = c.challenges.open(user.id, "admin_security", user.email);
  c.challenges.sendCode(id, user.id, "");
  return Response::json({{"challenge_id", id}, {"expires_in", c.services.auth.settings().codeTtlSeconds}});
}

Response enroll(const Request& req, AdminContext& c) {
  const UserRow user = requireAdministrator(req, c);
  const auto body = req.jsonObject();
  const std::string id = textField(body, "challenge_id", 64);
  const std::string password = textField(body, "admin_password", 512);
  const std::string confirm = textField(body, "confirm_password", 512);
  const size_t length = codePoints(password);
  // The length rule counts code points, so 12 CJK characters pass even though they are 36 bytes.
  if (length < 12 || length > 128) throw ApiError{400, "管理密码需 12–128 个字符", "WEAK_PASSWORD"};
  if (password != confirm) throw ApiError{400, "两次管理密码不一致", "PASSWORD_MISMATCH"};
  // The admin password may not equal the login password, which is checked against the stored login
  // hash.
  if (verifyPassword(user.passwordHash, password)) throw ApiError{400, "管理密码不能与登录密码相同", "WEAK_PASSWORD"};
  // The email code is consumed before anything is stored. If take throws, no enrolment is created.
  c.challenges.take(id, user.id, textField(body, "email_code", 16));
  Enrolment e{user.id, hashPassword(password), totp::randomKey(), std::chrono::steady_clock::now() + kEnrolmentLife};
  const std::string secret = totp::base32Encode(e.key);
  // The QR image and the returned secret both come from e.key, so scanning the QR code and typing
  // the secret give the authenticator the same key.
  const std::string qr = qrImageDataUri(totp::otpauthUri(e.key, user.email));
  {
    std::lock_guard lock(c.mutex);
    // A second enroll with the same challenge id replaces the earlier pending key and password.
    c.enrolments[id] = std::move(e);
  }
  return Response::json({{"secret", secret}, {"qr_image", qr}});
}

Response finish(const Request& req, AdminContext& c) {
  const UserRow user = requireAdministrator(req, c);
  const auto body = req.jsonObject();
  const std::string id = textField(body, "challenge_id", 64);
  Enrolment e;
  {
    std::lock_guard lock(c.mutex);
    auto it = c.enrolments.find(id);
    if (it == c.enrolments.end() || it->second.userId != user.id ||
        std::chrono::steady_clock::now() >= it->second.expires)
      throw ApiError{400, "验证已过期，请重新开始", "CHALLENGE_EXPIRED"};
    // The entry is copied out and the lock released, so the TOTP check below runs without holding
    // the mutex.
    e = it->second;
  }
  // The limiter runs after the existence check, so a stale or foreign challenge id is rejected
  // without touching the attempt count.
  limitAttempts(c, "finish", user.id);
  // Seconds come from nowMillis, and a code from the previous, current or next 30-second step is
  // accepted.
  const auto step = totp::matchingStep(e.key, textField(body, "totp", 16), nowMillis() / 1000);
  if (!step) {
    recordFailure(c, "finish", user.id);
    throw ApiError{400, "动态码不正确，请确认认证器时间", "INVALID_TOTP"};
  }
  {
    std::lock_guard lock(c.mutex);
    // Removing the entry a second time makes finish take effect once: if a concurrent finish
    // already erased it, erase returns 0 and this request fails without installing.
    if (c.enrolments.erase(id) == 0) throw ApiError{400, "验证已过期，请重新开始", "CHALLENGE_EXPIRED"};
  }
  // install receives the hash, the key and the matched step. Its return value becomes the recovery
  // codes, which appear only in this response.
  const auto codes = c.security.install(user.id, e.passwordHash, e.key, *step);
  // A session is opened straight away, so a successful enrolment leaves the console unlocked.
  nlohmann::json answer = sessionJson(c.security.openSession(user.id));
  answer["recovery_codes"] = codes;
  return Response::json(answer);
}

Response unlock(const Request& req, AdminContext& c) {
  const UserRow user = requireAdministrator(req, c);
  const auto body = req.jsonObject();
  // Unlock is refused before the limiter runs when security has not been set up.
  if (!c.security.enabled(user.id)) throw ApiError{403, "请先设置后台安全", "ADMIN_SETUP_REQUIRED"};
  limitAttempts(c, "unlock", user.id);
  if (!c.security.checkPasswordAndCode(user.id, textField(body, "admin_password", 128), textField(body, "totp", 16))) {
    recordFailure(c, "unlock", user.id);
    throw ApiError{400, "管理密码或动态码不正确", "INVALID_ADMIN_CREDENTIALS"};
  }
  return Response::json(sessionJson(c.security.openSession(user.id)));
}

// Wraps a panel handler with the full check: administrator, credentials set up, session unlocked.
template <typename Fn>
Router::Handler panel(const std::shared_ptr<AdminContext>& context, Fn fn) {
  // Each handler holds the shared_ptr, so the context lives as long as any registered route. The
  // check order is administrator, then setup, then an unlocked session of that user.
  return [context, fn](const Request& req) {
    AdminContext& c = *context;
    const UserRow user = requireAdministrator(req, c);
    if (!c.security.enabled(user.id)) throw ApiError{403, "请先设置后台安全", "ADMIN_SETUP_REQUIRED"};
    // Only panel routes need the session header. The /admin/security/ routes registered below
    // check just the administrator.
    if (!c.security.session(user.id, req.header("x-ombrix-admin-session")))
      throw ApiError{403, "后台已锁定，请重新验证", "ADMIN_LOCKED"};
    return fn(req, c.panels, user);
  };
}

}  // namespace

void registerAdminRoutes(Router& router, Services& services) {
  auto context = std::make_shared<AdminContext>(services);
  // Adapts the plain function handlers to Router handlers that capture the shared context. Every
  // admin route runs as Execution::Blocking.
  auto add = [&](http::verb verb, const char* path, Response (*fn)(const Request&, AdminContext&)) {
    router.add(verb, path, [context, fn](const Request& r) { return fn(r, *context); }, Execution::Blocking);
  };
  using http::verb;
  add(verb::get, "/api/admin/security/status", status);
  add(verb::post, "/api/admin/security/lock", lock);
  add(verb::post, "/api/admin/security/begin", begin);
  add(verb::post, "/api/admin/security/enroll", enroll);
  add(verb::post, "/api/admin/security/finish", finish);
  add(verb::post, "/api/admin/security/unlock", unlock);
  for (const auto& route : adminPanelRoutes())
    router.add(route.verb, route.path, panel(context, route.handler), Execution::Blocking);
}

}  // namespace devservice
