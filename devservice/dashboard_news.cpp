/*
 * Builds the crypto feed, the cursor-paged archive and item details from hashes of time-slot
 * numbers, so equal clock readings give equal records. A slot number chooses a story through
 * storyFor, fixes its publication time through publishedAt and becomes the item id behind a
 * one-letter prefix, which parseSlot turns back into a slot. The feeds walk slots newest first
 * through itemsBackFrom and skip any slot whose publication time is still after nowMs.
 */
#include "dashboard_news.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "content_hash.h"
#include "news/article_body.h"
#include "market_engine.h"
#include "router.h"

namespace devservice {
namespace {

constexpr int64_t kMinuteMs = 60'000;
constexpr int64_t kHourMs = 60 * kMinuteMs;
constexpr int64_t kDayMs = 24 * kHourMs;
// Crypto and archive slots differ in length, so a slot number means a time only together with its
// own feed's length.
constexpr int64_t kCryptoSlotMs = 37 * kMinuteMs;
constexpr int64_t kArchiveSlotMs = 23 * kMinuteMs;
// The archive's walk depth, and also the oldest age a detail of either kind may have.
constexpr int64_t kArchiveDepthMs = 14 * kDayMs;

struct Story {
  std::string_view topic;
  std::string_view title;
  std::string_view summary;
  std::string_view source;
  std::array<std::string_view, 2> coins;
  std::string_view family;  // service-side grouping of follow-up reports, or empty
};

// Crypto news: the topics the event list keeps (no price or roundup pieces).
constexpr std::array<Story, 14> kCryptoStories{{
    {"regulation", "美国证监会就现货以太坊 ETF 质押功能征求意见", "监管机构公布征求意见稿，市场关注质押收益能否计入基金净值。", "CoinDesk", {"ETH", ""}, "sec:eth-etf-staking"},
    {"security", "Radiant 协议遭攻击，损失约 450 万美元", "攻击者利用价格预言机延迟借出资产，协议已暂停借贷市场。", "PANews", {"ETH", "ARB"}, ""},
    {"project", "Solana 验证者客户端 Firedancer 主网节点占比突破 10%", "多家质押服务商切换客户端，网络出块稳定性数据持续改善。", "The Block", {"SOL", ""}, ""},
    {"macro", "美联储官员：通胀回落仍需时间，不急于进一步降息", "讲话发布后美元指数走强，风险资产短线承压。", "律动BlockBeats", {"BTC", ""}, ""},
    {"regulation", "香港证监会批准两家交易平台扩展零售交易品种", "新增品种包括部分主流质押代币，需完成适当性评估。", "Odaily星球日报", {"BTC", "ETH"}, ""},
    {"project", "Hyperliquid 上线新一批永续合约并调整资金费率上限", "平台称调整旨在降低极端行情下的清算连锁反应。", "PANews", {"HYPE", ""}, ""},
    {"security", "某跨链桥遭黑客攻击，异常铸造代币已被冻结", "项目方称用户资产安全，将在审计完成后恢复跨链服务。", "Cointelegraph", {"USDT", ""}, "bridge:mint-exploit"},
    {"project", "以太坊开发者确认下一次网络升级测试网时间表", "升级将优化数据可用性成本，二层网络手续费有望下降。", "CoinDesk", {"ETH", ""}, ""},
    {"regulation", "欧盟 MiCA 过渡期临近结束，多家稳定币发行方提交牌照申请", "未获授权的稳定币将在区内交易平台逐步下架。", "The Block", {"USDC", ""}, ""},
    {"macro", "美国国债收益率回升，比特币与纳指相关性走高", "交易员下调年内降息预期，加密市场资金流入放缓。", "律动BlockBeats", {"BTC", ""}, ""},
    {"project", "BNB Chain 宣布下调 Gas 费用并启动开发者激励计划", "激励计划面向链上基础设施与支付类应用。", "Odaily星球日报", {"BNB", ""}, ""},
    {"security", "安全机构提示：钓鱼合约冒充空投领取页面", "已有多名用户授权后资产被转走，提醒谨慎签名。", "PANews", {"ETH", ""}, ""},
    {"regulation", "新加坡金管局发布数字支付代币服务新规细则", "新规要求服务商对客户资产实行隔离托管。", "CoinDesk", {"BTC", ""}, ""},
    {"project", "狗狗币基金会公布支付网关进展，接入商户数量增长", "基金会称网关将支持多条链上的小额支付结算。", "Cointelegraph", {"DOGE", ""}, ""},
}};

// Archive-only pieces: market moves and roundups.
constexpr std::array<Story, 6> kArchiveStories{{
    {"price", "比特币短线拉升，日内涨幅一度超过 2%", "合约持仓量同步上升，空头集中回补。", "律动BlockBeats", {"BTC", ""}, ""},
    {"roundup", "加密早报：ETF 资金流向与今日关注事件", "汇总隔夜重要消息、资金流向与今日宏观日程。", "Odaily星球日报", {"BTC", "ETH"}, ""},
    {"price", "以太坊跌破关键支撑，链上大额转入交易所", "分析人士称短线抛压增加，关注下方支撑强度。", "PANews", {"ETH", ""}, ""},
    {"roundup", "一周回顾：监管进展、项目升级与市场表现", "本周市场整体震荡，山寨币分化明显。", "The Block", {"BTC", ""}, ""},
    {"price", "SOL 创近一月新高，链上交易活跃度上升", "去中心化交易所成交额环比增长。", "CoinDesk", {"SOL", ""}, ""},
    {"excluded", "某交易平台周年庆活动公告", "活动期间部分交易对手续费优惠。", "市场公告", {"", ""}, ""},
}};

// Hashes the slot's decimal number with a per-feed salt. The archive takes an archive-only piece
// when the hash is a multiple of three and a crypto story otherwise, so the crypto feed never
// shows price or roundup pieces.
const Story& storyFor(uint64_t slot, bool archive) {
  const uint64_t h = fnv1a64(std::to_string(slot), archive ? 0xA5 : 0xC3);
  if (archive && h % 3 == 0) return kArchiveStories[(h / 3) % kArchiveStories.size()];
  return kCryptoStories[(h / 7) % kCryptoStories.size()];
}

nlohmann::json coinsOf(const Story& s) {
  nlohmann::json coins = nlohmann::json::array();
  for (auto c : s.coins)
    if (!c.empty()) coins.push_back(std::string(c));
  return coins;
}

// Shared by the feeds and the detail view; the related source appears only on slots with slot % 4
// == 1 and is dated six minutes after the item.
nlohmann::json newsItem(const std::string& id, const Story& s, int64_t publishedMs, uint64_t slot) {
  nlohmann::json item = {
      {"id", id},
      {"title", s.title},
      {"summary", s.summary},
      {"url", "https://newswire.example.com/articles/" + id},
      {"source", s.source},
      {"topic", s.topic},
      {"published_ms", publishedMs},
      {"coins", coinsOf(s)},
      {"revision", 1},
      {"related_sources", nlohmann::json::array()},
  };
  if (!s.family.empty()) item["event_family"] = std::string(s.family) + ":report";
  if (slot % 4 == 1) {
    item["related_sources"].push_back({{"url", "https://wire.example.org/reports/" + id},
                                       {"source", "Reuters"},
                                       {"title", s.title},
                                       {"summary", s.summary},
                                       {"published_ms", publishedMs + 6 * kMinuteMs}});
  }
  return item;
}

// Slot start plus a hash-derived fraction of the slot length less one minute; a 37-minute crypto
// slot scales the fraction by 36 minutes. The result can lie after nowMs in the current slot, so
// callers check it.
int64_t publishedAt(uint64_t slot, int64_t slotMs, uint64_t salt) {
  return static_cast<int64_t>(slot) * slotMs + static_cast<int64_t>(unitFromHash(slot, salt) * (slotMs - kMinuteMs));
}

std::string cryptoId(uint64_t slot) { return "c" + std::to_string(slot); }
std::string archiveId(uint64_t slot) { return "a" + std::to_string(slot); }

// Items whose slots lie at or before `fromSlot`, newest first, published no later than `nowMs`.
template <class MakeItem>
nlohmann::json itemsBackFrom(int64_t fromSlot, int64_t lastSlot, int limit, MakeItem make) {
  // Walks from fromSlot down to lastSlot inclusive until limit items are kept; make returns null
  // to skip a slot, and a limit of zero or less gives an empty array.
  nlohmann::json items = nlohmann::json::array();
  for (int64_t slot = fromSlot; slot >= lastSlot && static_cast<int>(items.size()) < limit; --slot) {
    auto item = make(static_cast<uint64_t>(slot));
    if (!item.is_null()) items.push_back(std::move(item));
  }
  return items;
}

// The slot number of a news id or cursor: `prefix` and the decimal digits this service writes (no sign,
// no leading zero), at most `maxSlot`. Empty for anything else, so no text can wrap around to an old slot
// or overflow the publication time.
std::optional<int64_t> parseSlot(std::string_view text, char prefix, int64_t maxSlot) {
  // Each slot has a single accepted spelling: 'a7' and 'a0' pass, while 'a07', a sign or a
  // different letter is refused.
  if (text.size() < 2 || text.size() > 20 || text[0] != prefix || (text[1] == '0' && text.size() > 2)) return std::nullopt;
  int64_t slot = 0;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Refuses the digit when slot * 10 + digit would pass maxSlot; with maxSlot 100, 'a100' passes
    // since 10 is not above 100 / 10, while 'a101' stops since 10 is above 99 / 10 = 9.
    if (slot > (maxSlot - digit) / 10) return std::nullopt;
    slot = slot * 10 + digit;
  }
  return slot;
}

int64_t parseCursor(const std::string& cursor) {
  // A cursor never points past the newest slot a sane clock can reach; the bound keeps slot times finite.
  const auto slot = parseSlot(cursor, 'a', std::numeric_limits<int64_t>::max() / kArchiveSlotMs - 1);
  // A malformed cursor is a client error, not an empty page.
  if (!slot) throw ApiError{400, "cursor 格式不正确", "BAD_CURSOR"};
  return *slot;
}

}  // namespace

