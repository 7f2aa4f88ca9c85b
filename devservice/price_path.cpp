/*
 * Produces repeatable synthetic prices. mix64 and hashUnit turn integers into fixed pseudo-random
 * numbers, noise interpolates those numbers on a lattice, and logOffset sums ten octaves of noise
 * scaled by the symbol's daily volatility and a slowly varying volatility factor. priceAt applies
 * that log offset to the reference price and rounds to the tick. candle samples priceAt across a
 * span, adds hashed wicks, and estimates volume. spec_ is held by reference, so the SymbolSpec
 * must outlive the PricePath.
 */
#include "price_path.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace devservice {
namespace {

constexpr int kOctaves = 10;
// Octave k has a lattice spacing of 60·3^k seconds: 60, 180, 540, and so on, up to 60·3^9 =
// 1,180,980 s for k = 9.
constexpr double kBaseScale = 60.0;  // seconds of the finest octave; each octave is 3x coarser
constexpr double kScaleStep = 3.0;

}  // namespace

uint64_t mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double hashUnit(uint64_t a, uint64_t b) {
  // Shifting right by 11 keeps the top 53 bits of the mixed value, which the multiplication scales
  // into [0, 1).
  return static_cast<double>(mix64(a ^ mix64(b)) >> 11) * (1.0 / 9007199254740992.0);
}

PricePath::PricePath(uint64_t seed, const SymbolSpec& spec)
    : key_(mix64(seed ^ std::hash<std::string>{}(spec.symbol))), spec_(spec) {}

// Value noise in [-1, 1], linear between lattice points: piecewise straight moves like a random walk.
double PricePath::noise(double x, uint64_t salt) const {
  // Using floor rather than truncation keeps negative x correct: x = -0.25 gives cell -1 and f =
  // 0.75.
  const double cell = std::floor(x);
  const double f = x - cell;
  const auto i = static_cast<int64_t>(cell);
  const double a = hashUnit(key_ ^ salt, static_cast<uint64_t>(i)) * 2.0 - 1.0;
  const double b = hashUnit(key_ ^ salt, static_cast<uint64_t>(i + 1)) * 2.0 - 1.0;
  return a + (b - a) * f;
}

double PricePath::volFactor(double t) const {
  // The two slow octaves use 3-day and 12-hour spacings. Since noise lies in [-1, 1], the exponent
  // stays within ±1.05, so the factor ranges from about 0.35 to 2.86.
  const double slow = noise(t / (3.0 * 86400.0), 0xA11CE) * 0.7 + noise(t / (12.0 * 3600.0), 0xB0B) * 0.35;
  return std::exp(slow);
}

double PricePath::logOffset(double t) const {
  double sum = 0;
  double scale = kBaseScale;
  const double vf = volFactor(t);
  for (int k = 0; k < kOctaves; ++k) {
    // Brownian scaling up to about 40 days; the volatility regime acts on the shorter octaves.
    double amp = spec_.dailyVol * std::sqrt(scale / 86400.0) * 0.9;
    // The volatility factor applies to the seven spacings from 60 s to 43740 s; the next spacing,
    // 131220 s, exceeds one day.
    if (scale <= 86400.0) amp *= vf;
    // A distinct salt per octave keeps the octaves' lattice values independent of each other.
    sum += amp * noise(t / scale, 0x1000 + static_cast<uint64_t>(k));
    scale *= kScaleStep;
  }
  return sum;
}

double PricePath::priceAt(double t) const { return quantize(spec_.price * std::exp(logOffset(t))); }

double PricePath::quantize(double price) const { return quantizePrice(price, spec_.tickSize); }

// Rounds through a power of ten so the result prints as the short decimal it stands for.
double quantizePrice(double price, double tickSize) {
  // The decimal count is derived from the tick: 0.01 gives 2, so 123.456 becomes 123.46. A tick of
  // 0.5 or 5 gives 0 or -1 and takes the tick-multiple branch instead.
  const int decimals = static_cast<int>(std::lround(-std::log10(tickSize)));
  double q;
  if (decimals > 0) {
    const double scale = std::pow(10.0, decimals);
    q = std::round(price * scale) / scale;
  } else {
    q = std::round(price / tickSize) * tickSize;
  }
  // Never returns less than one tick, so a price stays positive and a later log of close/open
  // remains defined.
  return std::max(q, tickSize);
}

double roundTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

Candle PricePath::candle(int64_t start, int64_t length, double end) const {
  // Clamps end into the candle, so a candle still forming stops at end while a closed one ends at
  // start + length.
  end = std::min(end, static_cast<double>(start + length));
  Candle c;
  c.time = start;
  c.open = priceAt(static_cast<double>(start));
  c.close = priceAt(end);
  c.high = std::max(c.open, c.close);
  c.low = std::min(c.open, c.close);
  const double span = end - static_cast<double>(start);
  constexpr int kSamples = 10;
  // Nine interior samples at tenths of the span widen high and low beyond open and close.
  for (int j = 1; j < kSamples; ++j) {
    const double p = priceAt(static_cast<double>(start) + span * j / kSamples);
    c.high = std::max(c.high, p);
    c.low = std::min(c.low, p);
  }
  const double vf = volFactor(static_cast<double>(start));
  const double sigma = spec_.dailyVol * std::sqrt(std::max(span, 1.0) / 86400.0) * vf;
  // Mixing the length into the bucket gives different wicks to candles of different timeframes
  // that start at the same second.
  const uint64_t bucket = static_cast<uint64_t>(start) * 31 + static_cast<uint64_t>(length);
  const double wickUp = hashUnit(key_ ^ 0x51DE, bucket);
  const double wickDown = hashUnit(key_ ^ 0xD0E5, bucket);
  // Squaring a uniform draw makes most wicks small. The largest stretches the high by about
  // exp(0.6·sigma).
  c.high = quantize(c.high * std::exp(wickUp * wickUp * sigma * 0.6));
  c.low = quantize(c.low * std::exp(-wickDown * wickDown * sigma * 0.6));
  // Quantizing can round a wick inside the body, so these lines restore low ≤ min(open, close) and
  // high ≥ max(open, close).
  c.low = std::min({c.low, c.open, c.close});
  c.high = std::max({c.high, c.open, c.close});
  // Turnover follows the regime and the size of the move.
  const double move = std::fabs(std::log(c.close / c.open)) / std::max(sigma, 1e-9);
  const double noiseVol = 0.6 + 0.8 * hashUnit(key_ ^ 0x7011, bucket);
  // Dividing quote volume by price gives base units per day, and dividing again by 86400 gives
  // base units per second.
  const double baseUnitsPerSecond = spec_.quoteVolume24h / spec_.price / 86400.0;
  c.volume = baseUnitsPerSecond * span * vf * noiseVol * (0.7 + 0.3 * std::min(move, 3.0));
  return c;
}

}  // namespace devservice
