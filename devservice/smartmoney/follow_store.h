#pragma once
// Followed wallets and their alert settings per user, in SQLite (its own file in the data directory,
// bound parameters only).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "smart_world.h"
#include "sqlite_statement.h"

namespace devservice::smartmoney {

class FollowStore {
 public:
  explicit FollowStore(const std::filesystem::path& file);
  FollowStore(const FollowStore&) = delete;
  FollowStore& operator=(const FollowStore&) = delete;

  std::vector<Follow> list(int64_t userId);
  std::optional<Follow> find(int64_t userId, const std::string& platform, const std::string& address);
  std::optional<Follow> byId(int64_t userId, int64_t subId);
  // Adds the follow (or returns the existing one); `seenEventId` starts the unread count.
  Follow add(int64_t userId, const Follow& follow, int64_t nowMs);
  bool update(int64_t userId, const Follow& follow);
  bool remove(int64_t userId, int64_t subId);
  void markSeen(int64_t userId, int64_t subId, int64_t eventId);

 private:
  SqliteHandle db_;
};

std::string joinKinds(const std::vector<std::string>& kinds);
std::vector<std::string> splitKinds(const std::string& text);

}  // namespace devservice::smartmoney