nlohmann::json cryptoNews(int64_t nowMs, int limit) {
  const int64_t newest = nowMs / kCryptoSlotMs;
  // The +1 drops the slot straddling the 24-hour boundary, so every listed slot starts inside the
  // last day.
  const int64_t oldest = (nowMs - kDayMs) / kCryptoSlotMs + 1;
  auto items = itemsBackFrom(newest, oldest, limit, [nowMs](uint64_t slot) -> nlohmann::json {
    const int64_t at = publishedAt(slot, kCryptoSlotMs, 11);
    if (at > nowMs) return nullptr;
    return newsItem(cryptoId(slot), storyFor(slot, false), at, slot);
  });
  return {{"items", items}};
}

nlohmann::json newsArchive(int64_t nowMs, int limit, const std::optional<std::string>& cursor) {
  const int64_t newest = nowMs / kArchiveSlotMs;
  const int64_t oldest = (nowMs - kArchiveDepthMs) / kArchiveSlotMs;
  // The cursor is the previous page's last id, so the walk resumes one slot below it; min clamps a
  // cursor newer than the current slot.
  const int64_t from = cursor ? std::min(newest, parseCursor(*cursor) - 1) : newest;
  auto items = itemsBackFrom(from, oldest, limit, [nowMs](uint64_t slot) -> nlohmann::json {
    const int64_t at = publishedAt(slot, kArchiveSlotMs, 13);
    if (at > nowMs) return nullptr;
    return newsItem(archiveId(slot), storyFor(slot, true), at, slot);
  });
  const std::string last = items.empty() ? std::string() : items.back()["id"].get<std::string>();
  // More pages exist while the last returned slot lies above the oldest slot in depth; an empty
  // page has none.
  const bool more = !items.empty() && parseCursor(last) > oldest;
  // Added only to the first page while hostileNewsOn() holds, and after the cursor is taken, so it
  // never becomes a cursor and can make that page one item longer than limit.
  if (!cursor && hostileNewsOn()) items.insert(items.begin(), hostileNewsItem(nowMs));
  return {{"items", items}, {"next_cursor", more ? nlohmann::json(last) : nlohmann::json(nullptr)}, {"has_more", more}};
}

