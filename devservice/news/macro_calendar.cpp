/*
 * Generates the macro-economic calendar. For each UTC day in a window around now, eventsOfDay
 * picks release templates from a hash of the day and the seed. macroEvent turns each pick into a
 * JSON record: its figures are hashed from its id, and its status comes from comparing now with
 * its release and publish times. macroCalendar ranks all records by relevance, keeps the first
 * `limit`, then puts them back in day and index order. The only shared state is the atomic seed,
 * read on every hash, so changing it changes every derived event.
 */
#include "news/macro_calendar.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "content_hash.h"
#include "market_engine.h"

namespace devservice {
namespace {

constexpr int64_t kMinuteMs = 60'000;
constexpr int64_t kHourMs = 60 * kMinuteMs;
constexpr int64_t kDayMs = 24 * kHourMs;
constexpr int64_t kBeijingOffsetMs = 8 * kHourMs;
// Together with kDaysAhead, the scanned span runs from today−21 through today+14 inclusive: 36 UTC
// days.
constexpr int64_t kDaysBack = 21;
constexpr int64_t kDaysAhead = 14;
// A result stays pinned until this long after the next release, so the latest figures are always on top.
constexpr int64_t kPinAfterNextMs = 6 * kHourMs;
// nextReleaseAfter looks this many days past its starting day before falling back to one day
// later.
constexpr int64_t kNextReleaseSearchDays = 31;

// Loaded on every seeded hash; atomic so that a store from setMacroSeed and loads on request
// threads do not race.
std::atomic<uint64_t> macroSeed{20240601};

struct MacroTemplate {
  std::string_view title;
  std::string_view category;
  std::string_view importance;
  std::string_view indicator;
  std::string_view unit;
  double base;     // typical value
  double spread;   // typical surprise
  // With −1, timed() is false and releaseOf is never called for the template.
  int utcHour, utcMinute;  // -1: meeting day without a time (listed by US Eastern date)
  std::string_view why;
  std::string_view sourceName;
  std::string_view sourceUrl;
};

// Index of the weekly claims template. eventsOfDay adds it on Thursdays and discards it from the
// random picks, so it appears at most once a day.
constexpr size_t kWeeklyClaims = 5;
constexpr std::array<MacroTemplate, 9> kMacro{{
    {"美国CPI年率", "通胀", "high", "cpi_yoy", "%", 2.9, 0.2, 13, 30, "通胀数据直接影响降息预期与美元走势。", "美国劳工统计局", "https://www.bls.gov/cpi/"},
    {"美国核心PCE物价指数年率", "通胀", "high", "core_pce_yoy", "%", 2.8, 0.1, 13, 30, "美联储最看重的通胀指标。", "美国经济分析局", "https://www.bea.gov/"},
    {"美国非农就业人口变动（万人）", "就业", "high", "nfp", "", 15.0, 5.0, 13, 30, "就业强弱影响利率路径与衰退预期。", "美国劳工统计局", "https://www.bls.gov/ces/"},
    {"美国失业率", "就业", "high", "unemployment", "%", 4.2, 0.1, 13, 30, "失业率上升通常提高降息概率。", "美国劳工统计局", "https://www.bls.gov/cps/"},
    {"美国PPI月率", "通胀", "medium", "ppi_mom", "%", 0.2, 0.1, 13, 30, "生产端价格是消费通胀的先行信号。", "美国劳工统计局", "https://www.bls.gov/ppi/"},
    {"美国初请失业金人数（万人）", "就业", "medium", "claims", "", 22.5, 1.0, 13, 30, "每周就业市场的高频观察窗口。", "美国劳工部", "https://www.dol.gov/"},
    {"美国第三季度GDP年化季率修正值", "增长", "high", "gdp_qoq", "%", 2.5, 0.3, 13, 30, "经济增长强弱决定风险偏好的底色。", "美国经济分析局", "https://www.bea.gov/"},
    {"美联储议息会议（首日）", "央行", "high", "fomc", "", 0, 0, -1, -1, "会议首日通常不公布决议，关注次日声明与发布会。", "美联储", "https://www.federalreserve.gov/"},
    {"美联储利率决议（上限）", "央行", "high", "fed_rate", "%", 4.0, 0.0, 19, 0, "利率路径是风险资产定价的核心变量。", "美联储", "https://www.federalreserve.gov/"},
}};

// Indexed by tm_wday, where 0 is Sunday.
const std::array<std::string_view, 7> kWeekdays{"周日", "周一", "周二", "周三", "周四", "周五", "周六"};

std::tm utcTm(int64_t ms) {
  // Milliseconds are truncated to whole seconds before gmtime_r breaks them into UTC fields.
  const time_t secs = static_cast<time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

std::string isoDate(const std::tm& tm) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string cnDate(const std::tm& tm) {
  return std::to_string(tm.tm_mon + 1) + "月" + std::to_string(tm.tm_mday) + "日 " + std::string(kWeekdays[tm.tm_wday]);
}

std::string periodText(const std::tm& releaseTm) {
  // tm_mon is 0-based, so reading it as a 1-based month names the previous month: a March release
  // (tm_mon 2) gives month 2, and January (0) becomes December of the year before.
  int month = releaseTm.tm_mon;  // the month before the release
  int year = releaseTm.tm_year + 1900;
  if (month == 0) {
    month = 12;
    --year;
  }
  return std::to_string(year) + "年" + std::to_string(month) + "月";
}

std::string valueText(double value, std::string_view unit) {
  char buf[32];
  // %.*s prints exactly the unit's bytes, since a string_view need not be null-terminated; 2.94
  // with "%" gives "2.9%".
  std::snprintf(buf, sizeof buf, "%.1f%.*s", value, static_cast<int>(unit.size()), unit.data());
  return buf;
}

// The seed's decimal text, hashed with `salt`, is passed as the second argument when hashing
// `text`, so every result depends on text, salt and seed together.
uint64_t seeded(std::string_view text, uint64_t salt) { return fnv1a64(text, fnv1a64(std::to_string(macroSeed.load()), salt)); }

bool timed(const MacroTemplate& t) { return t.utcHour >= 0; }

// Milliseconds since the epoch: day 20000 at 13:30 gives 20000·86,400,000 + 810·60,000.
int64_t releaseOf(const MacroTemplate& t, int64_t day) { return day * kDayMs + (t.utcHour * 60 + t.utcMinute) * kMinuteMs; }

// The events of one UTC day: none, one or two, chosen by the day number and the seed; weekly jobless
// claims every Thursday; nothing at weekends. Within a day in release order (meetings without a time last).
std::vector<const MacroTemplate*> eventsOfDay(int64_t day) {
  std::vector<const MacroTemplate*> out;
  const std::tm tm = utcTm(day * kDayMs);
  // tm_wday 0 and 6 are Sunday and Saturday; those days get no events at all, not even claims.
  if (tm.tm_wday == 0 || tm.tm_wday == 6) return out;
  if (tm.tm_wday == 4) out.push_back(&kMacro[kWeeklyClaims]);
  const uint64_t h = seeded(std::to_string(day), 0x3AC);
  for (uint64_t salt : {1, 2}) {
    // The hash value is scaled by kMacro.size()+salt, so the range runs past the last template
    // index. Picks at or beyond kMacro.size() are discarded, which lets a day end up with fewer
    // than two events.
    const size_t pick = static_cast<size_t>(unitFromHash(h, salt) * (kMacro.size() + salt));
    if (pick >= kMacro.size() || pick == kWeeklyClaims) continue;
    // A template picked twice is added once.
    if (std::find(out.begin(), out.end(), &kMacro[pick]) == out.end()) out.push_back(&kMacro[pick]);
  }
  // Untimed meetings sort as minute 1440, after every timed release; stable_sort keeps pick order
  // for equal times.
  std::stable_sort(out.begin(), out.end(), [](const MacroTemplate* a, const MacroTemplate* b) {
    return (timed(*a) ? a->utcHour * 60 + a->utcMinute : 24 * 60) < (timed(*b) ? b->utcHour * 60 + b->utcMinute : 24 * 60);
  });
  return out;
}

// The first timed release strictly after `afterMs`.
int64_t nextReleaseAfter(int64_t afterMs) {
  // Starts at the day that contains afterMs, since a later release on that same day qualifies.
  const int64_t first = afterMs / kDayMs;
  for (int64_t day = first; day <= first + kNextReleaseSearchDays; ++day) {
    for (const MacroTemplate* t : eventsOfDay(day)) {
      if (timed(*t) && releaseOf(*t, day) > afterMs) return releaseOf(*t, day);
    }
  }
  return afterMs + kDayMs;
}

// A meeting day: listed by its US Eastern date, without a release time.
nlohmann::json meetingEvent(int64_t day, nlohmann::json e) {
  const std::tm tm = utcTm(day * kDayMs);
  e["status"] = "scheduled";
  // The UTC day's calendar date is used as is for both date and source_date; the record carries no
  // time and no figures.
  e["date"] = isoDate(tm);
  e["date_cn"] = cnDate(tm);
  e["source_date"] = isoDate(tm);
  e["display_timezone"] = "America/New_York";
  e["period"] = "议息会议";
  e["metrics"] = nlohmann::json::array();
  return e;
}

// One event as listed at `nowMs`; `pinUntilMs` receives the end of a published result's pin (else 0).
nlohmann::json macroEvent(const MacroTemplate& t, int64_t day, size_t index, int64_t nowMs, int64_t& pinUntilMs) {
  pinUntilMs = 0;
  // The id has the form "m20000-1" (day, then position within the day). All figures are hashed
  // from it, so they stay the same while the day's pick list is unchanged.
  const std::string id = "m" + std::to_string(day) + "-" + std::to_string(index);
  const uint64_t h = seeded(id, 0x77);
  nlohmann::json e = {{"id", id}, {"title", t.title}, {"category", t.category}, {"importance", t.importance},
                      {"value_label", t.unit}, {"why", t.why}, {"source_name", t.sourceName},
                      {"source_url", t.sourceUrl}};
  if (!timed(t)) return meetingEvent(day, std::move(e));

  // Each figure is offset by (u − 0.5)·2·spread, where u is a hashed unit value. Previous and
  // forecast vary around base, actual varies around forecast, and prediction uses half that width.
  const double previous = t.base + (unitFromHash(h, 1) - 0.5) * 2 * t.spread;
  const double forecast = t.base + (unitFromHash(h, 2) - 0.5) * 2 * t.spread;
  const double actual = forecast + (unitFromHash(h, 3) - 0.5) * 2 * t.spread;
  const double prediction = forecast + (unitFromHash(h, 4) - 0.5) * t.spread;
  const int64_t releaseMs = releaseOf(t, day);
  // A fixed +8 h shift gives the Beijing wall time: 13:30 UTC shows as 21:30.
  const std::tm beijing = utcTm(releaseMs + kBeijingOffsetMs);
  // A fixed −5 h shift; it only chooses the source date and the reporting period.
  const std::tm eastern = utcTm(releaseMs - 5 * kHourMs);
  char timeText[32];
  std::snprintf(timeText, sizeof timeText, "%02d:%02d", beijing.tm_hour, beijing.tm_min);
  e["release_at"] = isoTimeFromMs(releaseMs);
  e["date"] = isoDate(beijing);
  e["date_cn"] = cnDate(beijing);
  e["time"] = timeText;
  e["source_date"] = isoDate(eastern);
  e["display_timezone"] = "Asia/Shanghai";
  e["period"] = periodText(eastern);
  e["previous"] = valueText(previous, t.unit);
  e["forecast"] = valueText(forecast, t.unit);
  e["prediction"] = valueText(prediction, t.unit);
  nlohmann::json metric = {{"indicator", t.indicator},       {"label", t.title},
                           {"previous", e["previous"]},      {"previous_source", t.sourceName},
                           {"forecast", e["forecast"]},      {"forecast_source", "市场共识"},
                           {"prediction", e["prediction"]},  {"prediction_source", "Ombrix 模型"}};
  // The result appears up to four minutes after the release, with the delay chosen by hash; until
  // then the status is awaiting or scheduled.
  const int64_t publishedMs = releaseMs + static_cast<int64_t>(unitFromHash(h, 5) * 4 * kMinuteMs);
  if (nowMs >= publishedMs) {
    e["status"] = "published";
    e["actual"] = valueText(actual, t.unit);
    e["published_at"] = isoTimeFromMs(publishedMs);
    // The pin lasts until six hours after the next timed release that follows this one.
    pinUntilMs = nextReleaseAfter(releaseMs) + kPinAfterNextMs;
    e["pin_until"] = isoTimeFromMs(pinUntilMs);
    metric.update({{"actual", e["actual"]}, {"actual_source", t.sourceName}});
  } else {
    e["status"] = nowMs >= releaseMs ? "awaiting_official_result" : "scheduled";
  }
  e["metrics"] = nlohmann::json::array({metric});
  return e;
}

struct Listed {
  int64_t day;
  size_t index;
  int64_t atMs;  // release time, or the start of the meeting's day
  int64_t pinUntilMs;
  nlohmann::json event;
};

// What matters now: 0 results still pinned (newest first), 1 awaiting their result, 2 coming events
// (soonest first), 3 earlier results and past meetings (newest first).
std::tuple<int, int64_t> relevance(const Listed& l, int64_t nowMs, int64_t today) {
  const auto& e = l.event;
  const std::string status = e.value("status", "");
  // Tuples compare rank first, then time; negating atMs sorts newer events first within a rank.
  if (status == "published") return {nowMs < l.pinUntilMs ? 0 : 3, -l.atMs};
  if (status == "awaiting_official_result") return {1, -l.atMs};
  // Meetings have no release_at: from today onward they count as coming (soonest first), before
  // today as past (newest first).
  if (!e.contains("release_at")) return {l.day >= today ? 2 : 3, l.day >= today ? l.atMs : -l.atMs};
  return {2, l.atMs};
}

}  // namespace

void setMacroSeed(uint64_t seed) { macroSeed.store(seed); }

nlohmann::json macroCalendar(int64_t nowMs, int limit) {
  const int64_t today = nowMs / kDayMs;
  std::vector<Listed> all;
  for (int64_t day = today - kDaysBack; day <= today + kDaysAhead; ++day) {
    const auto events = eventsOfDay(day);
    for (size_t i = 0; i < events.size(); ++i) {
      const int64_t at = timed(*events[i]) ? releaseOf(*events[i], day) : day * kDayMs;
      int64_t pinUntil = 0;
      nlohmann::json event = macroEvent(*events[i], day, i, nowMs, pinUntil);
      all.push_back({day, i, at, pinUntil, std::move(event)});
    }
  }
  // A negative limit clamps to zero; a limit larger than the list keeps every event.
  const size_t keep = std::min(all.size(), static_cast<size_t>(std::max(0, limit)));
  // stable_sort keeps events of equal relevance in their scan order.
  std::stable_sort(all.begin(), all.end(), [&](const Listed& a, const Listed& b) {
    return relevance(a, nowMs, today) < relevance(b, nowMs, today);
  });
  all.resize(keep);
  // After truncation, calendar order is restored by day and then by position within the day.
  std::sort(all.begin(), all.end(), [](const Listed& a, const Listed& b) { return std::tie(a.day, a.index) < std::tie(b.day, b.index); });
  nlohmann::json items = nlohmann::json::array();
  for (auto& l : all) items.push_back(std::move(l.event));
  return {{"items", items}, {"as_of", isoTimeFromMs(nowMs / kMinuteMs * kMinuteMs)}};
}

}  // namespace devservice
