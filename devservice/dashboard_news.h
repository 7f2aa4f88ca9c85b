#pragma once
// Generated news for the public feeds: crypto news, the news archive (paged by cursor), the macro
// calendar (news/macro_calendar.h) and news details. Every record is a pure
// function of the wall clock's time slots, so a record keeps its identity and content between requests
// and new records appear as time passes.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "news/macro_calendar.h"

namespace devservice {

// {items} — the newest crypto news of the last 24 hours, newest first.
nlohmann::json cryptoNews(int64_t nowMs, int limit);
// {items, next_cursor, has_more} — all topics, newest first; `cursor` continues after an earlier page.
// Throws ApiError 400 for a malformed cursor.
nlohmann::json newsArchive(int64_t nowMs, int limit, const std::optional<std::string>& cursor);
// The detail of a news item of `kind` "crypto" or "archive"; empty when no such item exists.
std::optional<nlohmann::json> newsDetail(const std::string& kind, const std::string& id, int64_t nowMs);

}  // namespace devservice