std::optional<nlohmann::json> newsDetail(const std::string& kind, const std::string& id, int64_t nowMs) {
  const bool archive = kind == "archive";
  if (!archive && kind != "crypto") return std::nullopt;
  if (archive && id == kHostileNewsId) return hostileNewsOn() ? std::optional(hostileNewsDetail(nowMs)) : std::nullopt;
  // Details exist for the items of the last two weeks (the archive's depth), none from the future.
  const int64_t slotMs = archive ? kArchiveSlotMs : kCryptoSlotMs;
  // Accepts slots from the archive depth up to the current one for both kinds, so crypto details
  // outlive the crypto feed's 24 hours.
  const auto parsed = parseSlot(id, archive ? 'a' : 'c', nowMs / slotMs);
  if (!parsed || *parsed < (nowMs - kArchiveDepthMs) / slotMs) return std::nullopt;
  const auto slot = static_cast<uint64_t>(*parsed);
  const int64_t at = publishedAt(slot, slotMs, archive ? 13 : 11);
  // The current slot's item stays hidden until its publication time, as in the feeds.
  if (at > nowMs) return std::nullopt;
  const Story& s = storyFor(slot, archive);
  nlohmann::json item = newsItem(id, s, at, slot);
  const std::string content = articleBody(s.title, s.summary, s.source, item["url"].get<std::string>(), s.coins[0]);
  return nlohmann::json{{"title", s.title}, {"content", content}, {"source", s.source}, {"topic", s.topic},
                        {"published_ms", at}, {"translated", false}, {"native_chinese", true},
                        {"content_status", "ready"}, {"content_kind", "article"}, {"url", item["url"]},
                        {"revision", 1}, {"related_sources", item["related_sources"]}};
}

}  // namespace devservice
