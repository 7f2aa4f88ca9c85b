/*
 * Serves dashboard channel requests. parseChannelList and parseVersions turn query values into a
 * filtered name list and a map of versions the client already holds. DashboardBuilder::answer then
 * resolves each name through data, which builds a top-level channel at most once per builder via
 * topLevel and build and then descends dotted members. version tags each result by minute or by
 * content hash, and answer leaves out any channel whose tag equals the held one.
 */
#include "dashboard_channels.h"

#include <algorithm>

#include "content_hash.h"
#include "dashboard_market.h"
#include "dashboard_news.h"
#include "dashboard_smart.h"
#include "router.h"

namespace devservice {
namespace {

constexpr size_t kMaxChannelsText = 2048;
constexpr size_t kMaxVersionsText = 8192;
constexpr size_t kMaxNames = 64;
constexpr int64_t kMinuteMs = 60'000;

// Text before the first dot, or the whole name when there is no dot, since find returns npos.
std::string topLevelName(const std::string& name) { return name.substr(0, name.find('.')); }

// Trims only spaces and tabs; a value of only blanks becomes empty.
std::string trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

const std::vector<std::string>& knownDashboardChannels() {
  static const std::vector<std::string> names{
      "feeds", "market", "news", "smart", "sparks", "ranks", "fear", "news.crypto", "news.macro", "news.archive",
      "smart.home", "smart.discoveries.60", "smart.discoveries.240", "smart.discoveries.1440",
      "smart.feeds.important", "smart.feeds.latest", "ranks.verified"};
  return names;
}

bool isKnownDashboardChannel(const std::string& name) {
  const auto& names = knownDashboardChannels();
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> parseChannelList(const std::string& text) {
  if (text.size() > kMaxChannelsText) throw ApiError{400, "channels 参数过长", "BAD_CHANNELS"};
  std::vector<std::string> names;
  size_t count = 0;
  size_t start = 0;
  // The <= bound lets the segment after the last comma be read, with comma clamped to the text
  // end. For example "news, smart,,foo" yields ["news", "smart"].
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string name = trimmed(text.substr(start, comma - start));
    start = comma + 1;
    if (name.empty()) continue;
    // Every non-empty segment counts toward the 64 cap, including unknown names and duplicates
    // that are then dropped.
    if (++count > kMaxNames) throw ApiError{400, "一次最多请求 64 个频道", "BAD_CHANNELS"};
    if (isKnownDashboardChannel(name) && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
  return names;
}

std::map<std::string, std::string> parseVersions(const std::string& text) {
  std::map<std::string, std::string> held;
  // A blank value means no held versions and returns before the length check.
  if (trimmed(text).empty()) return held;
  if (text.size() > kMaxVersionsText) throw ApiError{400, "versions 参数过长", "BAD_VERSIONS"};
  // Parsing with exceptions off yields a discarded value on bad JSON instead of throwing.
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) throw ApiError{400, "versions 必须是 JSON 对象", "BAD_VERSIONS"};
  for (const auto& [name, value] : parsed.items()) {
    // Numbers are kept as their JSON text, so 12 is held as "12"; null values are skipped.
    if (value.is_string()) held[name] = value.get<std::string>();
    else if (value.is_number()) held[name] = value.dump();
    else if (!value.is_null()) throw ApiError{400, "versions 的值必须是文本或数字", "BAD_VERSIONS"};
  }
  return held;
}

DashboardBuilder::DashboardBuilder(const MarketEngine& market, std::function<nlohmann::json()> fear, int64_t nowMs)
    : market_(market), fear_(std::move(fear)), nowMs_(nowMs) {}

nlohmann::json DashboardBuilder::build(const std::string& top) {
  if (top == "feeds") return marketFeeds(nowMs_);
  if (top == "market") return marketOverview(market_.catalog(), nowMs_);
  if (top == "news")
    return {{"crypto", cryptoNews(nowMs_, 30)}, {"macro", macroCalendar(nowMs_, 20)},
            {"archive", newsArchive(nowMs_, 30, std::nullopt)}};
  if (top == "smart")
    return {{"home", smartHomeInsights(nowMs_)},
            {"discoveries",
             {{"60", smartDiscovery(60, nowMs_)}, {"240", smartDiscovery(240, nowMs_)}, {"1440", smartDiscovery(1440, nowMs_)}}},
            {"feeds", {{"important", smartFeedPage("important", nowMs_)}, {"latest", smartFeedPage("latest", nowMs_)}}}};
  if (top == "sparks") return sparkSeries(market_, nowMs_);
  if (top == "ranks") return {{"verified", smartVerifiedRanking(nowMs_)}};
  if (top == "fear") return fear_();
  // Unknown top-level names give null, which data passes on and answer skips.
  return nullptr;
}

const nlohmann::json& DashboardBuilder::topLevel(const std::string& name) {
  auto it = built_.find(name);
  // Caches each top-level build in built_, so "news.crypto" and "news.macro" in one request build
  // "news" once. The returned reference stays valid because std::map inserts do not move existing
  // elements.
  if (it == built_.end()) it = built_.emplace(name, build(name)).first;
  return it->second;
}

nlohmann::json DashboardBuilder::data(const std::string& name) {
  const nlohmann::json* node = &topLevel(topLevelName(name));
  size_t start = name.find('.');
  // Descends one dotted member at a time, for example "smart.discoveries.60" goes to smart, then
  // discoveries, then 60. A missing member gives null; if a non-object is reached, that node is
  // returned as it stands.
  while (start != std::string::npos && node->is_object()) {
    const size_t next = name.find('.', start + 1);
    const std::string member = name.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
    auto it = node->find(member);
    if (it == node->end()) return nullptr;
    node = &*it;
    start = next;
  }
  return *node;
}

// Live market figures (sparklines and the sentiment follow every tick) are versioned per minute, so a
// client polling every few seconds gets them at most once a minute; everything else by content.
std::string DashboardBuilder::version(const std::string& name, const nlohmann::json& value) const {
  const std::string top = topLevelName(name);
  // Minute number since the epoch, for example nowMs 120,500 gives "m2". Otherwise the version is
  // "v" plus 16 hex digits of the FNV-1a hash of the serialized data.
  if (top == "sparks" || top == "fear") return "m" + std::to_string(nowMs_ / kMinuteMs);
  return "v" + hex64(fnv1a64(value.dump()));
}

nlohmann::json DashboardBuilder::answer(const std::vector<std::string>& names,
                                        const std::map<std::string, std::string>& held) {
  nlohmann::json channels = nlohmann::json::object();
  for (const auto& name : names) {
    nlohmann::json value = data(name);
    if (value.is_null()) continue;
    const std::string v = version(name, value);
    // A channel whose held version matches is omitted entirely rather than sent empty.
    if (auto it = held.find(name); it != held.end() && it->second == v) continue;
    channels[name] = {{"version", v}, {"data", std::move(value)}};
  }
  return {{"channels", channels}, {"delayed_channels", nlohmann::json::array()}, {"as_of", isoTimeFromMs(nowMs_)}};
}

}  // namespace devservice
