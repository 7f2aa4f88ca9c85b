/*
 * Simulates a fixed-seed population of trading wallets and serves the smart-money views from it.
 * The constructor keeps the coins the market catalog lists against USDT, builds identities and
 * wallets, then replays from a week-aligned start about 92 days back, one hashed event per
 * 30-second slot. Each public query first calls advanceTo to catch up to now, then takes the mutex
 * and reads the append-only events_ log and the per-wallet states: open positions, recent stories,
 * recent event indices and closed episodes. Stories and recent lists hold indices into events_.
 * Private helpers such as cluesFor, sources, unreadFor and findWallet expect the lock to be held
 * already.
 */
#include "smart_world.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "content_hash.h"
#include "population.h"

namespace devservice::smartmoney {
namespace {

// Each slot produces one event stamped at slot * kSlotMs.
constexpr int64_t kSlotMs = 30'000;
constexpr int64_t kMinuteMs = 60'000;
constexpr int64_t kHourMs = 60 * kMinuteMs;
constexpr int64_t kDayMs = 24 * kHourMs;
// The replayed history reaches past the 90-day leaderboard and wallet windows.
constexpr int64_t kHistoryMs = 92 * kDayMs;
// The feed only looks back this far.
constexpr int64_t kFeedSpanMs = 72 * kHourMs;
// Per-wallet caps: the last 8 stories and the indices of the last 60 events.
constexpr size_t kStoriesKept = 8;
constexpr size_t kRecentKept = 60;
// A 0.04% fee is charged on both additions and reductions.
constexpr double kFeeRate = 0.0004;

// Only bases the catalog lists as "<base>USDT" are used. A coin index means a position in coins_,
// not in the catalog.
constexpr std::array<std::string_view, 14> kCoinCandidates{
    "BTC", "ETH", "SOL", "XRP", "DOGE", "BNB", "HYPE", "SUI", "AVAX", "LINK", "ADA", "LTC", "TRX", "DOT"};

// Set at the end of the constructor, so the most recently built world is the one returned.
SmartWorld* gActive = nullptr;

std::string_view actionName(Action a) {
  switch (a) {
    case Action::Open: return "open";
    case Action::Add: return "add";
    case Action::Reduce: return "reduce";
    case Action::Close: return "close";
  }
  return "open";
}

std::string actionText(Action a, bool isLong) {
  const std::string side = isLong ? "多" : "空";
  switch (a) {
    case Action::Open: return "开" + side;
    case Action::Add: return "加" + side;
    case Action::Reduce: return "减" + side;
    case Action::Close: return "平" + side;
  }
  return side;
}

bool isAddition(Action a) { return a == Action::Open || a == Action::Add; }

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Matches canonicalAddress in the routes: 0x addresses compare case-insensitively, and others
// compare exactly.
std::string sameAddressKey(const std::string& address) {
  return address.rfind("0x", 0) == 0 ? lower(address) : address;
}

// Rounds to cents: 1234.567 gives 1234.57.
double money(double value) { return std::round(value * 100) / 100; }

}  // namespace

SmartWorld* activeWorld() { return gActive; }

SmartWorld::SmartWorld(uint64_t seed, MarketEngine& market, int64_t nowMs) : seed_(seed), market_(market) {
  const auto& catalog = market.catalog();
  for (auto base : kCoinCandidates) {
    const int index = catalog.indexOf(std::string(base) + "USDT");
    if (index >= 0) coins_.push_back(Coin{std::string(base), index, PricePath(seed, catalog.symbols()[index])});
  }
  identities_ = makeIdentities();
  wallets_ = makeWallets(seed, identities_.size(), coins_.size());
  states_.resize(wallets_.size());
  for (auto& state : states_) state.positions.resize(coins_.size());
  // The history needs 92 * 86,400,000 / 30,000 = 264,960 slots; the extra room absorbs later slots
  // and forced events.
  events_.reserve(static_cast<size_t>(kHistoryMs / kSlotMs) + 4096);
  // Anchored to whole weeks, so that a restart within the week rebuilds exactly the same history.
  startMs_ = (nowMs - kHistoryMs) / (7 * kDayMs) * (7 * kDayMs);
  // startMs_ is a multiple of seven days and therefore of 30 s, so the first slot starts exactly
  // at startMs_.
  nextSlot_ = startMs_ / kSlotMs;
  // The whole history is replayed before the world becomes reachable through gActive.
  advanceTo(nowMs);
  gActive = this;
}

// The fill price comes from the coin's own seeded path at the given second, quantized to its tick.
// This keeps replayed history independent of the live market.
double SmartWorld::priceAt(int coin, int64_t ms) const {
  const Coin& c = coins_[static_cast<size_t>(coin)];
  return c.path.quantize(c.path.priceAt(static_cast<double>(ms) / 1000.0));
}

// Prefers the market engine's latest positive quote. Without one, it uses the seeded path at that
// step's time, or at startMs_ if no step exists yet.
double SmartWorld::currentPrice(int coin) const {
  const auto step = market_.latest();
  const int index = coins_[static_cast<size_t>(coin)].symbolIndex;
  if (step && index < static_cast<int>(step->symbols.size()) && step->symbols[static_cast<size_t>(index)].quote.price > 0)
    return step->symbols[static_cast<size_t>(index)].quote.price;
  return priceAt(coin, step ? step->eventMs : startMs_);
}

// Runs every slot whose start is at or before now, always with extra 0. If now is 45 s past a
// minute and nextSlot_ starts at that minute, two slots run and nextSlot_ moves to the next
// minute.
void SmartWorld::advanceTo(int64_t nowMs) {
  std::lock_guard lock(mutex_);
  while (nextSlot_ * kSlotMs <= nowMs) {
    simulate(nextSlot_, 0, nextSlot_ * kSlotMs, std::nullopt);
    ++nextSlot_;
  }
}

bool SmartWorld::actNow(const std::string& platform, const std::string& address, int64_t nowMs) {
  // advanceTo takes and releases the mutex itself, so the lock below is taken only afterwards.
  advanceTo(nowMs);
  std::lock_guard lock(mutex_);
  const int wallet = findWallet(platform, address);
  if (wallet < 0) return false;
  // Forced actions are counted per real-time slot, and the counter resets when the slot changes.
  const int64_t slot = nowMs / kSlotMs;
  if (forcedSlot_ != slot) {
    forcedSlot_ = slot;
    forcedThisSlot_ = 0;
  }
  // At most 7 forced actions per slot: with extra 1..7, ids run from slot*8+1 to slot*8+7, below
  // the next slot's slot*8+8, so ids stay unique and rising.
  if (forcedThisSlot_ >= 7) return false;
  ++forcedThisSlot_;
  // Never stamped earlier than the newest event, so endedMs stays non-decreasing along events_,
  // which the reverse scans with early cut-offs rely on.
  const int64_t at = std::max(nowMs, events_.empty() ? nowMs : events_.back().endedMs);
  simulate(slot, forcedThisSlot_, at, wallet);
  return true;
}

void SmartWorld::simulate(int64_t slot, int extra, int64_t atMs, std::optional<int> forcedWallet) {
  // The hash of slot and extra under the seed drives every random choice, so the same seed replays
  // identical events.
  const uint64_t h = fnv1a64("ev:" + std::to_string(slot) + ":" + std::to_string(extra), seed_);
  const int count = static_cast<int>(wallets_.size());
  const int wallet =
      forcedWallet ? *forcedWallet : std::min(count - 1, static_cast<int>(count * std::pow(unitFromHash(h, 1), 1.7)));
  const Wallet& w = wallets_[static_cast<size_t>(wallet)];
  WalletState& state = states_[static_cast<size_t>(wallet)];
  // The coin is drawn from the wallet's own coin list.
  const int coin = w.coins[h % w.coins.size()];
  Position& pos = state.positions[static_cast<size_t>(coin)];
  const double price = priceAt(coin, atMs);
  const double u = unitFromHash(h, 2);

  Event e;
  // Example: slot 100 with extra 0 gets id 800; the third forced action in that slot gets 803.
  e.id = slot * 8 + extra;
  e.endedMs = atMs;
  e.wallet = wallet;
  e.coin = coin;
  e.price = price;
  // Between 1 and 12 fills.
  e.fills = 1 + static_cast<int>(h % 12);
  e.beforeUsd = pos.open ? money(pos.qty * price) : 0;
  // The draw gives between 0.3 and 2.0 times the wallet's scale, skewed low by squaring the
  // uniform. Forced actions are at least 60,000 USD.
  double amount = w.scaleUsd * (0.3 + 1.7 * unitFromHash(h, 3) * unitFromHash(h, 3));
  if (forcedWallet) amount = std::max(amount, 60'000.0);

  if (!pos.open) {
    e.action = Action::Open;
    e.isLong = unitFromHash(h, 4) < 0.56;
    // Fields in order: open, side, quantity, entry, opened time, realised PnL, story id (this
    // event's id) and leverage, which is 3 + floor(u*18), from 3 to 20.
    pos = Position{true, e.isLong, amount / price, price, atMs, 0, e.id, 3 + std::floor(unitFromHash(h, 5) * 18)};
    Story story;
    story.id = e.id;
    story.coin = coin;
    story.isLong = e.isLong;
    story.startedMs = atMs;
    // About one in three stories of snapshot-evidence wallets is flagged as having an unseen
    // start.
    story.incompleteStart = evidenceType(wallet) == "snapshot" && h % 3 == 0;
    state.stories.push_back(std::move(story));
    while (state.stories.size() > kStoriesKept) state.stories.pop_front();
  } else {
    e.isLong = pos.isLong;
    const double sign = pos.isLong ? 1 : -1;
    const bool forcedAdd = forcedWallet.has_value();
    // A forced action on an open position is always an add. Otherwise u < 0.38 adds, u < 0.66
    // reduces and the rest closes.
    e.action = forcedAdd || u < 0.38 ? Action::Add : (u < 0.66 ? Action::Reduce : Action::Close);
    if (e.action == Action::Add) {
      const double qty = amount / price;
      // Weighted-average entry: holding 1 at 100 and adding 1 at 110 gives 105.
      pos.entry = (pos.entry * pos.qty + price * qty) / (pos.qty + qty);
      pos.qty += qty;
    } else {
      // A reduce sells 30 to 70% of the quantity and a close sells all of it. The reported amount
      // becomes the notional actually sold, replacing the drawn amount.
      const double share = e.action == Action::Close ? 1.0 : 0.3 + 0.4 * unitFromHash(h, 6);
      const double qty = pos.qty * share;
      amount = qty * price;
      // Realised PnL gains the signed price move on the sold quantity minus the fee on its
      // notional; for a short, sign -1 turns a price fall into a gain.
      pos.realised += (price - pos.entry) * qty * sign - amount * kFeeRate;
      pos.qty -= qty;
    }
  }
  e.amountUsd = money(amount);
  // Additions pay the fee too, so a closed episode's PnL includes the fees of both legs.
  if (isAddition(e.action)) pos.realised -= amount * kFeeRate;
  e.story = pos.story;
  // The story is searched newest first. If the kStoriesKept cap has already evicted it, nothing is
  // updated.
  for (auto it = state.stories.rbegin(); it != state.stories.rend(); ++it) {
    if (it->id != pos.story) continue;
    // events_.size() is the index this event takes when it is pushed at the end.
    it->actions.push_back(events_.size());
    it->netPnl = money(pos.realised);
    if (e.action == Action::Close) it->closed = true;
    break;
  }
  // A close records the episode's end time, realised PnL and hold hours, then resets the position.
  if (e.action == Action::Close) {
    state.episodes.push_back({atMs, money(pos.realised), static_cast<double>(atMs - pos.openedMs) / kHourMs});
    pos = Position{};
  }
  e.afterUsd = pos.open ? money(pos.qty * price) : 0;
  state.recent.push_back(events_.size());
  while (state.recent.size() > kRecentKept) state.recent.pop_front();
  events_.push_back(e);
}

// Linear scan over all wallets: platform must match exactly, and address under sameAddressKey.
int SmartWorld::findWallet(const std::string& platform, const std::string& address) const {
  const std::string key = sameAddressKey(address);
  for (size_t i = 0; i < wallets_.size(); ++i)
    if (wallets_[i].platform == platform && sameAddressKey(wallets_[i].address) == key) return static_cast<int>(i);
  return -1;
}

// Returns 0 for an untracked pair.
int SmartWorld::walletIdOf(const std::string& platform, const std::string& address) {
  std::lock_guard lock(mutex_);
  const int index = findWallet(platform, address);
  return index < 0 ? 0 : wallets_[static_cast<size_t>(index)].id;
}

int64_t SmartWorld::lastEventId() {
  std::lock_guard lock(mutex_);
  return events_.empty() ? 0 : events_.back().id;
}

// Three platforms give trade-level evidence; every other platform is treated as snapshot evidence.
std::string SmartWorld::evidenceType(int wallet) const {
  const std::string& p = wallets_[static_cast<size_t>(wallet)].platform;
  return p == "hyperliquid" || p == "lighter" || p == "dydx" ? "trade" : "snapshot";
}

std::string SmartWorld::asOf() const { return isoTimeFromMs(events_.empty() ? startMs_ : events_.back().endedMs); }

// Null when the wallet has no identity, or its identity is under review or withdrawn. Dates are
// set from the start of the current epoch day: verified 40 days earlier unless verifiedAtMs is
// set, updated 3 days earlier, review due after the identity's offset.
nlohmann::json SmartWorld::identityJson(int wallet, int64_t nowMs) const {
  const int index = wallets_[static_cast<size_t>(wallet)].identity;
  if (index < 0) return nullptr;
  const Identity& i = identities_[static_cast<size_t>(index)];
  if (i.status == "review" || i.status == "withdrawn") return nullptr;
  const int64_t today = nowMs / kDayMs * kDayMs;
  return {{"id", i.id}, {"name", i.name}, {"status", i.status}, {"status_text", i.statusText}, {"revision", i.revision},
          {"verified_at", isoTimeFromMs(i.verifiedAtMs ? i.verifiedAtMs : today - 40 * kDayMs)}, {"updated_at", isoTimeFromMs(today - 3 * kDayMs)},
          {"review_due_at", isoTimeFromMs(today + i.reviewDueOffsetDays * kDayMs)}};
}

bool SmartWorld::isFollowed(int wallet, const std::vector<Follow>& follows) const {
  const Wallet& w = wallets_[static_cast<size_t>(wallet)];
  return std::any_of(follows.begin(), follows.end(), [&](const Follow& f) {
    return f.platform == w.platform && sameAddressKey(f.address) == sameAddressKey(w.address);
  });
}

nlohmann::json SmartWorld::feedItem(const Event& e, int64_t nowMs) const {
  const Wallet& w = wallets_[static_cast<size_t>(e.wallet)];
  const bool snapshot = evidenceType(e.wallet) == "snapshot";
  // Multi-fill events are spread back 40 s per fill: 5 fills start 200 s earlier and report a
  // duration of 3 minutes, while a single fill starts and ends together.
  const int64_t started = e.endedMs - (e.fills > 1 ? e.fills * 40'000 : 0);
  return {{"id", e.id}, {"address", w.address}, {"platform", w.platform}, {"identity", identityJson(e.wallet, nowMs)},
          {"observation_only", w.observationOnly}, {"history_verified", w.historyVerified},
          {"side", e.isLong ? "long" : "short"}, {"action", actionName(e.action)},
          {"action_text", actionText(e.action, e.isLong)}, {"symbol", coins_[static_cast<size_t>(e.coin)].base},
          {"amount_usd", e.amountUsd}, {"pos_before_usd", e.beforeUsd}, {"pos_after_usd", e.afterUsd},
          {"evidence_type", snapshot ? "snapshot" : "trade"}, {"started_at", isoTimeFromMs(started)},
          {"ended_at", isoTimeFromMs(e.endedMs)}, {"observed_at", isoTimeFromMs(e.endedMs + 15'000)},
          {"last_poll_at", isoTimeFromMs(std::min(nowMs, e.endedMs + 20'000))}, {"fill_count", e.fills},
          {"duration_min", (e.endedMs - started) / kMinuteMs}};
}

// Unlike feedItem, the start time here subtracts 40 s per fill even for a single fill.
nlohmann::json SmartWorld::namedAction(const Event& e, int64_t nowMs, bool followed) const {
  const Wallet& w = wallets_[static_cast<size_t>(e.wallet)];
  return {{"id", "na-" + std::to_string(e.id)}, {"wallet_id", w.id}, {"address", w.address}, {"platform", w.platform},
          {"symbol", coins_[static_cast<size_t>(e.coin)].base}, {"side", e.isLong ? "long" : "short"},
          {"action", actionName(e.action)}, {"action_text", actionText(e.action, e.isLong)}, {"amount_usd", e.amountUsd},
          {"started_at", isoTimeFromMs(e.endedMs - e.fills * 40'000)}, {"ended_at", isoTimeFromMs(e.endedMs)},
          {"evidence_type", evidenceType(e.wallet)}, {"identity", identityJson(e.wallet, nowMs)}, {"followed", followed}};
}

nlohmann::json SmartWorld::namedActionsFor(int windowMin, const std::string& coin, const std::vector<Follow>& follows,
                                           int64_t nowMs) const {
  nlohmann::json out = nlohmann::json::array();
  const int64_t from = nowMs - windowMin * kMinuteMs;
  // Newest first, stopping at the window start or after 12 items.
  for (auto it = events_.rbegin(); it != events_.rend() && it->endedMs > from && out.size() < 12; ++it) {
    const Wallet& w = wallets_[static_cast<size_t>(it->wallet)];
    // Skips wallets with no identity or whose identity's review offset is zero or negative.
    if (w.identity < 0 || identities_[static_cast<size_t>(w.identity)].reviewDueOffsetDays <= 0) continue;
    if (!coin.empty() && coins_[static_cast<size_t>(it->coin)].base != coin) continue;
    out.push_back(namedAction(*it, nowMs, isFollowed(it->wallet, follows)));
  }
  return out;
}

// Sums the additions in the window per coin, wallet and side. Each coin touched by at least two
// distinct wallets becomes one clue, and the result is capped at 12 clues.
nlohmann::json SmartWorld::cluesFor(int windowMin, const std::string& coin, const std::vector<Follow>& follows,
                                    int64_t nowMs) const {
  struct Side {
    double amount = 0;
    int64_t latest = 0;
    int actions = 0;
  };
  // coin -> wallet -> [long, short]
  std::map<int, std::map<int, std::array<Side, 2>>> groups;
  const int64_t from = nowMs - windowMin * kMinuteMs;
  for (auto it = events_.rbegin(); it != events_.rend() && it->endedMs > from; ++it) {
    // Reductions, closes and events stamped after nowMs are ignored.
    if (!isAddition(it->action) || it->endedMs > nowMs) continue;
    if (!coin.empty() && coins_[static_cast<size_t>(it->coin)].base != coin) continue;
    Side& side = groups[it->coin][it->wallet][it->isLong ? 0 : 1];
    side.amount += it->amountUsd;
    side.latest = std::max(side.latest, it->endedMs);
    side.actions += 1;
  }
  nlohmann::json clues = nlohmann::json::array();
  for (const auto& [coinIndex, wallets] : groups) {
    if (wallets.size() < 2) continue;
    double longUsd = 0, shortUsd = 0;
    int longCount = 0, shortCount = 0, repeated = 0;
    int64_t latest = 0, started = nowMs;
    nlohmann::json members = nlohmann::json::array();
    std::set<std::string> followedAddresses;
    for (const auto& [walletIndex, sides] : wallets) {
      const Wallet& w = wallets_[static_cast<size_t>(walletIndex)];
      for (int s = 0; s < 2; ++s) {
        const Side& side = sides[static_cast<size_t>(s)];
        if (side.actions == 0) continue;
        (s == 0 ? longUsd : shortUsd) += side.amount;
        (s == 0 ? longCount : shortCount) += 1;
        // repeated counts wallet sides with more than one addition; in windows of 240 minutes or
        // more it makes a clue "persistent".
        if (side.actions > 1) ++repeated;
        latest = std::max(latest, side.latest);
        // started is the earliest per-side latest time, not the time of the earliest action.
        started = std::min(started, side.latest);
        const bool followed = isFollowed(walletIndex, follows);
        if (followed) followedAddresses.insert(w.address);
        members.push_back({{"wallet_id", w.id}, {"address", w.address}, {"platform", w.platform},
                           {"side", s == 0 ? "long" : "short"}, {"amount_usd", money(side.amount)},
                           {"latest_at", isoTimeFromMs(side.latest)}, {"actions", side.actions},
                           {"evidence_type", evidenceType(walletIndex)}, {"identity", identityJson(walletIndex, nowMs)},
                           {"followed", followed}});
      }
    }
    std::sort(members.begin(), members.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
      return a["amount_usd"].get<double>() > b["amount_usd"].get<double>();
    });
    // Members are sorted by amount, largest first, and only the top 12 are kept.
    if (members.size() > 12) members.erase(members.begin() + 12, members.end());
    const std::string& base = coins_[static_cast<size_t>(coinIndex)].base;
    const bool divergence = longCount > 0 && shortCount > 0;
    // Both sides present gives divergence; otherwise a window of 240+ minutes with a repeated side
    // gives persistent; otherwise same_side.
    const std::string kind = divergence ? "divergence" : (windowMin >= 240 && repeated > 0 ? "persistent" : "same_side");
    // A tie in amounts counts as long.
    const bool isLong = longUsd >= shortUsd;
    // A wallet adding on both sides counts once here but appears in both the long and the short
    // count.
    const int addresses = static_cast<int>(wallets.size());
    std::string title;
    if (divergence) title = base + " 多空两侧同时增仓";
    else if (kind == "persistent") title = base + (isLong ? " 持续加多" : " 持续加空");
    else title = std::to_string(addresses) + " 个地址同向" + (isLong ? "加多 " : "加空 ") + base;
    const std::string basis = divergence ? "窗口内有地址增加多仓，也有地址增加空仓，按成交或持仓变化统计。"
                                         : "窗口内多个公开钱包在该币种上朝同一方向增加仓位，按成交或持仓变化统计。";
    clues.push_back({{"id", "clue-" + std::to_string(windowMin) + "-" + base + "-" + kind},
                     {"kind", kind}, {"symbol", base}, {"direction", isLong ? "long" : "short"},
                     {"window_min", windowMin}, {"address_count", addresses}, {"wallet_count", addresses},
                     {"long_address_count", longCount}, {"short_address_count", shortCount},
                     {"long_amount_usd", money(longUsd)}, {"short_amount_usd", money(shortUsd)},
                     {"amount_usd", money(longUsd + shortUsd)}, {"latest_at", isoTimeFromMs(latest)},
                     {"started_at", isoTimeFromMs(started)}, {"title", title}, {"basis", basis}, {"members", members},
                     {"followed_count", followedAddresses.size()}});
  }
  std::sort(clues.begin(), clues.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    // latest_at values are compared as strings, newest first.
    return a["latest_at"].get<std::string>() > b["latest_at"].get<std::string>();
  });
  if (clues.size() > 12) clues.erase(clues.begin() + 12, clues.end());
  return clues;
}

// One label per identity that some wallet carries, taken from the first such wallet.
std::vector<IdentityLabel> SmartWorld::identityLabels() {
  std::lock_guard lock(mutex_);
  std::vector<IdentityLabel> out;
  for (size_t index = 0; index < identities_.size(); ++index) {
    auto w = std::find_if(wallets_.begin(), wallets_.end(), [&](const Wallet& x) { return x.identity == static_cast<int>(index); });
    if (w != wallets_.end()) out.push_back({identities_[index], w->platform, w->address});
  }
  return out;
}

// A known identity id is replaced in place. A new one is appended and attached to the wallet,
// unless the wallet is untracked.
bool SmartWorld::writeIdentityLabel(const IdentityLabel& label) {
  std::lock_guard lock(mutex_);
  for (auto& identity : identities_)
    if (identity.id == label.identity.id) {
      identity = label.identity;
      return true;
    }
  const int wallet = findWallet(label.platform, label.address);
  if (wallet < 0) return false;
  identities_.push_back(label.identity);
  wallets_[static_cast<size_t>(wallet)].identity = static_cast<int>(identities_.size() - 1);
  return true;
}

nlohmann::json SmartWorld::sourceStatus(int64_t nowMs) {
  advanceTo(nowMs);
  std::lock_guard lock(mutex_);
  return sources(nowMs);
}

nlohmann::json SmartWorld::sources(int64_t nowMs) const {
  nlohmann::json out = nlohmann::json::array();
  const int64_t updated = events_.empty() ? startMs_ : events_.back().endedMs;
  for (std::string_view platform : allPlatforms()) {
    const int tracked = static_cast<int>(std::count_if(wallets_.begin(), wallets_.end(), [&](const Wallet& w) { return w.platform == platform; }));
    // These two platforms report partial freshness, with fresh set to two thirds: 10 tracked gives
    // 6.
    const bool partial = platform == "veranta" || platform == "gtrade_polygon";
    const int fresh = partial ? tracked * 2 / 3 : tracked;
    out.push_back({{"platform", platform}, {"label", platformLabel(platform)}, {"fresh", fresh}, {"tracked", tracked},
                   {"updated_at", isoTimeFromMs(updated)}, {"status", partial ? "partial" : "fresh"},
                   {"data_status", dataStatusBlock(static_cast<double>(nowMs - updated) / 1000.0)}});
    if (partial) out.back()["data_status"]["state"] = "partial";
  }
  return out;
}

// Only the wallet's last 60 events are counted. An event counts when it is newer than the seen
// cursor, reaches the threshold and is one of the chosen kinds. Disabled in-app alerts count as 0.
int SmartWorld::unreadFor(const Follow& follow) const {
  if (!follow.inAppEnabled) return 0;
  const int wallet = findWallet(follow.platform, follow.address);
  if (wallet < 0) return 0;
  int unread = 0;
  for (size_t index : states_[static_cast<size_t>(wallet)].recent) {
    const Event& e = events_[index];
    const bool kind = std::find(follow.kinds.begin(), follow.kinds.end(), actionName(e.action)) != follow.kinds.end();
    if (e.id > follow.seenEventId && e.amountUsd >= follow.minAmountUsd && kind) ++unread;
  }
  return unread;
}

nlohmann::json SmartWorld::discovery(int windowMin, const std::string& coin, const std::vector<Follow>& follows, int64_t nowMs) {
  advanceTo(nowMs);
  std::lock_guard lock(mutex_);
  int unread = 0;
  // The unread count is summed over all of the caller's follows.
  for (const auto& f : follows) unread += unreadFor(f);
  return {{"as_of", asOf()}, {"clues", cluesFor(windowMin, coin, follows, nowMs)},
          {"named_actions", namedActionsFor(windowMin, coin, follows, nowMs)}, {"sources", sources(nowMs)}, {"unread", unread}};
}

nlohmann::json SmartWorld::feed(const std::map<std::string, std::string>& query, const std::vector<Follow>& follows, int64_t nowMs) {
  advanceTo(nowMs);
  std::lock_guard lock(mutex_);
  auto value = [&](const char* key) {
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
  };
  // Unparsable text falls back, so "abc" gives the default.
  auto number = [&](const char* key, double fallback) {
    try {
      const std::string text = value(key);
      return text.empty() ? fallback : std::stod(text);
    } catch (...) {
      return fallback;
    }
  };
  const std::string platform = value("platform");
  std::string symbol = value("symbol");
  // The symbol is upper-cased and then stripped: "btcusdt" gives "BTC".
  std::transform(symbol.begin(), symbol.end(), symbol.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  if (symbol.size() > 4 && symbol.ends_with("USDT")) symbol.resize(symbol.size() - 4);
  const double minAmount = number("min_amount", 0);
  const bool onlyVerified = value("only_verified") == "true";
  const bool onlyFollowed = value("only_followed") == "true";
  const bool onlyOpen = value("only_open") == "true";
  // The default "important" sort hides events under 25,000 USD from wallets without an identity;
  // sort=latest shows them. The order is newest first either way.
  const bool important = value("sort") != "latest";
  // The limit is truncated then clamped: "5.9" gives 5 and "0" gives 1.
  const int limit = std::clamp(static_cast<int>(number("limit", 30)), 1, 100);
  const int offset = std::max(0, static_cast<int>(number("offset", 0)));
  nlohmann::json items = nlohmann::json::array();
  int matched = 0;
  bool more = false;
  for (auto it = events_.rbegin(); it != events_.rend() && it->endedMs > nowMs - kFeedSpanMs; ++it) {
    const Wallet& w = wallets_[static_cast<size_t>(it->wallet)];
    if (!platform.empty() && w.platform != platform) continue;
    if (!symbol.empty() && coins_[static_cast<size_t>(it->coin)].base != symbol) continue;
    if (it->amountUsd < minAmount || (onlyVerified && !w.historyVerified) || (onlyOpen && !isAddition(it->action))) continue;
    if (onlyFollowed && !isFollowed(it->wallet, follows)) continue;
    if (important && it->amountUsd < 25'000 && w.identity < 0) continue;
    // offset skips matching events. has_more becomes true when one more match exists beyond the
    // page.
    if (matched++ < offset) continue;
    if (static_cast<int>(items.size()) == limit) {
      more = true;
      break;
    }
    items.push_back(feedItem(*it, nowMs));
  }
  return {{"items", items}, {"has_more", more}, {"as_of", asOf()}};
}

nlohmann::json SmartWorld::leaderboard(const std::string& tab, int limit, int days, int64_t nowMs) {
  advanceTo(nowMs);
  std::lock_guard lock(mutex_);
  // Only episodes that closed inside the window count toward PnL.
  const int64_t windowStart = nowMs - days * kDayMs;
  struct Row {
    size_t wallet;
    double pnl, wins, losses, observed;
    int episodes, won;
  };
  std::vector<Row> rows;
  for (size_t i = 0; i < wallets_.size(); ++i) {
    Row row{i, 0, 0, 0, 0, 0, 0};
    for (const auto& ep : states_[i].episodes) {
      if (ep.endedMs < windowStart) continue;
      row.pnl += ep.pnl;
      ++row.episodes;
      if (ep.pnl > 0) {
        ++row.won;
        row.wins += ep.pnl;
      } else {
        row.losses -= ep.pnl;
      }
    }
    for (size_t c = 0; c < coins_.size(); ++c) {
      const Position& p = states_[i].positions[c];
      // Open exposure is valued at the live price when one is available.
      if (p.open) row.observed += p.qty * currentPrice(static_cast<int>(c));
    }
    // The verified tab needs a verified history and at least 10 episodes in the window; the all
    // tab needs any open exposure.
    const bool verified = wallets_[i].historyVerified && row.episodes >= 10;
    if (tab == "all" ? row.observed > 0 : verified) rows.push_back(row);
  }
  const bool all = tab == "all";
  // The all tab ranks by open exposure, the verified tab by PnL in the window.
  std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return all ? a.observed > b.observed : a.pnl > b.pnl; });
  if (static_cast<int>(rows.size()) > limit) rows.resize(static_cast<size_t>(limit));
  nlohmann::json items = nlohmann::json::array();
  for (const Row& r : rows) {
    const Wallet& w = wallets_[r.wallet];
    // Win rate is rounded to three decimals: 7 of 9 gives 0.778. Profit factor is gross wins over
    // gross losses, or gross wins alone when nothing lost.
    items.push_back({{"id", w.id}, {"address", w.address}, {"platform", w.platform},
                     {"identity", identityJson(static_cast<int>(r.wallet), nowMs)}, {"history_verified", w.historyVerified},
                     {"performance",
                      {{"pnl", money(r.pnl)}, {"episodes", r.episodes},
                       {"win_rate", r.episodes ? std::round(1000.0 * r.won / r.episodes) / 1000.0 : 0.0},
                       {"profit_factor", r.losses > 0 ? money(r.wins / r.losses) : money(r.wins)},
                       {"window_start", isoTimeFromMs(windowStart)}, {"window_end", isoTimeFromMs(nowMs)}}},
                     {"observed_position_usd", money(r.observed)}, {"positions_updated_at", asOf()},
                     {"entity_type", w.vault ? "vault" : "trader"}, {"observation_only", w.observationOnly}});
  }
  return {{"items", items}, {"as_of", asOf()}, {"tab", all ? "all" : "verified"}, {"days", days}};
}

nlohmann::json SmartWorld::homeInsights(const std::vector<Follow>& follows, int64_t nowMs) {
  advanceTo(nowMs);
  std::lock_guard lock(mutex_);
  // Uses 60-minute clues capped at 6, while named actions use a 240-minute window.
  nlohmann::json clues = cluesFor(60, "", follows, nowMs);
  if (clues.size() > 6) clues.erase(clues.begin() + 6, clues.end());
  nlohmann::json signals = nlohmann::json::object();
  // Long and short exposure is summed for the first six coins only.
  for (size_t c = 0; c < coins_.size() && c < 6; ++c) {
    double longUsd = 0, shortUsd = 0;
    int count = 0;
    const double price = currentPrice(static_cast<int>(c));
    for (const auto& state : states_) {
      const Position& p = state.positions[c];
      if (!p.open) continue;
      (p.isLong ? longUsd : shortUsd) += p.qty * price;
      ++count;
    }
    const double total = longUsd + shortUsd;
    // long_pct has one decimal: 300 long of 400 gives 75.0. No exposure gives 50.
    signals[coins_[c].base] = {{"long_usd", money(longUsd)}, {"short_usd", money(shortUsd)}, {"position_count", count},
                               {"long_pct", total > 0 ? std::round(longUsd / total * 1000) / 10 : 50.0},
                               {"observed_at", asOf()}};
  }
  nlohmann::json followed = nlohmann::json::array();
  // Up to 10 actions by followed wallets from the last 24 hours, newest first.
  for (auto it = events_.rbegin(); it != events_.rend() && followed.size() < 10 && it->endedMs > nowMs - kDayMs; ++it)
    if (isFollowed(it->wallet, follows)) followed.push_back(namedAction(*it, nowMs, true));
  return {{"as_of", asOf()}, {"clues", clues}, {"named_actions", namedActionsFor(240, "", follows, nowMs)},
          {"signals", signals}, {"followed_actions", followed}};
}

nlohmann::json SmartWorld::subscription(const Follow& follow, int64_t nowMs) {
  advanceTo(nowMs);
  std::lock_guard lock(mutex_);
  const int wallet = findWallet(follow.platform, follow.address);
  nlohmann::json latest = nullptr;
  if (wallet >= 0) {
    const auto& recent = states_[static_cast<size_t>(wallet)].recent;
    // The latest action is the newest recent event meeting the threshold and kinds, whether or not
    // it has been seen.
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
      const Event& e = events_[*it];
      const bool kind = std::find(follow.kinds.begin(), follow.kinds.end(), actionName(e.action)) != follow.kinds.end();
      if (e.amountUsd >= follow.minAmountUsd && kind) {
        latest = feedItem(e, nowMs);
        break;
      }
    }
  }
  // Untracked wallets report id 0.
  const int id = wallet >= 0 ? wallets_[static_cast<size_t>(wallet)].id : 0;
  return {{"id", follow.subId},
          {"wallet", {{"id", id}, {"address", follow.address}, {"platform", follow.platform},
                      {"identity", wallet >= 0 ? identityJson(wallet, nowMs) : nlohmann::json(nullptr)}}},
          {"unread", unreadFor(follow)}, {"latest_action", latest}, {"in_app_enabled", follow.inAppEnabled},
          {"min_amount_usd", follow.minAmountUsd}, {"notify_kinds", follow.kinds}};
}

nlohmann::json SmartWorld::lookup(const std::string& address, const std::string& platform, int64_t nowMs) {
  advanceTo(nowMs);
  std::lock_guard lock(mutex_);
  // With a platform, an exact pair is required. With none, the first wallet with this address on
  // any platform is taken.
  int wallet = platform.empty() ? -1 : findWallet(platform, address);
  if (wallet < 0) {
    const std::string key = sameAddressKey(address);
    for (size_t i = 0; i < wallets_.size() && wallet < 0; ++i)
      if (sameAddressKey(wallets_[i].address) == key && (platform.empty() || wallets_[i].platform == platform))
        wallet = static_cast<int>(i);
  }
  if (wallet < 0) {
    const std::string family = addressFamily(address);
    // When nothing matches, the answer falls back to the given platform or the address family.
    return {{"in_db", false}, {"platform", platform.empty() ? family : platform}, {"address", address}};
  }
  const Wallet& w = wallets_[static_cast<size_t>(wallet)];
  return {{"in_db", true}, {"platform", w.platform}, {"address", w.address}};
}

std::optional<nlohmann::json> SmartWorld::identityEvidence(const std::string& id, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < identities_.size(); ++i) {
    const Identity& identity = identities_[i];
    if (identity.id != id) continue;
    // The first wallet carrying this identity is reported as its owner. verified_at is always 40
    // days before today here, even when verifiedAtMs is set.
    auto owner = std::find_if(wallets_.begin(), wallets_.end(), [&](const Wallet& w) { return w.identity == static_cast<int>(i); });
    const int64_t today = nowMs / kDayMs * kDayMs;
    return nlohmann::json{{"identity", {{"name", identity.name}, {"status_text", identity.statusText}}},
                          {"status_text", identity.statusText}, {"notes", identity.notes},
                          {"platform", owner == wallets_.end() ? "" : owner->platform},
                          {"address", owner == wallets_.end() ? "" : owner->address},
                          {"verified_at", isoTimeFromMs(today - 40 * kDayMs)},
                          {"sources", nlohmann::json::array({{{"url", identity.sourceUrl}, {"title", identity.sourceTitle}}})}};
  }
  return std::nullopt;
}

nlohmann::json SmartWorld::walletDetail(const std::string& platform, const std::string& address, int days,
                                        const std::optional<Follow>& follow, int64_t nowMs) {
  advanceTo(nowMs);
  std::lock_guard lock(mutex_);
  nlohmann::json out;
  out["subscribed"] = follow.has_value();
  out["sub_id"] = follow ? nlohmann::json(follow->subId) : nlohmann::json(nullptr);
  out["subscription"] = follow ? nlohmann::json{{"min_amount_usd", follow->minAmountUsd},
                                                {"in_app_enabled", follow->inAppEnabled},
                                                {"notify_kinds", follow->kinds}}
                               : nlohmann::json(nullptr);
  nlohmann::json platforms = nlohmann::json::array();
  // Lists every platform on which this address is tracked, whether or not the requested pair
  // exists.
  const std::string key = sameAddressKey(address);
  for (const auto& w : wallets_)
    if (sameAddressKey(w.address) == key) platforms.push_back(w.platform);
  out["platforms"] = platforms;
  const int index = findWallet(platform, address);
  // An untracked pair returns empty sections and a pending status.
  if (index < 0) {
    out.update({{"in_db", false}, {"positions_status", "pending"}, {"positions", nlohmann::json::array()},
                {"stories", nlohmann::json::array()}, {"recent_actions", nlohmann::json::array()},
                {"pnl_curve", nlohmann::json::array()}});
    return out;
  }
  const Wallet& w = wallets_[static_cast<size_t>(index)];
  const WalletState& state = states_[static_cast<size_t>(index)];
  const int64_t windowStart = nowMs - days * kDayMs;
  const bool snapshot = evidenceType(index) == "snapshot";

  double pnl = 0, hold = 0;
  int episodes = 0;
  nlohmann::json curve = nlohmann::json::array();
  for (const auto& ep : state.episodes) {
    // Hold hours are summed over every episode for the average, while PnL and the curve cover only
    // the window. The curve points are [end time, running PnL].
    hold += ep.holdHours;
    if (ep.endedMs < windowStart) continue;
    pnl += ep.pnl;
    ++episodes;
    curve.push_back({ep.endedMs, money(pnl)});
  }
  const nlohmann::json identity = identityJson(index, nowMs);
  out["in_db"] = true;
  out["identity"] = identity;
  // Vault wallets get a generated label; other wallets get null.
  out["wallet"] = {{"identity", identity}, {"label", w.vault ? nlohmann::json("Paradex 公开金库 #" + std::to_string(w.id)) : nlohmann::json(nullptr)},
                   {"observation_only", w.observationOnly}, {"history_verified", w.historyVerified},
                   {"avg_hold_hours", state.episodes.empty() ? nlohmann::json(nullptr) : nlohmann::json(std::round(hold / state.episodes.size() * 10) / 10)},
                   {"performance", {{"pnl", money(pnl)}, {"episodes", episodes}, {"window_start", isoTimeFromMs(windowStart)},
                                    {"window_end", isoTimeFromMs(nowMs)}}}};
  out["positions_status"] = w.privatePositions ? "private" : "fresh";
  out["positions_updated_at"] = asOf();
  nlohmann::json positions = nlohmann::json::array();
  // Private wallets report the status "private" with an empty list.
  if (!w.privatePositions) {
    for (size_t c = 0; c < coins_.size(); ++c) {
      const Position& p = state.positions[c];
      if (!p.open) continue;
      const double price = currentPrice(static_cast<int>(c));
      const double sign = p.isLong ? 1 : -1;
      positions.push_back({{"position_key", coins_[c].base + (p.isLong ? "-long" : "-short")}, {"coin", coins_[c].base},
                           {"side", p.isLong ? "long" : "short"}, {"position_value", money(p.qty * price)},
                           {"entry_px", coins_[c].path.quantize(p.entry)}, {"unrealized_pnl", money((price - p.entry) * p.qty * sign)},
                           {"pnl_basis", snapshot ? "price_only" : "mark"},
                           {"quantity_basis", w.platform.rfind("gtrade", 0) == 0 ? "equivalent" : "exact"},
                           {"size", std::round(p.qty * 1e6) / 1e6},
                           {"liquidation_price", coins_[c].path.quantize(p.entry * (1 - sign / p.leverage))}});
    }
  }
  out["positions"] = positions;
  out["pnl_curve"] = curve;
  auto actionJson = [&](size_t eventIndex) {
    const Event& e = events_[eventIndex];
    return nlohmann::json{{"id", e.id}, {"ended_at", isoTimeFromMs(e.endedMs)}, {"side", e.isLong ? "long" : "short"},
                          {"action", actionName(e.action)}, {"symbol", coins_[static_cast<size_t>(e.coin)].base},
                          {"amount_usd", e.amountUsd}, {"pos_before_usd", e.beforeUsd}, {"pos_after_usd", e.afterUsd},
                          {"evidence_type", snapshot ? "snapshot" : "trade"}};
  };
  nlohmann::json stories = nlohmann::json::array();
  // Stories are listed newest first, and so are their actions.
  for (auto it = state.stories.rbegin(); it != state.stories.rend(); ++it) {
    nlohmann::json actions = nlohmann::json::array();
    for (auto a = it->actions.rbegin(); a != it->actions.rend(); ++a) actions.push_back(actionJson(*a));
    stories.push_back({{"id", "story-" + std::to_string(it->id)}, {"symbol", coins_[static_cast<size_t>(it->coin)].base},
                       {"side", it->isLong ? "long" : "short"}, {"status", it->closed ? "closed" : "holding"},
                       {"basis", snapshot ? "snapshot" : "trades"}, {"incomplete_start", it->incompleteStart},
                       {"started_at", isoTimeFromMs(it->startedMs)}, {"net_pnl", it->netPnl}, {"actions", actions}});
  }
  out["stories"] = stories;
  nlohmann::json recent = nlohmann::json::array();
  // At most 30 recent actions, newest first.
  for (auto it = state.recent.rbegin(); it != state.recent.rend() && recent.size() < 30; ++it) recent.push_back(actionJson(*it));
  out["recent_actions"] = recent;
  if (follow && !state.recent.empty()) {
    // The cursor names the wallet's newest event, in the shape the subs/seen route takes.
    out["read_cursor"] = {{"sub_id", follow->subId}, {"wallet_id", w.id}, {"last_action_id", events_[state.recent.back()].id}};
  }
  return out;
}

}  // namespace devservice::smartmoney
