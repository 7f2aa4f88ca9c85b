// Sign-in, registration, password reset, session and profile, device activity.
#include <chrono>

#include "admin/admin_role.h"
#include "routes.h"

namespace devservice {

// The profile is built from the user row, plus one administrator check against the service
// options. display_name repeats the username, an empty avatarId becomes JSON null, and
// invite_preview is always null. The sign-in answer and /auth/me both call this, so they carry the
// same shape.
nlohmann::json profileJson(const UserRow& u, const Services& s) {
  return {{"id", u.id},
          {"email", u.email},
          {"username", u.username},
          {"display_name", u.username},
          {"avatar_id", u.avatarId.empty() ? nlohmann::json(nullptr) : nlohmann::json(u.avatarId)},
          {"public_uid", u.publicUid},
          {"can_access_admin", isAdministrator(s.options, u.email)},
          {"created_at", u.createdAt},
          {"invite_preview", nullptr}};
}

namespace {

// Thirty days in seconds (30 × 86400 = 2,592,000), used as the cookie's Max-Age.
constexpr int kSessionCookieSeconds = 30 * 86400;

// Answer to the first step of login or password reset. The client sends challenge_id back with the
// e-mailed code to the matching verify, finish or resend route. requires_email_verification is
// always true here.
nlohmann::json challengeJson(const ChallengeInfo& c) {
  return {{"challenge_id", c.id},
          {"requires_email_verification", true},
          {"expires_in", c.expiresIn},
          {"resend_after", c.resendAfter}};
}

// Browser pages over HTTPS keep the session in an HttpOnly cookie instead of script-readable storage.
void maybeSetCookie(Response& res, const Request& req, const Services& s, const std::string& token) {
  // Only a request whose session header is exactly "web" gets the cookie. Any other client relies
  // on the token in the JSON body.
  if (req.header("x-ombrix-session") != "web") return;
  std::string cookie = "ombrix_session=" + token + "; Path=/api; HttpOnly; SameSite=Strict; Max-Age=" +
                       std::to_string(kSessionCookieSeconds);
  // Secure is left off only when the service runs over plain HTTP, because a browser would not
  // send a Secure cookie back over such a connection.
  if (!s.options.plainHttp) cookie += "; Secure";
  res.headers.emplace_back("Set-Cookie", cookie);
}

// Shared by login verification and registration. The body carries the token, the email and the
// same profile as /auth/me, and web clients also get the cookie.
Response signInAnswer(const SignIn& in, const Request& req, const Services& s) {
  Response res = Response::json({{"token", in.token}, {"email", in.user.email}, {"user", profileJson(in.user, s)}});
  maybeSetCookie(res, req, s, in.token);
  return res;
}

// An absent field and JSON null both give an empty string, so a caller cannot tell "missing" from
// "". A non-string value, or a string longer than 1024 bytes, is a 400 naming the field.
std::string optionalString(const nlohmann::json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_string()) throw ApiError{400, std::string("字段类型错误：") + field, "BAD_REQUEST"};
  std::string v = it->get<std::string>();
  if (v.size() > 1024) throw ApiError{400, std::string("字段过长：") + field, "BAD_REQUEST"};
  return v;
}

// The captcha is requested with the caller's remote address. The answer carries the id the client
// must send back with its text on login, reset or send-code.
Response captcha(const Request& req, Services& s) {
  const auto c = s.auth.newCaptcha(req.remoteAddress);
  return Response::json({{"captcha_id", c.id}, {"image", c.imageDataUri}, {"expires_in", c.expiresIn}});
}

// A missing or empty flow is accepted. Any value other than "email-otp-v1" is refused with
// UNSUPPORTED_FLOW, and only the login and reset start routes check it.
void requireFlow(const nlohmann::json& body) {
  const std::string flow = optionalString(body, "flow");
  if (!flow.empty() && flow != "email-otp-v1")
    throw ApiError{400, "验证服务正在更新，请刷新页面或更新客户端后重试", "UNSUPPORTED_FLOW"};
}

// Step one of a two-step login. Email, password and captcha go to auth.startLogin with the remote
// address, and the answer is only a challenge, never a token. Missing fields reach auth as empty
// strings.
Response login(const Request& req, Services& s) {
  const auto body = req.jsonObject();
  requireFlow(body);
  const auto c = s.auth.startLogin(optionalString(body, "email"), optionalString(body, "password"),
                                   optionalString(body, "captcha_id"), optionalString(body, "captcha"), req.remoteAddress);
  return Response::json(challengeJson(c));
}

// Step two. The challenge id and the e-mailed code are exchanged for a SignIn holding the token
// and user row.
Response loginVerify(const Request& req, Services& s) {
  const auto body = req.jsonObject();
  const auto in = s.auth.verifyLogin(optionalString(body, "challenge_id"), optionalString(body, "code"), req.remoteAddress);
  return signInAnswer(in, req, s);
}

// The purpose string "login" picks which kind of challenge auth resends; resetResend passes
// "password_reset" instead.
Response loginResend(const Request& req, Services& s) {
  return Response::json(challengeJson(s.auth.resend(optionalString(req.jsonObject(), "challenge_id"), "login")));
}

// Same shape as login without a password. Only this start step checks the flow; finish and resend
// do not.
Response resetStart(const Request& req, Services& s) {
  const auto body = req.jsonObject();
  requireFlow(body);
  const auto c = s.auth.startReset(optionalString(body, "email"), optionalString(body, "captcha_id"),
                                   optionalString(body, "captcha"), req.remoteAddress);
  return Response::json(challengeJson(c));
}

// Both password copies go to auth unchanged, with the challenge and code. No token is issued on
// success; the answer is only ok.
Response resetFinish(const Request& req, Services& s) {
  const auto body = req.jsonObject();
  s.auth.finishReset(optionalString(body, "challenge_id"), optionalString(body, "code"),
                     optionalString(body, "new_password"), optionalString(body, "confirm_password"), req.remoteAddress);
  return Response::json({{"ok", true}});
}

Response resetResend(const Request& req, Services& s) {
  return Response::json(challengeJson(s.auth.resend(optionalString(req.jsonObject(), "challenge_id"), "password_reset")));
}

// Unlike the challenge answers, only the expiry and the resend delay are returned, with no
// challenge id. The later register call sends the code with the email.
Response sendCode(const Request& req, Services& s) {
  const auto body = req.jsonObject();
  const auto c = s.auth.sendRegisterCode(optionalString(body, "email"), optionalString(body, "captcha_id"),
                                         optionalString(body, "captcha"), req.remoteAddress);
  return Response::json({{"ok", true}, {"expires_in", c.expiresIn}, {"resend_after", c.resendAfter}});
}

// A successful registration signs the user in at once, through the same answer as login
// verification.
Response registerAccount(const Request& req, Services& s) {
  const auto body = req.jsonObject();
  const auto in = s.auth.registerAccount(optionalString(body, "email"), optionalString(body, "username"),
                                         optionalString(body, "password"), optionalString(body, "code"),
                                         req.remoteAddress);
  return signInAnswer(in, req, s);
}

Response me(const Request& req, Services& s) { return Response::json(profileJson(requireUser(req, s), s)); }

// Logout clears the cookie with Max-Age=0 whether or not the request carried one. It uses the same
// Path and flags as when the cookie was set, so the browser matches and drops it.
Response logout(const Request& req, Services& s) {
  s.auth.logout(requestToken(req));
  Response res = Response::json({{"ok", true}});
  res.headers.emplace_back("Set-Cookie", "ombrix_session=; Path=/api; HttpOnly; SameSite=Strict; Max-Age=0");
  return res;
}

// Moves a bearer token into the browser session cookie.
Response session(const Request& req, Services& s) {
  // requireUser runs first, so only a token that authenticates is ever copied into a cookie.
  const UserRow user = requireUser(req, s);
  Response res = Response::json({{"ok", true}, {"email", user.email}});
  // The request is copied with the web header forced on. This makes maybeSetCookie set the cookie
  // even when the caller sent no header; the Secure flag still follows plainHttp.
  Request cookieRequest = req;
  cookieRequest.headers["x-ombrix-session"] = "web";
  maybeSetCookie(res, cookieRequest, s, requestToken(req));
  return res;
}

// Records a device heartbeat for the signed-in user. It needs a device_id and falls back to the
// "web" platform.
Response activityPing(const Request& req, Services& s) {
  const UserRow user = requireUser(req, s);
  const auto body = req.jsonObject();
  std::string deviceId = optionalString(body, "device_id");
  std::string platform = optionalString(body, "platform");
  // An empty device_id and one longer than 100 bytes give the same "missing field" error.
  if (deviceId.empty() || deviceId.size() > 100) throw ApiError{400, "缺少字段 device_id", "BAD_REQUEST"};
  if (platform.empty()) platform = "web";
  if (platform.size() > 20) throw ApiError{400, "字段过长：platform", "BAD_REQUEST"};
  // Whole Unix seconds. These are stored, unlike the millisecond clocks used by the other route
  // files.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  s.db.recordActivity(user.id, deviceId, platform, now);
  return Response::json({{"ok", true}});
}

}  // namespace

