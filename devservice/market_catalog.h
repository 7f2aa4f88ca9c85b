#pragma once
// The simulated exchange's USDT perpetual contracts with their starting market figures.
#include <string>
#include <unordered_map>
#include <vector>

namespace devservice {

struct SymbolSpec {
  std::string symbol;       // "BTCUSDT"
  std::string baseAsset;    // "BTC"
  std::string name;         // display name
  double price;             // reference price, USDT
  double dailyVol;          // typical daily log-return volatility (0.03 = 3 %)
  double quoteVolume24h;    // typical 24 h turnover, USDT
  double tickSize;          // price increment
};

class MarketCatalog {
 public:
  static const MarketCatalog& instance();

  const std::vector<SymbolSpec>& symbols() const { return symbols_; }
  // Index of a symbol, or -1 when unknown.
  int indexOf(const std::string& symbol) const;

 private:
  MarketCatalog();
  std::vector<SymbolSpec> symbols_;
  std::unordered_map<std::string, int> index_;
};

// The trading-pair rule: upper case, "USDT" suffix, base asset of 1 to 28 letters (any script) or digits.
bool isValidSymbolText(const std::string& symbol);

}  // namespace devservice
