#pragma once
// Deterministic price history of one symbol: a sum of value-noise octaves (about 1 minute to 40 days)
// around the reference price, with a slowly varying volatility so that calm and wild stretches alternate.
// The same seed, symbol and time always give the same price, so any candle of the past can be rebuilt.
#include <cstdint>

#include "market_catalog.h"
#include "market_types.h"

namespace devservice {

class PricePath {
 public:
  PricePath(uint64_t seed, const SymbolSpec& spec);

  double priceAt(double t) const;
  // Volatility multiplier at time t (about 0.5 .. 2).
  double volFactor(double t) const;

  // Candle of [start, end) where end <= start + length; open = price(start), close = price(end).
  Candle candle(int64_t start, int64_t length, double end) const;

  double quantize(double price) const;

 private:
  double noise(double x, uint64_t salt) const;
  double logOffset(double t) const;

  uint64_t key_;
  const SymbolSpec& spec_;
};

uint64_t mix64(uint64_t x);
double quantizePrice(double price, double tickSize);
double roundTo(double value, int decimals);
double hashUnit(uint64_t a, uint64_t b);  // uniform in [0, 1)

}  // namespace devservice
