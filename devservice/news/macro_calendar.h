#pragma once
// The macro calendar: US releases and Fed meetings on the weekdays from three weeks back to two weeks
// ahead. Which events fall on a day and their figures are a pure function of the day and the service's
// seed, so an event keeps its identity and numbers between requests; its status follows the wall clock
// (scheduled → awaiting its result at the release time → published with the actual a few minutes later).
#include <cstdint>
#include <nlohmann/json.hpp>

namespace devservice {

// The seed of the generated calendar; set once at start-up (default: the service's default seed).
void setMacroSeed(uint64_t seed);

// {items, as_of}: at most `limit` events in calendar order. When the span holds more, the ones that
// matter now are kept: results still pinned, events awaiting their result and the coming events
// (soonest first), then earlier results (newest first).
nlohmann::json macroCalendar(int64_t nowMs, int limit);

}  // namespace devservice
