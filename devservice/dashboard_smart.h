#pragma once
// Generated smart-money records for the public dashboard: clues and identity actions per discovery
// window, the home insights, the action feed pages and the verified ranking. A small fixed pool of
// public wallets acts over time; every record is a pure function of the wall clock's time slots.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace devservice {

bool isDiscoveryWindow(int windowMin);  // 60, 240 or 1440

// DiscoveryResult: {as_of, clues, named_actions, sources, unread}
nlohmann::json smartDiscovery(int windowMin, int64_t nowMs);
// HomeInsights: {as_of, clues, named_actions, signals, followed_actions}
nlohmann::json smartHomeInsights(int64_t nowMs);
// FeedPage for sort "important" or "latest": {items, has_more, as_of}
nlohmann::json smartFeedPage(const std::string& sort, int64_t nowMs);
// {items, as_of, tab, days}: the verified ranking over 30 days
nlohmann::json smartVerifiedRanking(int64_t nowMs);

}  // namespace devservice
