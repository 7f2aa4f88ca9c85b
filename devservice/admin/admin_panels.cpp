/*
 * Produces the JSON behind the administration routes: registration and deletion counts, a paged
 * user search, one user's details, wallet source status, data-health blocks, and the creation,
 * update and audit of wallet identity labels. Account figures come from SQLite queries on this
 * class's own SqliteHandle, each run under that handle's mutex. Sources and labels are read from
 * and written to the active smartmoney world, which yields 503 when absent. Rejected input is
 * thrown as ApiError, and a label reaches the world and the audit table only after every body
 * field passes its check.
 */
#include "admin/admin_panels.h"

#include <algorithm>

#include "account/email_challenges.h"
#include "market_engine.h"
#include "smartmoney/population.h"
#include "smartmoney/smart_world.h"

namespace devservice {
namespace {

constexpr int64_t kDaySeconds = 86400;
// Beijing is UTC+8. Traced through beijingDayStart: now = 100000 gives (100000 + 28800) / 86400 =
// 1, then 86400 - 28800 = 57600, the Unix second at which the current Beijing day began.
constexpr int64_t kBeijingOffset = 8 * 3600;
// The number of users per page in users(); the cursor there is an offset into the filtered list.
constexpr int kPageSize = 20;
constexpr size_t kMaxAliases = 20;
constexpr size_t kMaxSources = 6;

int64_t unixSeconds() { return nowMillis() / 1000; }

// Start of the current day in Beijing time, as Unix seconds.
int64_t beijingDayStart(int64_t now) { return (now + kBeijingOffset) / kDaySeconds * kDaySeconds - kBeijingOffset; }

// Every counter is zero. overview() adds a cost_scope note to it, and user() returns it unchanged
// as usage_today.
nlohmann::json emptyUsage() {
  return {{"analyze_success", 0}, {"ask_success", 0}, {"ai_success", 0}, {"engine_free", 0}, {"cache_hit", 0},
          {"failed", 0},          {"model_attempts", 0}, {"proxy_cost", 0}};
}

std::string lowerAscii(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only ASCII letters are folded, so non-ASCII text must match byte for byte.
bool containsFolded(const std::string& haystack, const std::string& needle) {
  return lowerAscii(haystack).find(lowerAscii(needle)) != std::string::npos;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per character.
// "aé" is the three bytes 0x61 0xC3 0xA9 and counts as 2, so the length limits below are in
// characters, not bytes.
size_t codePoints(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Any value not listed falls through to the last text; after validation that value can only be
// "withdrawn".
std::string statusText(const std::string& status) {
  if (status == "confirmed") return "已确认";
  if (status == "reported") return "公开报道";
  if (status == "suspected") return "疑似";
  if (status == "review") return "待核查";
  return "已撤回";
}

smartmoney::SmartWorld& world() {
  auto* w = smartmoney::activeWorld();
  if (!w) throw ApiError{503, "聪明钱数据暂不可用", "UNAVAILABLE"};
  return *w;
}

// When the identity has no sources list, a single report source is built from its sourceTitle and
// sourceUrl.
nlohmann::json labelJson(const smartmoney::IdentityLabel& l) {
  const auto& i = l.identity;
  nlohmann::json sources = i.sources;
  if (sources.empty()) sources = nlohmann::json::array({{{"title", i.sourceTitle}, {"url", i.sourceUrl}, {"kind", "report"}}});
  // Midnight UTC of the current day, in milliseconds. A label whose verifiedAtMs is 0 reports a
  // time 40 days before it.
  const int64_t today = unixSeconds() / kDaySeconds * kDaySeconds * 1000;
  return {{"id", i.id}, {"platform", l.platform}, {"address", l.address}, {"name", i.name}, {"aliases", i.aliases},
          {"status", i.status}, {"status_text", i.statusText}, {"sources", sources}, {"notes", i.notes},
          {"revision", i.revision},
          {"verified_at", isoTimeFromMs(i.verifiedAtMs ? i.verifiedAtMs : today - 40 * 86400000LL)}};
}

// A missing, non-string or whitespace-only field gives 400 with "缺少" plus the label. The trimmed
// value is limited to maxChars characters as counted by codePoints.
std::string requiredText(const nlohmann::json& body, const char* field, size_t maxChars, const char* label) {
  auto it = body.find(field);
  if (it == body.end() || !it->is_string()) throw ApiError{400, std::string("缺少") + label, "BAD_REQUEST"};
  const std::string value = trimmed(it->get<std::string>());
  if (value.empty()) throw ApiError{400, std::string("缺少") + label, "BAD_REQUEST"};
  if (codePoints(value) > maxChars) throw ApiError{400, std::string(label) + "过长", "BAD_REQUEST"};
  return value;
}

bool isPublicHttpsUrl(const std::string& url) {
  if (url.rfind("https://", 0) != 0 || url.size() > 768) return false;
  const std::string rest = url.substr(8);
  const auto hostEnd = rest.find_first_of("/?#");
  const std::string host = rest.substr(0, hostEnd);
  return !host.empty() && host.find('@') == std::string::npos && host.find(' ') == std::string::npos &&
         host.find('.') != std::string::npos;
}

nlohmann::json parsedSources(const nlohmann::json& body) {
  auto it = body.find("sources");
  // The value must be an array of 1 to 6 entries; 0 or 7 entries get the same 400.
  if (it == body.end() || !it->is_array() || it->empty() || it->size() > kMaxSources)
    throw ApiError{400, "需要 1–6 个证据来源", "BAD_REQUEST"};
  static const std::vector<std::string> kinds = {"self_disclosed", "official", "tracker", "report", "association"};
  nlohmann::json out = nlohmann::json::array();
  // Each entry is checked as text first, then as a URL and as a known kind. The output keeps only
  // title, url and kind, so any other fields in a source are dropped.
  for (const auto& source : *it) {
    if (!source.is_object()) throw ApiError{400, "证据来源格式错误", "BAD_REQUEST"};
    const std::string title = requiredText(source, "title", 100, "来源名称");
    const std::string url = requiredText(source, "url", 768, "公开 HTTPS 链接");
    const std::string kind = requiredText(source, "kind", 40, "来源类型");
    if (!isPublicHttpsUrl(url)) throw ApiError{400, "证据链接须为公开 HTTPS 地址", "BAD_REQUEST"};
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) throw ApiError{400, "来源类型不正确", "BAD_REQUEST"};
    out.push_back({{"title", title}, {"url", url}, {"kind", kind}});
  }
  return out;
}

std::vector<std::string> parsedAliases(const nlohmann::json& body) {
  std::vector<std::string> out;
  auto it = body.find("aliases");
  if (it == body.end() || it->is_null()) return out;
  if (!it->is_array()) throw ApiError{400, "别名格式错误", "BAD_REQUEST"};
  for (const auto& alias : *it) {
    if (!alias.is_string()) throw ApiError{400, "别名格式错误", "BAD_REQUEST"};
    const std::string a = trimmed(alias.get<std::string>());
    // Blank aliases are skipped before the count check, so 25 entries of which 6 are blank pass as
    // 19.
    if (a.empty()) continue;
    if (codePoints(a) > 64) throw ApiError{400, "别名过长", "BAD_REQUEST"};
    out.push_back(a);
  }
  if (out.size() > kMaxAliases) throw ApiError{400, "别名过多", "BAD_REQUEST"};
  return out;
}

}  // namespace

bool isTestAccount(const std::string& email) {
  const auto at = email.rfind('@');
  if (at == std::string::npos) return false;
  const std::string domain = lowerAscii(email.substr(at + 1));
  auto endsWith = [&](const std::string& tail) {
    return domain.size() >= tail.size() && domain.compare(domain.size() - tail.size(), tail.size(), tail) == 0;
  };
  return domain == "example.com" || domain == "example.org" || domain == "example.net" || endsWith(".test") ||
         endsWith(".example");
}

AdminPanels::AdminPanels(const std::filesystem::path& databaseFile, const Options& options)
    : db_(databaseFile), options_(options) {
  // The tables are created only when absent, so opening an existing file keeps its rows.
  db_.exec("CREATE TABLE IF NOT EXISTS account_deletions (deleted_at INTEGER NOT NULL)");
  db_.exec(R"(CREATE TABLE IF NOT EXISTS wallet_identity_audit (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      identity_id TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      action TEXT NOT NULL,
      actor_id INTEGER NOT NULL,
      after_json TEXT NOT NULL))");
}

nlohmann::json AdminPanels::overview(bool includeTest) {
  // Day boundaries are Beijing midnights in Unix seconds; they are compared with created_at, which
  // is also in seconds.
  const int64_t today = beijingDayStart(unixSeconds());
  const int64_t yesterday = today - kDaySeconds;
  int registered = 0, testAccounts = 0, newToday = 0, newYesterday = 0;
  // The guard lives until the function returns, so the deletion counts computed inside the return
  // statement also run under the lock.
  std::lock_guard lock(db_.mutex());
  SqliteStatement q(db_.raw(), "SELECT email, created_at FROM users");
  while (q.step()) {
    const bool test = isTestAccount(q.text(0));
    // Test accounts are always counted here, even when includeTest leaves them out of the other
    // figures.
    testAccounts += test;
    if (test && !includeTest) continue;
    ++registered;
    const int64_t created = q.integer(1);
    newToday += created >= today;
    newYesterday += created >= yesterday && created < today;
  }
  // The range is half-open, [from, to), so a deletion exactly at today's start counts for today
  // and not for yesterday.
  auto deletedBetween = [&](int64_t from, int64_t to) {
    SqliteStatement d(db_.raw(), "SELECT COUNT(*) FROM account_deletions WHERE deleted_at >= ? AND deleted_at < ?");
    d.bind(1, from).bind(2, to).step();
    return d.integer(0);
  };
  nlohmann::json usage = emptyUsage();
  usage["cost_scope"] = "本地服务的解盘由规则引擎完成，不产生模型成本";
  return {{"test_accounts", testAccounts},  {"registered", registered},
          {"new_today", newToday},          {"deleted_today", deletedBetween(today, today + kDaySeconds)},
          {"new_yesterday", newYesterday},  {"deleted_yesterday", deletedBetween(yesterday, today)},
          {"usage", usage}};
}

// Reads every user row, newest id first, filters it in memory, then cuts out one page by offset. A
// non-empty query matches a case-insensitive substring of the username, an exact public_uid, or
// the whole email ignoring ASCII case.
nlohmann::json AdminPanels::users(const std::string& rawQuery, bool includeTest, int64_t cursor) {
  const std::string query = trimmed(rawQuery);
  nlohmann::json matches = nlohmann::json::array();
  {
    std::lock_guard lock(db_.mutex());
    SqliteStatement q(db_.raw(), "SELECT id, username, public_uid, created_at, email FROM users ORDER BY id DESC");
    while (q.step()) {
      const std::string email = q.text(4);
      if (!includeTest && isTestAccount(email)) continue;
      if (!query.empty() && !containsFolded(q.text(1), query) && q.text(2) != query && lowerAscii(email) != lowerAscii(query))
        continue;
      matches.push_back({{"id", q.integer(0)}, {"username", q.text(1)}, {"public_uid", q.text(2)},
                         {"created_at", isoTimeFromMs(q.integer(3) * 1000)}});
    }
  }
  const int64_t total = static_cast<int64_t>(matches.size());
  // With 45 matches, cursor 0 gives items 0–19 and next_cursor 20. Cursor 40 gives items 40–44,
  // has_more false and a null next_cursor. Any cursor past 45 is clamped and returns an empty
  // page.
  const int64_t from = std::clamp<int64_t>(cursor, 0, total);
  const int64_t to = std::min<int64_t>(from + kPageSize, total);
  nlohmann::json items = nlohmann::json::array();
  for (int64_t i = from; i < to; ++i) items.push_back(matches[static_cast<size_t>(i)]);
  return {{"items", items}, {"total", total}, {"has_more", to < total}, {"next_cursor", to < total ? nlohmann::json(to) : nlohmann::json(nullptr)}};
}

nlohmann::json AdminPanels::user(int64_t id) {
  std::lock_guard lock(db_.mutex());
  // The subquery takes the newest session's created_at. A user with no sessions yields NULL, which
  // is reported as a null last_login_at.
  SqliteStatement q(db_.raw(),
                    "SELECT id, username, public_uid, email, created_at, "
                    "(SELECT MAX(created_at) FROM sessions WHERE user_id = users.id) FROM users WHERE id = ?");
  q.bind(1, id);
  if (!q.step()) throw ApiError{404, "用户不存在", "NOT_FOUND"};
  return {{"id", q.integer(0)}, {"username", q.text(1)}, {"public_uid", q.text(2)}, {"email", q.text(3)},
          {"created_at", isoTimeFromMs(q.integer(4) * 1000)},
          {"last_login_at", q.isNull(5) ? nlohmann::json(nullptr) : nlohmann::json(isoTimeFromMs(q.integer(5) * 1000))},
          {"usage_today", emptyUsage()}};
}

nlohmann::json AdminPanels::operations() {
  nlohmann::json sources = nlohmann::json::array();
  for (const auto& s : world().sourceStatus(nowMillis())) {
    const std::string platform = s.value("platform", "");
    // The veranta and gtrade_polygon platforms get the snapshot capability text and verified 0.
    // Every other platform gets the per-trade text, with verified equal to tracked.
    const bool snapshot = platform == "veranta" || platform == "gtrade_polygon";
    sources.push_back({{"platform", platform}, {"label", s.value("label", platform)}, {"fresh_5m", s.value("fresh", 0)},
                       {"tracked", s.value("tracked", 0)}, {"capability", snapshot ? "持仓快照" : "逐笔成交"},
                       {"last_poll_at", s.value("updated_at", "")}, {"verified", snapshot ? 0 : s.value("tracked", 0)}});
  }
  // Adding the offset back to the Beijing day start gives a multiple of 86400, that is, the
  // Beijing calendar day as a UTC midnight. The first ten characters of its ISO text are then
  // taken as the day.
  const std::string day = isoTimeFromMs((beijingDayStart(unixSeconds()) + kBeijingOffset) * 1000).substr(0, 10);
  return {{"sources", sources},
          {"budget_note", "模型调用共享同一服务器额度，按北京时间自然日统计。"},
          {"global_token_usage", nlohmann::json::array({{{"scope", "解盘"}, {"day", day}, {"tokens", 0}},
                                                        {{"scope", "追问"}, {"day", day}, {"tokens", 0}}})}};
}

nlohmann::json AdminPanels::dataHealth() {
  const int64_t now = nowMillis();
  // Each block's observed_at is now minus the given age; for example, age 4 gives now - 4000 ms.
  auto observed = [&](double ageSeconds) {
    nlohmann::json block = dataStatusBlock(ageSeconds);
    block["observed_at"] = isoTimeFromMs(now - static_cast<int64_t>(ageSeconds * 1000));
    return block;
  };
  nlohmann::json sources = nlohmann::json::array();
  for (auto s : world().sourceStatus(now)) {
    // Every source is stamped as attempted 5 seconds before now.
    s["attempted_at"] = isoTimeFromMs(now - 5000);
    sources.push_back(s);
  }
  return {{"as_of", isoTimeFromMs(now)},
          {"workers", nlohmann::json::array({{{"name", "market-sim"}, {"tasks", 3}, {"data_status", observed(1)}},
                                             {{"name", "smart-money"}, {"tasks", 12}, {"data_status", observed(4)}}})},
          {"quotes", observed(1)},
          {"sources", sources},
          {"coverage_note", "公开钱包仅覆盖已追踪的地址；快照型来源按持仓变化推断动作。"},
          {"news", nlohmann::json::array({{{"source", "本地新闻模拟"}, {"last_published_at", isoTimeFromMs(now - 600000)},
                                           {"data_status", observed(20)}}})},
          {"budgets", nlohmann::json::array({{{"scope", "public-wallets"}, {"used_weight", 0}, {"window_seconds", 60}}})}};
}

nlohmann::json AdminPanels::identityLabels(const std::string& rawQuery) {
  const std::string query = trimmed(rawQuery);
  nlohmann::json items = nlohmann::json::array();
  for (const auto& label : world().identityLabels()) {
    // An empty query matches every label. Otherwise the name or any alias must contain the query,
    // ignoring ASCII case, or the address must equal it, also ignoring ASCII case.
    bool match = query.empty() || containsFolded(label.identity.name, query) || lowerAscii(label.address) == lowerAscii(query);
    for (const auto& alias : label.identity.aliases) match = match || containsFolded(alias, query);
    if (match) items.push_back(labelJson(label));
  }
  return {{"items", items}};
}

// An empty id creates a label for a tracked wallet, and any other id updates that label. Every
// body field is validated before the world is touched: a status from the fixed list, a name,
// optional notes of up to 600 characters, 1–6 sources and up to 20 aliases.
nlohmann::json AdminPanels::writeIdentityLabel(const std::string& id, const nlohmann::json& body, const UserRow& actor) {
  static const std::vector<std::string> statuses = {"confirmed", "reported", "suspected", "review", "withdrawn"};
  const std::string status = requiredText(body, "status", 20, "身份依据");
  if (std::find(statuses.begin(), statuses.end(), status) == statuses.end()) throw ApiError{400, "身份依据不正确", "BAD_REQUEST"};
  const std::string name = requiredText(body, "name", 64, "身份名称");
  std::string notes = body.contains("notes") && body["notes"].is_string() ? trimmed(body["notes"].get<std::string>()) : "";
  if (codePoints(notes) > 600) throw ApiError{400, "核查说明过长", "BAD_REQUEST"};
  // A suspected link must be explained in the notes; other statuses may leave the notes empty.
  if (status == "suspected" && notes.empty()) throw ApiError{400, "疑似关联须填写核查说明", "BAD_REQUEST"};
  const nlohmann::json sources = parsedSources(body);
  const auto aliases = parsedAliases(body);

  smartmoney::IdentityLabel label;
  // existing is a copy of the world's labels, taken once and used for both the id lookup and the
  // duplicate-address check.
  const auto existing = world().identityLabels();
  const auto found = std::find_if(existing.begin(), existing.end(), [&](const auto& l) { return l.identity.id == id; });
  if (!id.empty()) {
    if (found == existing.end()) throw ApiError{404, "身份标签不存在", "NOT_FOUND"};
    // The check works by revision numbers: expected_revision must be an integer equal to the
    // stored revision. With a stored revision of 3, a body with 3 is saved as revision 4, while 2
    // or a missing value gives 409.
    const auto& expected = body.find("expected_revision");
    if (expected == body.end() || !expected->is_number_integer() || expected->get<int>() != found->identity.revision)
      throw ApiError{409, "标签已被他人修改，请刷新后重试", "REVISION_CONFLICT"};
    // Platform and address come from the stored label, so any values for them in an update body
    // are ignored.
    label = *found;
    label.identity.revision += 1;
  } else {
    label.platform = requiredText(body, "platform", 40, "平台");
    label.address = requiredText(body, "address", 128, "完整钱包地址");
    const int wallet = world().walletIdOf(label.platform, label.address);
    if (wallet == 0) throw ApiError{404, "未追踪该地址，无法添加标签", "NOT_FOUND"};
    // Each wallet gets only one label: an existing label on the same platform with an address
    // equal ignoring ASCII case is a conflict.
    for (const auto& l : existing)
      if (l.platform == label.platform && lowerAscii(l.address) == lowerAscii(label.address))
        throw ApiError{409, "该地址已有身份标签，请修改现有标签", "CONFLICT"};
    label.identity.id = "idn-" + randomHex(6);
    label.identity.revision = 1;
  }
  auto& i = label.identity;
  i.name = name;
  i.status = status;
  i.statusText = statusText(status);
  i.notes = notes;
  i.aliases = aliases;
  i.sources = sources;
  // parsedSources rejects an empty list, so index 0 always exists; its title and url fill the
  // single-source fields.
  i.sourceTitle = sources[0]["title"];
  i.sourceUrl = sources[0]["url"];
  // Every write restamps the verification time and resets the review offset to 90 days.
  i.verifiedAtMs = nowMillis();
  i.reviewDueOffsetDays = 90;
  // A false result gets the same 404 as an untracked wallet. The audit row is inserted only after
  // the world has accepted the write.
  if (!world().writeIdentityLabel(label)) throw ApiError{404, "未追踪该地址，无法添加标签", "NOT_FOUND"};

  // The audit keeps only name, status and notes, not sources or aliases.
  const nlohmann::json after = {{"name", i.name}, {"status", i.status}, {"notes", i.notes}};
  std::lock_guard lock(db_.mutex());
  SqliteStatement(db_.raw(), "INSERT INTO wallet_identity_audit (identity_id, created_at, action, actor_id, after_json) VALUES (?, ?, ?, ?, ?)")
      .bind(1, i.id).bind(2, nowMillis()).bind(3, std::string(id.empty() ? "create" : "update")).bind(4, actor.id)
      .bind(5, after.dump()).step();
  return labelJson(label);
}

nlohmann::json AdminPanels::identityAudit(const std::string& id) {
  nlohmann::json items = nlohmann::json::array();
  std::lock_guard lock(db_.mutex());
  // Returns the newest rows first, by audit row id, and at most 200 of them.
  SqliteStatement q(db_.raw(),
                    "SELECT created_at, action, after_json FROM wallet_identity_audit WHERE identity_id = ? ORDER BY id DESC LIMIT 200");
  q.bind(1, id);
  while (q.step())
    items.push_back({{"created_at", isoTimeFromMs(q.integer(0))}, {"action", q.text(1)},
                     {"after", nlohmann::json::parse(q.text(2), nullptr, false)}});
  return {{"items", items}};
}

std::vector<AdminPanelRoute> adminPanelRoutes() {
  using http::verb;
  // A flag is set only by the exact text "true"; an absent flag or any other value counts as
  // false.
  auto flag = [](const Request& r, const char* name) { return r.queryValue(name).value_or("") == "true"; };
  auto number = [](const std::string& text) -> int64_t {
    // Accepts 1 to 12 ASCII digits, which keeps stoll within range and rules out negative numbers.
    // "007" gives 7, while "-1" or "1e3" gives 400.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
      throw ApiError{400, "参数格式错误", "BAD_REQUEST"};
    return std::stoll(text);
  };
  return {
      {verb::get, "/api/admin/overview",
       [flag](const Request& r, AdminPanels& p, const UserRow&) { return Response::json(p.overview(flag(r, "include_test"))); }},
      {verb::get, "/api/admin/users",
       [flag, number](const Request& r, AdminPanels& p, const UserRow&) {
         // A missing cursor and an empty one both mean offset 0.
         const std::string cursor = r.queryValue("cursor").value_or("0");
         // The search text is cut to its first 200 bytes before it reaches users().
         return Response::json(p.users(r.queryValue("q").value_or("").substr(0, 200), flag(r, "include_test"),
                                       number(cursor.empty() ? "0" : cursor)));
       }},
      {verb::get, "/api/admin/users/{id}",
       [number](const Request& r, AdminPanels& p, const UserRow&) { return Response::json(p.user(number(r.param("id")))); }},
      {verb::get, "/api/admin/operations",
       [](const Request&, AdminPanels& p, const UserRow&) { return Response::json(p.operations()); }},
      {verb::get, "/api/admin/data-health",
       [](const Request&, AdminPanels& p, const UserRow&) { return Response::json(p.dataHealth()); }},
      {verb::get, "/api/admin/wallet-identities",
       [](const Request& r, AdminPanels& p, const UserRow&) {
         return Response::json(p.identityLabels(r.queryValue("q").value_or("").substr(0, 200)));
       }},
      {verb::post, "/api/admin/wallet-identities",
       [](const Request& r, AdminPanels& p, const UserRow& u) { return Response::json(p.writeIdentityLabel("", r.jsonObject(), u)); }},
      {verb::put, "/api/admin/wallet-identities/{id}",
       [](const Request& r, AdminPanels& p, const UserRow& u) {
         const std::string id = r.param("id");
         // An empty id would make writeIdentityLabel create a new label, so it is refused here as
         // not found.
         if (id.empty()) throw ApiError{404, "身份标签不存在", "NOT_FOUND"};
         return Response::json(p.writeIdentityLabel(id, r.jsonObject(), u));
       }},
      {verb::get, "/api/admin/wallet-identities/{id}/audit",
       [](const Request& r, AdminPanels& p, const UserRow&) { return Response::json(p.identityAudit(r.param("id"))); }},
  };
}

}  // namespace devservice
