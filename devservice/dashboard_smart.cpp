/*
 * Generates smart-money dashboard records from a fixed pool of twelve wallets, hashing slot
 * numbers of the clock so a record stays the same within its slot. Each public function hands the
 * request to smartmoney::activeWorld() when one is present and only otherwise builds records here.
 * Clues pick groups of wallets per discovery window, named actions cycle through the wallets with
 * identities every five minutes, and feed actions take one wallet per 40-second slot, each reading
 * its coin, side and amount from different bits or salted fractions of one hash.
 */
#include "dashboard_smart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "content_hash.h"
#include "market_engine.h"
#include "price_path.h"
#include "smartmoney/smart_world.h"

namespace devservice {
namespace {

constexpr int64_t kMinuteMs = 60'000;
constexpr int64_t kHourMs = 60 * kMinuteMs;
constexpr int64_t kDayMs = 24 * kHourMs;
constexpr int64_t kFeedSlotMs = 40'000;

// A tracked wallet; an empty identityName means no identity record, and identityStatus then goes
// unused.
struct Wallet {
  int id;
  std::string_view platform;
  std::string_view identityName;  // empty: no published identity
  std::string_view identityStatus;
};

// The pool every generated record draws from: seven hyperliquid wallets, two lighter, one each on
// gmx, ostium and gtrade, four of them with identities.
constexpr std::array<Wallet, 12> kWallets{{
    {101, "hyperliquid", "北极星资本", "confirmed"},
    {102, "hyperliquid", "", ""},
    {103, "lighter", "Lumen Capital", "reported"},
    {104, "hyperliquid", "", ""},
    {105, "gmx", "", ""},
    {106, "hyperliquid", "Orca Desk", "confirmed"},
    {107, "hyperliquid", "", ""},
    {108, "ostium", "", ""},
    {109, "hyperliquid", "蓝鲸交易组", "suspected"},
    {110, "lighter", "", ""},
    {111, "hyperliquid", "", ""},
    {112, "gtrade", "", ""},
}};

constexpr std::array<std::string_view, 6> kCoins{"BTC", "ETH", "SOL", "HYPE", "DOGE", "XRP"};

std::string_view platformLabel(std::string_view code) {
  if (code == "hyperliquid") return "Hyperliquid";
  if (code == "lighter") return "Lighter";
  if (code == "gmx") return "GMX";
  if (code == "ostium") return "Ostium";
  if (code == "gtrade") return "gTrade · Arbitrum";
  return code;
}

// Derives a fixed 40-character hex address from three salted hashes of the wallet id, so a wallet
// shows the same address in every record.
std::string addressOf(const Wallet& w) {
  const std::string seed = "wallet-" + std::to_string(w.id);
  return "0x" + (hex64(fnv1a64(seed, 1)) + hex64(fnv1a64(seed, 2)) + hex64(fnv1a64(seed, 3))).substr(0, 40);
}

nlohmann::json identityOf(const Wallet& w, int64_t nowMs) {
  if (w.identityName.empty()) return nullptr;
  // Dates are anchored to the start of the UTC day of nowMs, so they move once a day: verified 40
  // days before, updated 3 days before, review due 30 days after; any status other than confirmed
  // or reported gets the suspected text.
  const int64_t today = nowMs / kDayMs * kDayMs;
  const std::string_view text =
      w.identityStatus == "confirmed" ? "已确认" : (w.identityStatus == "reported" ? "公开报道" : "疑似");
  return {{"id", "idn-" + std::to_string(w.id)}, {"name", w.identityName}, {"status", w.identityStatus},
          {"status_text", text}, {"revision", 1}, {"verified_at", isoTimeFromMs(today - 40 * kDayMs)},
          {"updated_at", isoTimeFromMs(today - 3 * kDayMs)}, {"review_due_at", isoTimeFromMs(today + 30 * kDayMs)}};
}

const Wallet& walletFor(uint64_t h) { return kWallets[h % kWallets.size()]; }

// Any action other than open, add or reduce reads as a close, and any side other than long as
// short.
std::string_view actionText(std::string_view action, std::string_view side) {
  const bool isLong = side == "long";
  if (action == "open") return isLong ? "开多" : "开空";
  if (action == "add") return isLong ? "加多" : "加空";
  if (action == "reduce") return isLong ? "减多" : "减空";
  return isLong ? "平多" : "平空";
}

// Longer windows get coarser slots: 1440 minutes and up use an hour, 240 to 1439 use 15 minutes,
// shorter ones 5 minutes; e.g. window 60 changes its clues every 5 minutes.
int64_t slotLength(int windowMin) { return windowMin >= 1440 ? kHourMs : (windowMin >= 240 ? 15 * kMinuteMs : 5 * kMinuteMs); }

nlohmann::json clueMember(const Wallet& w, std::string_view side, double amount, int64_t latestMs, int64_t nowMs,
                          uint64_t h) {
  return {{"wallet_id", w.id}, {"address", addressOf(w)}, {"platform", w.platform}, {"side", side},
          {"amount_usd", amount}, {"latest_at", isoTimeFromMs(latestMs)}, {"actions", 1 + static_cast<int>(h % 4)},
          {"evidence_type", h % 3 == 0 ? "snapshot" : "trade"}, {"identity", identityOf(w, nowMs)},
          {"followed", false}};
}

nlohmann::json clue(int windowMin, int64_t slotStart, int k, int64_t nowMs) {
  // Each of the five clues of a slot hashes window, slot start and its index k, so clues differ
  // per k and stay fixed within the slot, id included.
  const uint64_t h = fnv1a64(std::to_string(windowMin) + ":" + std::to_string(slotStart) + ":" + std::to_string(k));
  const std::string symbol(kCoins[(h >> 4) % kCoins.size()]);
  const std::array<std::string_view, 3> kinds{"divergence", "persistent", "same_side"};
  const std::string_view kind = kinds[(h >> 12) % kinds.size()];
  const std::string_view direction = unitFromHash(h, 1) < 0.55 ? "long" : "short";
  // Clue k ends k eighths of the window before the slot start; for window 240 and k = 2 that is 2
  // * 240 * 60000 / 8 = 3,600,000 ms, one hour earlier.
  const int64_t latestMs = slotStart - static_cast<int64_t>(k) * windowMin * kMinuteMs / 8;
  const int memberCount = 2 + static_cast<int>(h % 3);
  nlohmann::json members = nlohmann::json::array();
  double longUsd = 0, shortUsd = 0;
  int longCount = 0, shortCount = 0;
  for (int m = 0; m < memberCount; ++m) {
    const uint64_t mh = fnv1a64(std::to_string(h) + ":" + std::to_string(m));
    // A divergence clue alternates long and short starting with long, so three members give two
    // longs and one short; other kinds put every member on the clue's direction.
    const std::string_view side = kind == "divergence" ? (m % 2 == 0 ? "long" : "short") : direction;
    const double amount = roundTo(80'000 + unitFromHash(mh, 1) * 1'900'000, 0);
    (side == "long" ? longUsd : shortUsd) += amount;
    (side == "long" ? longCount : shortCount) += 1;
    // Stepping the wallet index by 5 modulo 12 visits distinct wallets, since 5 and 12 share no
    // factor, so a clue of two to four members never repeats a wallet; each member is one minute
    // older than the previous.
    members.push_back(clueMember(kWallets[(h + static_cast<uint64_t>(m) * 5) % kWallets.size()], side, amount,
                                 latestMs - m * kMinuteMs, nowMs, mh));
  }
  const std::string coinWord = direction == "long" ? "加多" : "加空";
  const std::string title = kind == "divergence" ? symbol + " 多空两侧同时增仓"
                                                 : std::to_string(memberCount) + " 个地址同向" + coinWord + " " + symbol;
  const std::string basis = kind == "persistent" ? "同一批地址在窗口内多次朝同一方向增加仓位。"
                                                 : "窗口内多个公开钱包在该币种上增加仓位，按成交或持仓变化统计。";
  return {{"id", "clue-" + std::to_string(windowMin) + "-" + hex64(h).substr(0, 10)},
          {"kind", kind}, {"symbol", symbol}, {"direction", direction}, {"window_min", windowMin},
          {"address_count", memberCount}, {"wallet_count", memberCount}, {"long_address_count", longCount},
          {"short_address_count", shortCount}, {"long_amount_usd", longUsd}, {"short_amount_usd", shortUsd},
          {"amount_usd", longUsd + shortUsd}, {"latest_at", isoTimeFromMs(latestMs)},
          {"started_at", isoTimeFromMs(latestMs - windowMin * kMinuteMs / 2)}, {"title", title}, {"basis", basis},
          {"members", members}, {"followed_count", 0}};
}

std::vector<const Wallet*> identityWallets() {
  std::vector<const Wallet*> out;
  for (const auto& w : kWallets)
    if (!w.identityName.empty()) out.push_back(&w);
  return out;
}

nlohmann::json namedActions(int64_t nowMs) {
  const int64_t slot = nowMs / (5 * kMinuteMs);
  nlohmann::json out = nlohmann::json::array();
  const auto wallets = identityWallets();
  for (size_t i = 0; i < wallets.size(); ++i) {
    const Wallet& w = *wallets[i];
    const uint64_t h = fnv1a64(std::to_string(slot) + ":named:" + std::to_string(w.id));
    const std::array<std::string_view, 4> actions{"open", "add", "reduce", "close"};
    const std::string_view action = actions[h % actions.size()];
    const std::string_view side = unitFromHash(h, 1) < 0.5 ? "long" : "short";
    // Named actions end at the current five-minute slot start and then 9 minutes apart in pool
    // order, e.g. the third identity wallet ends 18 minutes before the slot start.
    const int64_t endedMs = slot * 5 * kMinuteMs - static_cast<int64_t>(i) * 9 * kMinuteMs;
    // The id pairs slot and wallet id, so each named wallet has one action per slot.
    out.push_back({{"id", "na-" + std::to_string(slot) + "-" + std::to_string(w.id)}, {"wallet_id", w.id},
                   {"address", addressOf(w)}, {"platform", w.platform},
                   {"symbol", std::string(kCoins[(h >> 6) % kCoins.size()])}, {"side", side}, {"action", action},
                   {"action_text", actionText(action, side)},
                   {"amount_usd", roundTo(250'000 + unitFromHash(h, 2) * 4'000'000, 0)},
                   {"started_at", isoTimeFromMs(endedMs - 6 * kMinuteMs)}, {"ended_at", isoTimeFromMs(endedMs)},
                   {"evidence_type", "trade"}, {"identity", identityOf(w, nowMs)}, {"followed", false}});
  }
  return out;
}

nlohmann::json sourceStatuses(int64_t nowMs) {
  nlohmann::json out = nlohmann::json::array();
  const int64_t updated = nowMs / kMinuteMs * kMinuteMs;
  for (std::string_view platform : {"hyperliquid", "lighter", "gmx", "ostium", "gtrade"}) {
    // tracked counts pool wallets on the platform (hyperliquid 7, lighter 2, the others 1), and
    // fresh is reported equal to it.
    const int tracked = static_cast<int>(std::count_if(kWallets.begin(), kWallets.end(),
                                                       [&](const Wallet& w) { return w.platform == platform; }));
    const double age = static_cast<double>(nowMs - updated) / 1000.0;
    out.push_back({{"platform", platform}, {"label", platformLabel(platform)}, {"fresh", tracked},
                   {"tracked", tracked}, {"updated_at", isoTimeFromMs(updated)}, {"status", "fresh"},
                   {"data_status", dataStatusBlock(age)}});
  }
  return out;
}

nlohmann::json cluesFor(int windowMin, int64_t nowMs) {
  const int64_t slotMs = slotLength(windowMin);
  const int64_t slotStart = nowMs / slotMs * slotMs;
  nlohmann::json clues = nlohmann::json::array();
  for (int k = 0; k < 5; ++k) clues.push_back(clue(windowMin, slotStart, k, nowMs));
  return clues;
}

nlohmann::json feedAction(int64_t slot, int64_t nowMs) {
  const uint64_t h = fnv1a64(std::to_string(slot), 0xFEED);
  const Wallet& w = walletFor(h);
  const std::array<std::string_view, 4> actions{"open", "add", "reduce", "close"};
  const std::string_view action = actions[(h >> 3) % actions.size()];
  const std::string_view side = unitFromHash(h, 1) < 0.52 ? "long" : "short";
  // Squaring the fraction skews amounts toward the 30,000 floor: a fraction of 0.5 gives 30,000 +
  // 0.25 * 3,000,000 = 780,000.
  const double amount = roundTo(30'000 + std::pow(unitFromHash(h, 2), 2) * 3'000'000, 0);
  // An open starts from no position; other actions start from the amount times one plus three
  // times a hash fraction.
  const double before = action == "open" ? 0 : roundTo(amount * (1 + unitFromHash(h, 3) * 3), 0);
  // A close ends at zero, a reduce removes 60% of the amount, open and add add all of it; e.g.
  // before 100,000 and amount 50,000 give 70,000 after a reduce and 150,000 after an add, and the
  // output clamps any negative result to zero.
  const double after = action == "close" ? 0 : (action == "reduce" ? roundTo(before - amount * 0.6, 0) : before + amount);
  // The end falls inside the 40-second slot, offset by a fraction of 39,000 ms; observation and
  // last poll follow 20 and 30 seconds later.
  const int64_t endedMs = slot * kFeedSlotMs + static_cast<int64_t>(unitFromHash(h, 4) * (kFeedSlotMs - 1000));
  const bool snapshot = h % 5 == 0;
  return {{"id", slot}, {"address", addressOf(w)}, {"platform", w.platform}, {"identity", identityOf(w, nowMs)},
          {"observation_only", h % 7 == 0}, {"history_verified", h % 3 != 0}, {"side", side}, {"action", action},
          {"action_text", actionText(action, side)}, {"symbol", std::string(kCoins[(h >> 9) % kCoins.size()])},
          {"amount_usd", amount}, {"pos_before_usd", before}, {"pos_after_usd", std::max(0.0, after)},
          {"evidence_type", snapshot ? "snapshot" : "trade"}, {"started_at", isoTimeFromMs(endedMs - 3 * kMinuteMs)},
          {"ended_at", isoTimeFromMs(endedMs)}, {"observed_at", isoTimeFromMs(endedMs + 20'000)},
          {"last_poll_at", isoTimeFromMs(endedMs + 30'000)}, {"fill_count", 1 + static_cast<int>(h % 9)},
          {"duration_min", 3}};
}

}  // namespace

bool isDiscoveryWindow(int windowMin) { return windowMin == 60 || windowMin == 240 || windowMin == 1440; }

// Once the smart-money routes run their simulated wallets, the dashboard publishes the same wallets.
nlohmann::json smartDiscovery(int windowMin, int64_t nowMs) {
  if (auto* world = smartmoney::activeWorld()) return world->discovery(windowMin, "", {}, nowMs);
  const int64_t slotMs = slotLength(windowMin);
  return {{"as_of", isoTimeFromMs(nowMs / slotMs * slotMs)}, {"clues", cluesFor(windowMin, nowMs)},
          {"named_actions", namedActions(nowMs)}, {"sources", sourceStatuses(nowMs)}, {"unread", 0}};
}

nlohmann::json smartHomeInsights(int64_t nowMs) {
  if (auto* world = smartmoney::activeWorld()) return world->homeInsights({}, nowMs);
  const int64_t slotMs = 5 * kMinuteMs;
  const int64_t observed = nowMs / slotMs * slotMs;
  nlohmann::json signals = nlohmann::json::object();
  for (auto coin : {"BTC", "ETH", "SOL", "BNB", "XRP", "DOGE"}) {
    const uint64_t h = fnv1a64(std::string(coin) + std::to_string(observed));
    const double longUsd = roundTo(2e6 + unitFromHash(h, 1) * 4e7, 0);
    const double shortUsd = roundTo(2e6 + unitFromHash(h, 2) * 4e7, 0);
    // long_pct is the long share rounded to one decimal, e.g. 10,000,000 long and 30,000,000 short
    // give 25.0.
    signals[coin] = {{"long_usd", longUsd}, {"short_usd", shortUsd}, {"position_count", 12 + static_cast<int>(h % 60)},
                     {"long_pct", roundTo(longUsd / (longUsd + shortUsd) * 100, 1)},
                     {"observed_at", isoTimeFromMs(observed)}};
  }
  return {{"as_of", isoTimeFromMs(observed)}, {"clues", cluesFor(60, nowMs)}, {"named_actions", namedActions(nowMs)},
          {"signals", signals}, {"followed_actions", nlohmann::json::array()}};
}

nlohmann::json smartFeedPage(const std::string& sort, int64_t nowMs) {
  if (auto* world = smartmoney::activeWorld()) return world->feed({{"sort", sort}, {"limit", "30"}}, {}, nowMs);
  nlohmann::json items = nlohmann::json::array();
  // Walks back from the current 40-second slot until exactly 30 actions are kept, dropping any
  // whose formatted end time sorts after now's, such as the current slot's action before it has
  // ended.
  for (int64_t slot = nowMs / kFeedSlotMs; items.size() < 30; --slot) {
    auto item = feedAction(slot, nowMs);
    if (isoTimeFromMs(nowMs) < item["ended_at"].get<std::string>()) continue;
    items.push_back(std::move(item));
  }
  if (sort == "important") {
    // stable_sort keeps newest first among equal amounts.
    std::stable_sort(items.begin(), items.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
      return a["amount_usd"].get<double>() > b["amount_usd"].get<double>();
    });
  }
  // has_more is always true because the walk can always reach older slots.
  return {{"items", items}, {"has_more", true}, {"as_of", isoTimeFromMs(nowMs / kFeedSlotMs * kFeedSlotMs)}};
}

nlohmann::json smartVerifiedRanking(int64_t nowMs) {
  if (auto* world = smartmoney::activeWorld()) return world->leaderboard("verified", 30, 30, nowMs);
  const int64_t day = nowMs / kDayMs * kDayMs;
  const int64_t hour = nowMs / kHourMs * kHourMs;
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& w : kWallets) {
    // Hashed per wallet and UTC day, so ranking figures change once a day while
    // positions_updated_at moves hourly.
    const uint64_t h = fnv1a64("rank:" + std::to_string(w.id) + ":" + std::to_string(day));
    const int episodes = 10 + static_cast<int>(h % 90);
    rows.push_back({{"id", w.id}, {"address", addressOf(w)}, {"platform", w.platform},
                    {"identity", identityOf(w, nowMs)}, {"history_verified", true},
                    {"performance",
                     {{"pnl", roundTo((unitFromHash(h, 1) - 0.2) * 3'000'000, 2)}, {"episodes", episodes},
                      {"win_rate", roundTo(0.35 + unitFromHash(h, 2) * 0.4, 3)},
                      {"profit_factor", roundTo(0.8 + unitFromHash(h, 3) * 2.2, 2)},
                      {"window_start", isoTimeFromMs(day - 30 * kDayMs)}, {"window_end", isoTimeFromMs(day)}}},
                    {"observed_position_usd", roundTo(unitFromHash(h, 4) * 8'000'000, 0)},
                    {"positions_updated_at", isoTimeFromMs(hour)}, {"entity_type", "trader"},
                    {"observation_only", false}});
  }
  // std::sort is not stable, so wallets with equal pnl have no fixed order.
  std::sort(rows.begin(), rows.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    return a["performance"]["pnl"].get<double>() > b["performance"]["pnl"].get<double>();
  });
  return {{"items", rows}, {"as_of", isoTimeFromMs(hour)}, {"tab", "verified"}, {"days", 30}};
}

}  // namespace devservice
