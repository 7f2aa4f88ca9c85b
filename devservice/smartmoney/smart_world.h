#pragma once
// The simulated public derivatives wallets: a few hundred wallets across the twelve platforms, some
// with a published identity, trading the simulated market's coins at its prices. Every 30 s of wall
// time one wallet acts (opens, adds, reduces or closes), so positions, stories, realised profit and
// the action feed move with the clock. The whole history is a function of the seed and the clock.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "market_engine.h"
#include "price_path.h"

namespace devservice::smartmoney {

enum class Action : uint8_t { Open, Add, Reduce, Close };

struct Identity {
  std::string id;
  std::string name;
  std::string status;      // confirmed, reported, suspected
  std::string statusText;
  std::string notes;
  std::string sourceTitle;
  std::string sourceUrl;
  int64_t reviewDueOffsetDays = 30;  // review due this many days after the current day (negative: overdue)
  // Maintained through the administration console's label editor.
  std::vector<std::string> aliases;
  nlohmann::json sources = nlohmann::json::array();  // [{title, url, kind}]; empty: the one source above
  int revision = 2;
  int64_t verifiedAtMs = 0;                          // 0: forty days before the current day
};

// An identity with the wallet its label was written for.
struct IdentityLabel {
  Identity identity;
  std::string platform;
  std::string address;
};

struct Wallet {
  int id = 0;
  std::string platform;
  std::string address;
  int identity = -1;  // index into identities, -1 without
  bool vault = false;
  bool observationOnly = false;
  bool historyVerified = false;
  bool privatePositions = false;
  double scaleUsd = 50'000;
  std::vector<int> coins;  // indices into the coin list
};

struct Event {
  int64_t id = 0;
  int64_t endedMs = 0;
  int wallet = 0;
  int coin = 0;
  bool isLong = true;
  Action action = Action::Open;
  double amountUsd = 0;
  double beforeUsd = 0;
  double afterUsd = 0;
  double price = 0;
  int fills = 1;
  int64_t story = 0;
};

struct Position {
  bool open = false;
  bool isLong = true;
  double qty = 0;
  double entry = 0;
  int64_t openedMs = 0;
  double realised = 0;
  int64_t story = 0;
  double leverage = 5;
};

struct Story {
  int64_t id = 0;
  int coin = 0;
  bool isLong = true;
  bool closed = false;
  bool incompleteStart = false;
  int64_t startedMs = 0;
  double netPnl = 0;
  std::vector<size_t> actions;  // indices into the event list
};

struct Episode {
  int64_t endedMs = 0;
  double pnl = 0;
  double holdHours = 0;
};

struct WalletState {
  std::vector<Position> positions;  // one per coin of the coin list
  std::deque<Story> stories;        // newest last, at most a few
  std::vector<Episode> episodes;
  std::deque<size_t> recent;        // indices of the latest events
};

// What a signed-in user follows, as the routes pass it in.
struct Follow {
  int64_t subId = 0;
  std::string platform;
  std::string address;
  double minAmountUsd = 10'000;
  bool inAppEnabled = true;
  std::vector<std::string> kinds;
  int64_t seenEventId = 0;
};

class SmartWorld {
 public:
  SmartWorld(uint64_t seed, MarketEngine& market, int64_t nowMs);

  // Runs the simulation up to `nowMs`; every query below calls it first.
  void advanceTo(int64_t nowMs);
  // Makes a wallet act now (development trigger); false when the wallet is unknown.
  bool actNow(const std::string& platform, const std::string& address, int64_t nowMs);

  nlohmann::json discovery(int windowMin, const std::string& coin, const std::vector<Follow>& follows, int64_t nowMs);
  nlohmann::json feed(const std::map<std::string, std::string>& query, const std::vector<Follow>& follows, int64_t nowMs);
  nlohmann::json leaderboard(const std::string& tab, int limit, int days, int64_t nowMs);
  nlohmann::json homeInsights(const std::vector<Follow>& follows, int64_t nowMs);
  nlohmann::json walletDetail(const std::string& platform, const std::string& address, int days,
                              const std::optional<Follow>& follow, int64_t nowMs);
  nlohmann::json lookup(const std::string& address, const std::string& platform, int64_t nowMs);
  std::optional<nlohmann::json> identityEvidence(const std::string& id, int64_t nowMs);
  // The subscription record of a follow, with its unread count and latest action.
  nlohmann::json subscription(const Follow& follow, int64_t nowMs);
  int64_t lastEventId();
  // Identity labels for the administration console, with the first wallet carrying each.
  std::vector<IdentityLabel> identityLabels();
  // Replaces the identity with the label's id, or creates it for the wallet of platform/address (which
  // then shows it); false when that wallet is not tracked. Labels under review or withdrawn stay hidden.
  bool writeIdentityLabel(const IdentityLabel& label);
  // The public wallet sources' status (as the discovery answer carries it).
  nlohmann::json sourceStatus(int64_t nowMs);
  // Wallet id of a pair, 0 when the service does not track it.
  int walletIdOf(const std::string& platform, const std::string& address);

 private:
  struct Coin {
    std::string base;
    int symbolIndex;
    PricePath path;
  };

  void simulate(int64_t slot, int extra, int64_t atMs, std::optional<int> forcedWallet);
  double priceAt(int coin, int64_t ms) const;
  double currentPrice(int coin) const;
  int findWallet(const std::string& platform, const std::string& address) const;
  nlohmann::json identityJson(int wallet, int64_t nowMs) const;
  nlohmann::json feedItem(const Event& e, int64_t nowMs) const;
  nlohmann::json namedAction(const Event& e, int64_t nowMs, bool followed) const;
  nlohmann::json cluesFor(int windowMin, const std::string& coin, const std::vector<Follow>& follows, int64_t nowMs) const;
  nlohmann::json namedActionsFor(int windowMin, const std::string& coin, const std::vector<Follow>& follows, int64_t nowMs) const;
  nlohmann::json sources(int64_t nowMs) const;
  bool isFollowed(int wallet, const std::vector<Follow>& follows) const;
  int unreadFor(const Follow& follow) const;
  std::string evidenceType(int wallet) const;
  std::string asOf() const;

  std::mutex mutex_;
  uint64_t seed_;
  MarketEngine& market_;
  std::vector<Coin> coins_;
  std::vector<Identity> identities_;
  std::vector<Wallet> wallets_;
  std::vector<WalletState> states_;
  std::vector<Event> events_;
  int64_t nextSlot_ = 0;
  int64_t startMs_ = 0;
  int forcedThisSlot_ = 0;
  int64_t forcedSlot_ = -1;
};

// The world the dashboard's smart-money channels read, once the smart-money routes have created it.
SmartWorld* activeWorld();

}  // namespace devservice::smartmoney