// Every auth route is registered as Blocking. The handlers keep a raw pointer to services, so
// services must outlive the router.
void registerAuthRoutes(Router& router, Services& services) {
  Services* s = &services;
  // Adapts each plain handler function to the router's one-argument form by binding the shared
  // Services pointer.
  auto add = [&](http::verb verb, const char* path, Response (*fn)(const Request&, Services&)) {
    router.add(verb, path, [s, fn](const Request& r) { return fn(r, *s); }, Execution::Blocking);
  };
  using http::verb;
  add(verb::get, "/api/auth/captcha", captcha);
  add(verb::post, "/api/auth/login", login);
  add(verb::post, "/api/auth/login/verify", loginVerify);
  add(verb::post, "/api/auth/login/resend", loginResend);
  add(verb::post, "/api/auth/password-reset/start", resetStart);
  add(verb::post, "/api/auth/password-reset/finish", resetFinish);
  add(verb::post, "/api/auth/password-reset/resend", resetResend);
  add(verb::post, "/api/auth/send-code", sendCode);
  add(verb::post, "/api/auth/register", registerAccount);
  add(verb::get, "/api/auth/me", me);
  add(verb::post, "/api/auth/logout", logout);
  add(verb::post, "/api/auth/session", session);
  add(verb::post, "/api/v1/activity/ping", activityPing);
}

}  // namespace devservice
