// Profile edits, password change and account deletion confirmed by an e-mail code, the synchronised user
// settings and the desktop release announcement.
#include <sodium.h>

#include <array>
#include <memory>

#include "account/account_store.h"
#include "account/email_challenges.h"
#include "routes.h"

namespace devservice {
namespace {

// Allowed avatar ids; isAvatar compares the request's id against each entry.
constexpr std::array<const char*, 16> kAvatars = {"cat",   "fox",    "panda", "lion",  "dog",   "bear",
                                                  "tiger", "rabbit", "penguin", "owl", "unicorn", "robot",
                                                  "alien", "cool",   "astronaut", "rocket"};
// putSettings accepts only these keys; any other key in the request is ignored.
constexpr std::array<const char*, 2> kSyncedSettings = {"ombrix-ind-params", "ombrix-school"};
constexpr size_t kMaxSettingBytes = 16 * 1024;

// One shared context per registration. It opens its own AccountStore on devservice.sqlite3 in the
// data directory, and its challenge store uses the auth code lifetime.
struct AccountContext {
  explicit AccountContext(Services& s)
      : services(s), store(s.options.dataDir / "devservice.sqlite3"), challenges(s.mailbox, s.auth.settings().codeTtlSeconds) {}
  Services& services;
  AccountStore store;
  EmailChallenges challenges;
};

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). Example: "héllo" is 6 bytes
// and 5 code points.
size_t codePoints(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Trims spaces, tabs and line breaks from both ends; an all-blank string becomes empty.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A missing or null field reads as empty. A non-string field, or one over maxBytes (bytes, not
// characters), is a 400.
std::string textField(const nlohmann::json& body, const char* field, size_t maxBytes = 1024) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_string()) throw ApiError{400, std::string("字段类型错误：") + field, "BAD_REQUEST"};
  std::string v = it->get<std::string>();
  if (v.size() > maxBytes) throw ApiError{400, std::string("字段过长：") + field, "BAD_REQUEST"};
  return v;
}

bool isAvatar(const std::string& id) {
  for (const char* a : kAvatars)
    if (id == a) return true;
  return false;
}

// Both fields are optional. The row is rewritten with the current values for any field not sent.
Response updateProfile(const Request& req, AccountContext& c) {
  UserRow user = requireUser(req, c.services);
  const auto body = req.jsonObject();
  if (body.contains("username") && !body["username"].is_null()) {
    // The 200-byte limit applies before trimming and the 3–30 code-point rule after it. Example: "
    // ab  " trims to 2 code points and is rejected.
    const std::string name = trimmed(textField(body, "username", 200));
    const size_t n = codePoints(name);
    if (n < 3 || n > 30) throw ApiError{400, "用户名需 3–30 个字符", "INVALID_USERNAME"};
    user.username = name;
  }
  if (body.contains("avatar_id") && !body["avatar_id"].is_null()) {
    const std::string avatar = textField(body, "avatar_id", 40);
    if (!isAvatar(avatar)) throw ApiError{400, "头像不可用", "INVALID_AVATAR"};
    user.avatarId = avatar;
  }
  c.store.updateProfile(user.id, user.username, user.avatarId);
  return Response::json(profileJson(user, c.services));
}

std::string purposeOf(const nlohmann::json& body) {
  const std::string purpose = textField(body, "purpose", 20);
  if (purpose != "password" && purpose != "delete") throw ApiError{400, "不支持的操作", "BAD_REQUEST"};
  return purpose;
}

Response securityVerify(const Request& req, AccountContext& c) {
  const UserRow user = requireUser(req, c.services);
  const auto body = req.jsonObject();
  const std::string purpose = purposeOf(body);
  // The limiter is hit before the password check, so wrong passwords count toward 10 tries per
  // user per 10 minutes. A non-zero result is passed on with the 429 as the wait.
  if (const int wait = c.services.limiter.hit("security-verify:" + std::to_string(user.id), 10, std::chrono::minutes(10)))
    throw ApiError{429, "尝试次数过多，请稍后再试", "RATE_LIMITED", wait};
  if (!verifyPassword(user.passwordHash, textField(body, "old_password", 128)))
    throw ApiError{400, "当前密码不正确", "INVALID_PASSWORD"};
  // The purpose is stored as account_password or account_delete, which takeChallenge later
  // requires.
  return Response::json({{"challenge_id", c.challenges.open(user.id, "account_" + purpose, user.email)}});
}

Response securitySendCode(const Request& req, AccountContext& c) {
  const UserRow user = requireUser(req, c.services);
  const auto body = req.jsonObject();
  const std::string id = textField(body, "challenge_id", 64);
  const std::string password = textField(body, "new_password", 128);
  const std::string confirm = textField(body, "confirm_password", 128);
  std::string payload;
  // The new-password fields are checked only when either one is sent, as for a password change.
  // For deletion both stay empty, and so does the payload.
  if (!password.empty() || !confirm.empty()) {
    if (codePoints(password) < 8) throw ApiError{400, "新密码至少 8 位", "WEAK_PASSWORD"};
    if (password != confirm) throw ApiError{400, "两次新密码不一致", "PASSWORD_MISMATCH"};
    // Only the hash is kept in the challenge, to be written when the code is confirmed.
    payload = hashPassword(password);
  }
  c.challenges.sendCode(id, user.id, payload);
  // resend_after repeats the 60 s kResendWait of EmailChallenges.
  return Response::json({{"ok", true}, {"expires_in", c.services.auth.settings().codeTtlSeconds}, {"resend_after", 60}});
}

// take spends the challenge before the purpose is compared, so a code confirmed for the other
// purpose is also used up.
EmailChallenge takeChallenge(const Request& req, AccountContext& c, const UserRow& user, const std::string& purpose) {
  const auto body = req.jsonObject();
  EmailChallenge taken = c.challenges.take(textField(body, "challenge_id", 64), user.id, textField(body, "code", 16));
  if (taken.purpose != purpose) throw ApiError{400, "验证已过期，请重新开始", "CHALLENGE_EXPIRED"};
  return taken;
}

Response changePassword(const Request& req, AccountContext& c) {
  const UserRow user = requireUser(req, c.services);
  const EmailChallenge taken = takeChallenge(req, c, user, "account_password");
  // An empty payload means the code was sent without a new password.
  if (taken.payload.empty()) throw ApiError{400, "请先设置新密码", "BAD_REQUEST"};
  // The user's other sessions end; the session whose token made this request is kept, identified
  // by its digest.
  c.store.setPasswordKeepingSession(user.id, taken.payload, tokenDigest(requestToken(req)));
  return Response::json({{"ok", true}});
}

Response deleteAccount(const Request& req, AccountContext& c) {
  const UserRow user = requireUser(req, c.services);
  // Only the check matters here; the returned challenge is discarded.
  takeChallenge(req, c, user, "account_delete");
  c.store.deleteAccount(user.id);
  Response res = Response::json({{"ok", true}});
  // Clears the session cookie on the client with an empty value and Max-Age=0.
  res.headers.emplace_back("Set-Cookie", "ombrix_session=; Path=/api; HttpOnly; SameSite=Strict; Max-Age=0");
  return res;
}

Response getSettings(const Request& req, AccountContext& c) {
  const UserRow user = requireUser(req, c.services);
  nlohmann::json settings = nlohmann::json::object();
  for (const auto& [key, value] : c.store.settings(user.id)) settings[key] = value;
  return Response::json({{"settings", settings}});
}

Response putSettings(const Request& req, AccountContext& c) {
  const UserRow user = requireUser(req, c.services);
  const auto body = req.jsonObject();
  auto it = body.find("settings");
  // settings must be a JSON object. Keys it leaves out keep their stored values, since only the
  // keys present are upserted.
  if (it == body.end() || !it->is_object()) throw ApiError{400, "缺少字段 settings", "BAD_REQUEST"};
  std::map<std::string, std::string> values;
  for (const char* key : kSyncedSettings) {
    auto v = it->find(key);
    if (v == it->end()) continue;
    if (!v->is_string()) throw ApiError{400, std::string("字段类型错误：") + key, "BAD_REQUEST"};
    // A value over 16 KiB is rejected with 413, and nothing is written.
    if (v->get_ref<const std::string&>().size() > kMaxSettingBytes) throw ApiError{413, std::string("设置过长：") + key};
    values[key] = v->get<std::string>();
  }
  c.store.putSettings(user.id, values, nowMillis());
  return Response::json({{"ok", true}});
}

Response desktopRelease(const Request& req, AccountContext& c) {
  const std::string version = c.services.options.desktopRelease;
  // Links are built from the request's Host header, with the scheme chosen by the plainHttp
  // option.
  const std::string origin = std::string(c.services.options.plainHttp ? "http" : "https") + "://" + req.header("host");
  const std::string base = origin + "/downloads/desktop/Ombrix-View-" + version;
  return Response::json({{"version", version},
                         {"downloads", {{"windows", {{"url", base + ".exe"}}}, {"macos", {{"url", base + ".dmg"}}}}}});
}

}  // namespace

// Every route shares one context through the shared_ptr that each handler captures. The store and
// challenges therefore live as long as the router keeps the handlers. All routes run as Blocking.
void registerAccountRoutes(Router& router, Services& services) {
  auto context = std::make_shared<AccountContext>(services);
  auto add = [&](http::verb verb, const char* path, Response (*fn)(const Request&, AccountContext&)) {
    router.add(verb, path, [context, fn](const Request& r) { return fn(r, *context); }, Execution::Blocking);
  };
  using http::verb;
  add(verb::put, "/api/auth/profile", updateProfile);
  add(verb::post, "/api/auth/security/verify", securityVerify);
  add(verb::post, "/api/auth/security/send-code", securitySendCode);
  add(verb::post, "/api/auth/change-password", changePassword);
  add(verb::post, "/api/auth/delete", deleteAccount);
  add(verb::get, "/api/v1/user/settings", getSettings);
  add(verb::put, "/api/v1/user/settings", putSettings);
  add(verb::get, "/api/desktop/release", desktopRelease);
}

}  // namespace devservice
