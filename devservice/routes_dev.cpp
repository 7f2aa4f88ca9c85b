// Development-only helpers, registered only with --dev-mailbox: read the codes "sent" by e-mail and the
// answer of an image code, so automated tests can sign in.
#include "routes.h"

namespace devservice {
namespace {

Response mailbox(const Request& req, Services& s) {
  const std::string email = normaliseEmail(req.queryValue("email").value_or(""));
  if (!isValidEmail(email)) throw ApiError{400, "缺少或无效的参数 email"};
  nlohmann::json messages = nlohmann::json::array();
  for (const auto& m : s.mailbox.latest(email))
    messages.push_back({{"purpose", m.purpose}, {"code", m.code}, {"sent_at_ms", m.sentAtMs}, {"expires_at_ms", m.expiresAtMs}});
  nlohmann::json out = {{"email", email}, {"messages", messages}};
  out["latest"] = messages.empty() ? nlohmann::json(nullptr) : messages[0];
  return Response::json(out);
}

Response captchaAnswer(const Request& req, Services& s) {
  const std::string id = req.queryValue("id").value_or("");
  auto answer = s.captchas.peek(id);
  if (!answer) throw ApiError{404, "图形验证码不存在或已过期"};
  return Response::json({{"captcha_id", id}, {"answer", *answer}});
}

}  // namespace

void registerDevRoutes(Router& router, Services& services) {
  Services* s = &services;
  router.add(http::verb::get, "/api/dev/mailbox", [s](const Request& r) { return mailbox(r, *s); });
  router.add(http::verb::get, "/api/dev/captcha", [s](const Request& r) { return captchaAnswer(r, *s); });
}

}  // namespace devservice
