#pragma once
// Market structure read from closed candles: swing highs and lows, trend, support and resistance, the
// trading range, and the structures each school names (order blocks and fair-value gaps, strokes and
// centres, Wyckoff events, waves, harmonic points, pattern necklines, Gann levels). Pure functions of the
// candles: the same candles always give the same structure.
#include <cstdint>
#include <string>
#include <vector>

#include "market_types.h"

namespace devservice::analysis {

struct Swing {
  int index = 0;  // candle index
  int64_t time = 0;
  double price = 0;
  bool high = false;
  std::string code;  // "HH", "HL", "LH", "LL", or "" for the first of its kind
};

struct Zone {
  int64_t fromTime = 0;
  int64_t toTime = 0;
  double high = 0;
  double low = 0;
  bool bullish = true;
  bool mitigated = false;
};

struct BreakEvent {
  int64_t time = 0;
  double price = 0;  // the swing level that was broken
  bool bullish = true;
  bool changeOfCharacter = false;  // against the trend before it
};

struct Structure {
  std::vector<Candle> candles;  // closed candles, oldest first
  std::vector<Swing> swings;
  int trend = 0;  // +1 rising, -1 falling, 0 sideways
  double lastClose = 0;
  int64_t lastTime = 0;
  double low = 0, high = 0;  // lowest low and highest high of the candles
  double rangeLow = 0, rangeHigh = 0;  // the recent trading range
  double support = 0, resistance = 0;  // nearest swing levels below and above the last close
  double averageRange = 0;  // mean high-low of the last 14 candles
};

// Swings by a fractal of `strength` candles on each side, alternating high/low (the more extreme of
// consecutive same-kind swings is kept), labelled HH/HL/LH/LL against the previous swing of their kind.
std::vector<Swing> findSwings(const std::vector<Candle>& candles, int strength);

Structure readStructure(std::vector<Candle> candles, int strength = 3);

// Keeps a price inside the candles' range.
double clampToRange(const Structure& s, double price);

std::vector<Zone> fairValueGaps(const Structure& s, size_t keep);
std::vector<Zone> orderBlocks(const Structure& s, size_t keep);
std::vector<BreakEvent> structureBreaks(const Structure& s, size_t keep);

struct Stroke {
  Swing from, to;
};
struct Centre {
  int64_t fromTime = 0, toTime = 0;
  double high = 0, low = 0;
};
std::vector<Stroke> chanStrokes(const Structure& s, size_t keep);
std::vector<Centre> chanCentres(const std::vector<Stroke>& strokes);

struct WyckoffEvent {
  std::string code;  // "SC", "AR", "ST", "Spring", "SOS", "LPS" or the distribution counterparts
  int64_t time = 0;
  double price = 0;
  bool confirmed = true;
};
struct WyckoffReading {
  bool accumulation = true;
  char phase = 'B';
  double rangeLow = 0, rangeHigh = 0;
  int64_t fromTime = 0, toTime = 0;
  std::vector<WyckoffEvent> events;
};
WyckoffReading wyckoffReading(const Structure& s);

struct WaveCount {
  std::vector<Swing> points;  // origin then the numbered wave ends
  std::vector<std::string> labels;  // "0", "1".."5" or "A","B","C"
  bool impulse = true;
  bool rising = true;
};
WaveCount waveCount(const Structure& s);

struct HarmonicPattern {
  std::string name;  // "Gartley", "Bat", "Butterfly", "Crab" or "ABCD"
  std::vector<Swing> points;  // X, A, B, C (and D when complete)
  bool bullish = true;
  double przLow = 0, przHigh = 0;
  double abRatio = 0, bcRatio = 0;
};
HarmonicPattern harmonicPattern(const Structure& s);

struct ChartPattern {
  std::string name;  // "双顶", "双底", "上升三角形", "下降三角形", "矩形整理"
  double neckline = 0;
  double target = 0;  // measured-move target, inside the candles' range
  std::vector<Swing> points;
  bool bullish = true;
};
ChartPattern chartPattern(const Structure& s);

struct GannReading {
  Swing pivot;
  double unit = 0;  // price per bar of the 1x1 line
  double oneByOne = 0;  // 1x1 value at the last candle
  double twoByOne = 0;
  std::vector<double> squareLevels;  // eighths of the range
  int64_t timeWindow = 0;  // bar time of the next cycle window
};
GannReading gannReading(const Structure& s, int64_t intervalSeconds);

}  // namespace devservice::analysis
