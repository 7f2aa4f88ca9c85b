/*
 * Reads price structure from closed candles and builds the drawings each school uses on it.
 * readStructure finds fractal swings, labels them HH/LH/HL/LL and scores a trend from the latest
 * labels. It also computes the window's extremes, the range of the last 40 candles, a 14-candle
 * average range, and the nearest support and resistance. Every other function reads the Structure
 * it returns: gaps, breaks and order blocks, strokes and centres, Wyckoff events, wave counts,
 * harmonic and chart patterns, and Gann levels. Several of them clamp projected prices into the
 * window's low–high.
 */
#include "market_structure.h"

#include <algorithm>
#include <cmath>

namespace devservice::analysis {
namespace {

// A high may tie its left neighbours but must be strictly above its right ones, and lows mirror
// this. A run of equal highs is therefore marked once, at its last candle. The caller keeps i
// within strength of both ends.
bool isFractal(const std::vector<Candle>& c, size_t i, int strength, bool high) {
  for (int k = 1; k <= strength; ++k) {
    const Candle& left = c[i - k];
    const Candle& right = c[i + k];
    if (high && (left.high > c[i].high || right.high >= c[i].high)) return false;
    if (!high && (left.low < c[i].low || right.low <= c[i].low)) return false;
  }
  return true;
}

// Each swing is compared with the previous swing on the same side. The first high and the first
// low keep an empty code.
void labelSwings(std::vector<Swing>& swings) {
  const Swing* lastHigh = nullptr;
  const Swing* lastLow = nullptr;
  for (Swing& s : swings) {
    if (s.high) {
      if (lastHigh) s.code = s.price > lastHigh->price ? "HH" : "LH";
      lastHigh = &s;
    } else {
      if (lastLow) s.code = s.price > lastLow->price ? "HL" : "LL";
      lastLow = &s;
    }
  }
}

// Takes the last four labelled swings, +1 for HH/HL and -1 for LH/LL. HH, HL, LH, HL sums to +2
// and gives 1, while two up and two down give 0.
int trendOf(const std::vector<Swing>& swings) {
  int score = 0;
  int counted = 0;
  for (auto it = swings.rbegin(); it != swings.rend() && counted < 4; ++it) {
    if (it->code.empty()) continue;
    ++counted;
    if (it->code == "HH" || it->code == "HL") ++score;
    else --score;
  }
  if (score >= 2) return 1;
  if (score <= -2) return -1;
  return 0;
}

}  // namespace

std::vector<Swing> findSwings(const std::vector<Candle>& candles, int strength) {
  std::vector<Swing> swings;
  // With fewer than 2*strength+1 candles, no candle has strength neighbours on both sides.
  if (candles.size() < static_cast<size_t>(2 * strength + 1)) return swings;
  for (size_t i = strength; i + strength < candles.size(); ++i) {
    for (bool high : {true, false}) {
      if (!isFractal(candles, i, strength, high)) continue;
      Swing s{static_cast<int>(i), candles[i].time, high ? candles[i].high : candles[i].low, high, ""};
      // Two swings on the same side in a row collapse into the more extreme one, so highs and lows
      // alternate. On a tie the earlier swing stays.
      if (!swings.empty() && swings.back().high == high) {
        const bool moreExtreme = high ? s.price > swings.back().price : s.price < swings.back().price;
        if (moreExtreme) swings.back() = s;
        continue;
      }
      swings.push_back(s);
    }
  }
  labelSwings(swings);
  return swings;
}

Structure readStructure(std::vector<Candle> candles, int strength) {
  Structure s;
  s.candles = std::move(candles);
  // An empty input returns the default Structure. Everything below needs at least one candle.
  if (s.candles.empty()) return s;
  s.swings = findSwings(s.candles, strength);
  s.trend = trendOf(s.swings);
  s.lastClose = s.candles.back().close;
  s.lastTime = s.candles.back().time;
  s.low = s.candles.front().low;
  s.high = s.candles.front().high;
  for (const Candle& c : s.candles) {
    s.low = std::min(s.low, c.low);
    s.high = std::max(s.high, c.high);
  }
  const size_t n = s.candles.size();
  // rangeLow/rangeHigh cover only the last 40 candles (all of them if fewer), while low/high cover
  // every candle.
  const size_t rangeFrom = n > 40 ? n - 40 : 0;
  s.rangeLow = s.candles[rangeFrom].low;
  s.rangeHigh = s.candles[rangeFrom].high;
  for (size_t i = rangeFrom; i < n; ++i) {
    s.rangeLow = std::min(s.rangeLow, s.candles[i].low);
    s.rangeHigh = std::max(s.rangeHigh, s.candles[i].high);
  }
  const size_t atrFrom = n > 14 ? n - 14 : 0;
  double sum = 0;
  for (size_t i = atrFrom; i < n; ++i) sum += s.candles[i].high - s.candles[i].low;
  // This is the mean high-low of the last 14 candles: ranges summing to 28 give 2.
  s.averageRange = sum / static_cast<double>(n - atrFrom);
  s.support = s.rangeLow;
  s.resistance = s.rangeHigh;
  // Walking back from the newest swing, the first low below the last close becomes support and the
  // first high above it becomes resistance. The equality checks stop older swings from overwriting
  // them. If no swing qualifies, the 40-candle range edges stay.
  for (auto it = s.swings.rbegin(); it != s.swings.rend(); ++it) {
    if (!it->high && it->price < s.lastClose && s.support == s.rangeLow) s.support = it->price;
    if (it->high && it->price > s.lastClose && s.resistance == s.rangeHigh) s.resistance = it->price;
  }
  return s;
}

// Clamps to the whole window's extremes, not to the 40-candle range.
double clampToRange(const Structure& s, double price) { return std::clamp(price, s.low, s.high); }

std::vector<Zone> fairValueGaps(const Structure& s, size_t keep) {
  std::vector<Zone> gaps;
  const auto& c = s.candles;
  for (size_t i = 2; i < c.size(); ++i) {
    Zone z;
    // A bullish gap opens when candle i's low is above candle i-2's high. The gap spans between
    // those two prices and starts at the middle candle.
    if (c[i].low > c[i - 2].high) {
      z = {c[i - 1].time, s.lastTime, c[i].low, c[i - 2].high, true, false};
    } else if (c[i].high < c[i - 2].low) {
      z = {c[i - 1].time, s.lastTime, c[i - 2].low, c[i].high, false, false};
    } else {
      continue;
    }
    // A gap is mitigated once a later candle reaches its far edge: for a bullish gap a low at or
    // below its bottom, for a bearish gap a high at or above its top. Only unmitigated gaps are
    // kept, the newest keep of them.
    for (size_t j = i + 1; j < c.size() && !z.mitigated; ++j)
      z.mitigated = z.bullish ? c[j].low <= z.low : c[j].high >= z.high;
    if (!z.mitigated) gaps.push_back(z);
  }
  if (gaps.size() > keep) gaps.erase(gaps.begin(), gaps.end() - static_cast<long>(keep));
  return gaps;
}

// Breaks are found in swing order, so the flag in the fourth field compares each break's direction
// with the previous break found, not with the previous break in time.
std::vector<BreakEvent> structureBreaks(const Structure& s, size_t keep) {
  std::vector<BreakEvent> events;
  int direction = 0;
  const auto& c = s.candles;
  for (size_t k = 0; k < s.swings.size(); ++k) {
    const Swing& level = s.swings[k];
    // end is one past the next swing's candle. The search runs up to 20 candles beyond it, capped
    // at the candle count, and the first close past the level counts as the break.
    const size_t end = k + 1 < s.swings.size() ? static_cast<size_t>(s.swings[k + 1].index) + 1 : c.size();
    for (size_t j = static_cast<size_t>(level.index) + 1; j < c.size() && j < end + 20; ++j) {
      const bool broke = level.high ? c[j].close > level.price : c[j].close < level.price;
      if (!broke) continue;
      const bool bullish = level.high;
      const int next = bullish ? 1 : -1;
      events.push_back({c[j].time, level.price, bullish, direction != 0 && direction != next});
      direction = next;
      break;
    }
  }
  // Sorting by time before trimming keeps the newest keep breaks.
  std::sort(events.begin(), events.end(), [](const BreakEvent& a, const BreakEvent& b) { return a.time < b.time; });
  if (events.size() > keep) events.erase(events.begin(), events.end() - static_cast<long>(keep));
  return events;
}

std::vector<Zone> orderBlocks(const Structure& s, size_t keep) {
  std::vector<Zone> blocks;
  const auto& c = s.candles;
  // Uses up to the last 12 breaks. The breaking candle is found by time, and at most 14 candles
  // before it are searched.
  for (const BreakEvent& e : structureBreaks(s, 12)) {
    size_t at = 0;
    while (at < c.size() && c[at].time < e.time) ++at;
    // The last opposite candle before the move that broke the level.
    for (size_t j = at; j-- > 0 && at - j < 15;) {
      const bool opposite = e.bullish ? c[j].close < c[j].open : c[j].close > c[j].open;
      if (!opposite) continue;
      Zone z{c[j].time, s.lastTime, c[j].high, c[j].low, e.bullish, false};
      // The block is dropped once a close after the breaking candle goes past its far side: below
      // its low for bullish, above its high for bearish. Only the nearest opposite candle is tried
      // for each break.
      for (size_t k = at + 1; k < c.size() && !z.mitigated; ++k)
        z.mitigated = e.bullish ? c[k].close < z.low : c[k].close > z.high;
      if (!z.mitigated) blocks.push_back(z);
      break;
    }
  }
  if (blocks.size() > keep) blocks.erase(blocks.begin(), blocks.end() - static_cast<long>(keep));
  return blocks;
}

std::vector<Stroke> chanStrokes(const Structure& s, size_t keep) {
  // A stroke joins a top and a bottom fractal at least four candles apart.
  std::vector<Swing> ends;
  for (const Swing& sw : s.swings) {
    // Same-side swings merge into the more extreme one. An opposite swing that is too close is
    // skipped, and a later same-side swing can then merge, so the ends still alternate.
    if (!ends.empty() && ends.back().high == sw.high) {
      if (sw.high ? sw.price > ends.back().price : sw.price < ends.back().price) ends.back() = sw;
      continue;
    }
    if (!ends.empty() && sw.index - ends.back().index < 4) continue;
    ends.push_back(sw);
  }
  std::vector<Stroke> strokes;
  // Each pair of consecutive ends forms a stroke. The newest keep strokes are returned.
  for (size_t i = 1; i < ends.size(); ++i) strokes.push_back({ends[i - 1], ends[i]});
  if (strokes.size() > keep) strokes.erase(strokes.begin(), strokes.end() - static_cast<long>(keep));
  return strokes;
}

std::vector<Centre> chanCentres(const std::vector<Stroke>& strokes) {
  std::vector<Centre> centres;
  // Each run of three strokes gives a band from the highest stroke bottom to the lowest stroke
  // top. Strokes 10–20, 12–18 and 11–19 give 12–18. Without overlap nothing is added, and a band
  // overlapping the previous centre only extends that centre's end.
  for (size_t i = 0; i + 2 < strokes.size(); ++i) {
    double high = 1e300, low = -1e300;
    for (size_t k = i; k < i + 3; ++k) {
      high = std::min(high, std::max(strokes[k].from.price, strokes[k].to.price));
      low = std::max(low, std::min(strokes[k].from.price, strokes[k].to.price));
    }
    if (low >= high) continue;
    if (!centres.empty() && centres.back().low < high && low < centres.back().high) {
      centres.back().toTime = strokes[i + 2].to.time;
      continue;
    }
    centres.push_back({strokes[i].from.time, strokes[i + 2].to.time, high, low});
  }
  return centres;
}

WyckoffReading wyckoffReading(const Structure& s) {
  WyckoffReading w;
  const auto& c = s.candles;
  const size_t n = c.size();
  // Works on the last 60 candles. If the lowest low comes before the highest high the reading is
  // accumulation, otherwise it is distribution.
  const size_t from = n > 60 ? n - 60 : 0;
  size_t lowAt = from, highAt = from;
  for (size_t i = from; i < n; ++i) {
    if (c[i].low < c[lowAt].low) lowAt = i;
    if (c[i].high > c[highAt].high) highAt = i;
  }
  w.accumulation = lowAt < highAt ? true : false;
  // Accumulation: the climax low comes first, the automatic rally tops the range after it.
  const size_t climax = w.accumulation ? lowAt : highAt;
  // The reaction is the most extreme opposite move within the 14 candles after the climax. Its
  // price sets the other edge of the range.
  size_t reaction = climax;
  for (size_t i = climax + 1; i < n && i < climax + 15; ++i)
    if (w.accumulation ? c[i].high > c[reaction].high : c[i].low < c[reaction].low) reaction = i;
  w.rangeLow = w.accumulation ? c[climax].low : c[reaction].low;
  w.rangeHigh = w.accumulation ? c[reaction].high : c[climax].high;
  w.fromTime = c[climax].time;
  w.toTime = s.lastTime;
  w.events.push_back({w.accumulation ? "SC" : "BC", c[climax].time, w.accumulation ? c[climax].low : c[climax].high});
  if (reaction != climax)
    w.events.push_back({"AR", c[reaction].time, w.accumulation ? c[reaction].high : c[reaction].low});
  // Secondary test: the next approach to the climax extreme after the reaction.
  size_t test = 0;
  // The test is the first candle, from three after the reaction, whose extreme lies within a
  // quarter of the range height of the climax edge, on either side. In accumulation a 100–120
  // range accepts lows from 95 to 105. The index stays 0 when nothing is found, and a real test is
  // at least reaction+3, so 0 never marks one.
  for (size_t i = reaction + 3; i < n; ++i) {
    const double edge = w.accumulation ? w.rangeLow : w.rangeHigh;
    const double distance = std::fabs((w.accumulation ? c[i].low : c[i].high) - edge);
    if (distance <= (w.rangeHigh - w.rangeLow) * 0.25) {
      test = i;
      break;
    }
  }
  if (test) w.events.push_back({"ST", c[test].time, w.accumulation ? c[test].low : c[test].high});
  // Phase A without a test and B with one. A spring or upthrust moves it to C, and a last close
  // beyond the reaction edge moves it to D from any phase.
  w.phase = test ? 'B' : 'A';
  // A probe beyond the range that closed back inside: spring (or upthrust after distribution).
  for (size_t i = std::max(test, reaction) + 1; i < n && test; ++i) {
    const bool probe = w.accumulation ? c[i].low < w.rangeLow && c[i].close > w.rangeLow
                                      : c[i].high > w.rangeHigh && c[i].close < w.rangeHigh;
    if (probe) {
      w.events.push_back({w.accumulation ? "Spring" : "UTAD", c[i].time, w.accumulation ? c[i].low : c[i].high, false});
      w.phase = 'C';
      break;
    }
  }
  // The last close decides the final event: beyond the reaction edge it gives SOS or SOW.
  // Otherwise a phase C reading adds a last point of support or supply at the last close.
  const double last = s.lastClose;
  if (w.accumulation && last > w.rangeHigh) {
    w.events.push_back({"SOS", s.lastTime, w.rangeHigh});
    w.phase = 'D';
  } else if (!w.accumulation && last < w.rangeLow) {
    w.events.push_back({"SOW", s.lastTime, w.rangeLow});
    w.phase = 'D';
  } else if (w.phase == 'C') {
    w.events.push_back({w.accumulation ? "LPS" : "LPSY", s.lastTime, last, false});
  }
  return w;
}

WaveCount waveCount(const Structure& s) {
  WaveCount w;
  const size_t n = s.swings.size();
  // Needs at least four swings and takes at most the last six.
  if (n < 4) return w;
  const size_t take = std::min<size_t>(6, n);
  w.points.assign(s.swings.end() - static_cast<long>(take), s.swings.end());
  w.rising = !w.points.front().high;  // a count from a low is an upward impulse
  // Impulse when wave 3 is not the shortest and wave 4 stays out of wave 1's territory.
  bool impulse = take == 6;
  // len(i) is the move from point i to i+1, so len(0), len(2) and len(4) are waves 1, 3 and 5.
  // Lengths 10, 8 and 12 make wave 3 the shortest and reject the impulse.
  if (impulse) {
    auto len = [&](size_t i) { return std::fabs(w.points[i + 1].price - w.points[i].price); };
    const bool thirdShortest = len(2) < len(0) && len(2) < len(4);
    const bool overlap = w.rising ? w.points[4].price < w.points[1].price : w.points[4].price > w.points[1].price;
    impulse = !thirdShortest && !overlap;
  }
  w.impulse = impulse;
  if (impulse) {
    w.labels = {"0", "1", "2", "3", "4", "5"};
  } else {
    // Otherwise, including with only four or five swings, the last four points are kept. rising is
    // read again because the first point may now be a high.
    w.points.erase(w.points.begin(), w.points.end() - 4);
    w.rising = !w.points.front().high;
    w.labels = {"0", "A", "B", "C"};
  }
  return w;
}

HarmonicPattern harmonicPattern(const Structure& s) {
  HarmonicPattern h;
  // Uses the last five swings when there are five or more, else four with no D. The name depends
  // only on AB/XA: an XA of 100 with an AB of 78.6 gives 0.786, a Bat.
  if (s.swings.size() < 4) return h;
  const bool complete = s.swings.size() >= 5;
  const size_t count = complete ? 5 : 4;
  h.points.assign(s.swings.end() - static_cast<long>(count), s.swings.end());
  const Swing& x = h.points[0];
  const Swing& a = h.points[1];
  const Swing& b = h.points[2];
  const Swing& cpt = h.points[3];
  h.bullish = !x.high;  // X low, A high: a bullish pattern completes at a low D
  const double xa = std::fabs(a.price - x.price);
  const double ab = std::fabs(b.price - a.price);
  const double bc = std::fabs(cpt.price - b.price);
  h.abRatio = xa > 0 ? ab / xa : 0;
  h.bcRatio = ab > 0 ? bc / ab : 0;
  if (h.abRatio > 0.7 && h.abRatio < 0.83) h.name = "Bat";
  else if (h.abRatio >= 0.55 && h.abRatio <= 0.7) h.name = "Gartley";
  else if (h.abRatio >= 0.83 && h.abRatio <= 0.95) h.name = "Butterfly";
  else if (h.abRatio > 0.95) h.name = "Crab";
  else h.name = "ABCD";
  // Potential reversal zone: the 0.786 and 0.886 retracements of XA.
  const double sign = h.bullish ? -1 : 1;
  // The zone is measured back from A toward X. For a bullish pattern with A at 200 and an XA of
  // 100, this gives 121.4 and 111.4 before clamping.
  const double r1 = a.price + sign * xa * 0.786;
  const double r2 = a.price + sign * xa * 0.886;
  h.przLow = clampToRange(s, std::min(r1, r2));
  h.przHigh = clampToRange(s, std::max(r1, r2));
  return h;
}

ChartPattern chartPattern(const Structure& s) {
  ChartPattern p;
  std::vector<Swing> highs, lows;
  for (const Swing& sw : s.swings) (sw.high ? highs : lows).push_back(sw);
  // Needs two swing highs and two swing lows, and compares the last two of each.
  if (highs.size() < 2 || lows.size() < 2) return p;
  const Swing& h1 = highs[highs.size() - 2];
  const Swing& h2 = highs.back();
  const Swing& l1 = lows[lows.size() - 2];
  const Swing& l2 = lows.back();
  // The tolerance is the larger of 0.8 average ranges and 2% of the window's height. An average
  // range of 5 in a 100–300 window gives max(4, 4) = 4.
  const double tolerance = std::max(s.averageRange * 0.8, (s.high - s.low) * 0.02);
  const bool flatTops = std::fabs(h1.price - h2.price) <= tolerance;
  const bool flatBottoms = std::fabs(l1.price - l2.price) <= tolerance;
  // Flat tops with flat bottoms, flat tops with a rising low, and flat bottoms with a falling high
  // each pick a name by trend. Any other shape falls back by the sign of the trend.
  if (flatTops && flatBottoms) {
    p.name = "矩形整理";
    p.bullish = s.trend >= 0;
    p.neckline = p.bullish ? std::max(h1.price, h2.price) : std::min(l1.price, l2.price);
  } else if (flatTops && l2.price > l1.price) {
    p.name = s.trend < 0 ? "双顶" : "上升三角形";
    p.bullish = s.trend >= 0;
    p.neckline = p.bullish ? std::max(h1.price, h2.price) : l2.price;
  } else if (flatBottoms && h2.price < h1.price) {
    p.name = s.trend > 0 ? "双底" : "下降三角形";
    p.bullish = s.trend > 0;
    p.neckline = p.bullish ? h2.price : std::min(l1.price, l2.price);
  } else if (s.trend >= 0) {
    p.name = "双底";
    p.bullish = true;
    p.neckline = h2.price;
  } else {
    p.name = "双顶";
    p.bullish = false;
    p.neckline = l2.price;
  }
  // The height is projected from the neckline. Highs 120/118 and lows 100/104 give a height of 20,
  // so a bullish neckline at 120 targets 140 before clamping.
  const double height = std::max(h1.price, h2.price) - std::min(l1.price, l2.price);
  p.target = clampToRange(s, p.neckline + (p.bullish ? height : -height));
  // Orders each high/low pair by candle index, so the drawing runs left to right within each pair.
  p.points = {h1.index < l1.index ? h1 : l1, h1.index < l1.index ? l1 : h1, h2.index < l2.index ? h2 : l2,
              h2.index < l2.index ? l2 : h2};
  return p;
}

GannReading gannReading(const Structure& s, int64_t intervalSeconds) {
  GannReading g;
  if (s.swings.empty()) return g;
  // The pivot: the most extreme swing of the window against the trend.
  g.pivot = s.swings.front();
  // In an up or flat trend the pivot is the lowest swing low, in a downtrend the highest swing
  // high. A swing of the wanted side always replaces a first swing of the other side.
  for (const Swing& sw : s.swings)
    if (s.trend >= 0 ? (!sw.high && (g.pivot.high || sw.price < g.pivot.price))
                     : (sw.high && (!g.pivot.high || sw.price > g.pivot.price)))
      g.pivot = sw;
  // bars counts candles from the pivot to the last one. The 1x1 line moves half an average range
  // per bar away from the pivot, downward from a high. A pivot low of 100, an average range of 4
  // and 10 bars give 120 for 1x1 and 140 for 2x1.
  const int bars = static_cast<int>(s.candles.size()) - 1 - g.pivot.index;
  g.unit = s.averageRange * 0.5;
  const double sign = g.pivot.high ? -1 : 1;
  g.oneByOne = clampToRange(s, g.pivot.price + sign * g.unit * bars);
  g.twoByOne = clampToRange(s, g.pivot.price + sign * g.unit * 2 * bars);
  // Seven levels split the window's low–high into eighths.
  for (int k = 1; k < 8; ++k) g.squareLevels.push_back(s.low + (s.high - s.low) * k / 8.0);
  // Picks 45 or 90 if bars is below it, else 144: 50 bars picks 90. The window is that many
  // intervals after the pivot time.
  const int cycle = bars < 45 ? 45 : (bars < 90 ? 90 : 144);
  g.timeWindow = g.pivot.time + static_cast<int64_t>(cycle) * intervalSeconds;
  return g;
}

}  // namespace devservice::analysis
