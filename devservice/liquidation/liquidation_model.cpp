/*
 * Builds the simulated liquidation-map answers: coverage lookups from a fixed per-exchange table,
 * the catalog listing, and the map view itself. A view is made in a fixed order: buildColumns
 * folds the engine's base candles into time columns with kLeadColumns warm-up columns in front,
 * priceEdges lays kMapRows price bands over the shown columns, simulate runs a decaying book of
 * long and short positions through every column, heatBytes and a float32 encoding turn the shown
 * cells into two Base64 payloads, and cluster picks the strongest band above and below the mark.
 * Coverage status and the leverage mix come from FNV-1a hashes of the source and symbol, so they
 * are fixed per pair.
 */
#include "liquidation/liquidation_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "content_hash.h"
#include "market_types.h"

namespace devservice::liquidation {
namespace {

constexpr int kLeadColumns = 96;            // columns simulated before the first one shown
constexpr double kOpenShare = 0.04;         // share of a column's turnover that opens leveraged positions
constexpr double kMaintenance = 0.004;      // maintenance margin: liquidation a little before 1/leverage
constexpr double kHalfLifeSeconds = 172800; // positions close by themselves over days
constexpr double kGridMargin = 0.11;        // the price grid reaches 11 % beyond the range's extremes
// 300000 ms is five minutes; it is only reported in the view as oi_period_ms.
constexpr int64_t kOiPeriodMs = 300000;

struct Leverage {
  double times;
  double weight;
};
// The weights add up to 1.00, so before the per-source jitter in simulate the opened amount is
// split over the six leverage levels without loss.
constexpr std::array<Leverage, 6> kLeverages{{{100, 0.10}, {50, 0.16}, {25, 0.22}, {20, 0.18}, {10, 0.24}, {5, 0.10}}};
// Spreads one leverage level's amount over five neighbouring rows, centred on its liquidation row;
// the shares add up to 1.00.
constexpr std::array<double, 5> kSpread{0.12, 0.22, 0.32, 0.22, 0.12};

struct Column {
  int64_t startMs = 0;
  double high = 0, low = 0, close = 0, turnover = 0;
  bool gap = false;
};

// One exchange's entry: symbols with a catalog index below `eligible` are listed, `longRanges`
// decides whether "7d" is offered, and `size` scales opened positions in simulate.
struct Coverage {
  const char* source;
  int eligible;    // the exchange lists this many of the catalog's symbols
  bool longRanges; // holds 7 days of history
  double size;     // market share
};
constexpr std::array<Coverage, 5> kCoverage{{
    {"binance", 160, true, 1.0},
    {"okx", 110, true, 0.55},
    {"bybit", 120, true, 0.6},
    {"gate", 80, false, 0.3},
    {"bitget", 70, true, 0.35},
}};

// Linear search over the five entries; an unknown source gives null, which coverageStatus turns
// into "unsupported".
const Coverage* coverage(const std::string& source) {
  for (const auto& c : kCoverage)
    if (source == c.source) return &c;
  return nullptr;
}

// Seed for the per-symbol coverage draw, e.g. "okx:42"; the same pair always hashes the same.
uint64_t keyHash(const std::string& source, int symbolIndex) {
  return fnv1a64(source + ":" + std::to_string(symbolIndex));
}

// The columns of a range ending with the one that holds `nowMs`, preceded by the lead-in columns.
std::vector<Column> buildColumns(const MarketEngine& market, int symbolIndex, const RangeSpec& range, int64_t nowMs) {
  // Example for "6h": 360 shown + 96 lead = 456 columns of 60000 ms, the last one starting at
  // nowMs rounded down to a whole minute.
  const int total = range.cols + kLeadColumns;
  const int64_t columnMs = range.columnSeconds * 1000;
  const int64_t lastStart = nowMs / columnMs * columnMs;
  const int64_t firstStart = lastStart - static_cast<int64_t>(total - 1) * columnMs;
  const int64_t baseSeconds = kIntervals[range.baseInterval].seconds;
  // Base candles from the newest back to the first column.
  std::vector<Candle> candles;
  std::optional<int64_t> before;
  // Pages backwards with `before` set to the oldest candle time seen so far, prepending each page,
  // until a page reaches firstStart or comes back short of kMaxKlines.
  while (true) {
    auto page = market.klines(symbolIndex, range.baseInterval, MarketEngine::kMaxKlines, before);
    if (page.empty()) break;
    candles.insert(candles.begin(), page.begin(), page.end());
    if (page.front().time * 1000 <= firstStart || page.size() < static_cast<size_t>(MarketEngine::kMaxKlines)) break;
    before = page.front().time;
  }
  std::vector<Column> columns(static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) columns[static_cast<size_t>(i)].startMs = firstStart + static_cast<int64_t>(i) * columnMs;
  for (const Candle& c : candles) {
    const int64_t ms = c.time * 1000;
    // Keeps only candles whose start lies in the covered span and whose full base interval still
    // ends inside the last column.
    if (ms < firstStart || ms > lastStart + columnMs - baseSeconds * 1000) continue;
    auto& col = columns[static_cast<size_t>((ms - firstStart) / columnMs)];
    // A zero close marks a column no candle has touched yet, so the first candle seeds high and
    // low instead of being compared with zero.
    if (col.close == 0) {
      col.high = c.high;
      col.low = c.low;
    }
    col.high = std::max(col.high, c.high);
    col.low = std::min(col.low, c.low);
    col.close = c.close;
    col.turnover += c.volume * c.close;
  }
  // Gap columns take the previous close as a flat bar; gaps before the first real candle keep 0,
  // which priceEdges and simulate then skip.
  double previous = 0;
  for (auto& col : columns) {
    if (col.close == 0) {
      col.gap = true;
      col.close = col.high = col.low = previous;
    }
    previous = col.close;
  }
  return columns;
}

// Only shown columns set the extremes. Example: high 110 and low 90 give top 122.1 and bottom
// 80.1, so each of the 300 bands is 0.14 high.
std::vector<double> priceEdges(const std::vector<Column>& columns) {
  double high = 0, low = 1e300;
  for (size_t i = kLeadColumns; i < columns.size(); ++i) {
    if (columns[i].close <= 0) continue;
    high = std::max(high, columns[i].high);
    low = std::min(low, columns[i].low);
  }
  const double top = high * (1 + kGridMargin);
  const double bottom = low * (1 - kGridMargin);
  std::vector<double> edges(kMapRows + 1);
  // Edges descend from top to bottom, so row 0 is the highest price band and edges[r] is the top
  // of row r.
  for (int r = 0; r <= kMapRows; ++r) edges[static_cast<size_t>(r)] = top - (top - bottom) * r / kMapRows;
  return edges;
}

int rowOf(const std::vector<double>& edges, double price) {
  const double top = edges.front(), bottom = edges.back();
  // Prices on or beyond the outer edges have no row, so positions there are dropped rather than
  // piled onto the border rows.
  if (price >= top || price <= bottom) return -1;
  // With top 122.1 and bottom 80.1, price 100 gives 22.1 / 42 × 300 = 157.86, so row 157.
  return std::clamp(static_cast<int>((top - price) / (top - bottom) * kMapRows), 0, kMapRows - 1);
}

struct Grid {
  std::vector<float> cells;  // column after column, rows per column
  double maxCell = 0;
};

// Runs the position book over every column; returns the cells of the shown columns.
Grid simulate(const std::vector<Column>& columns, const std::vector<double>& edges, const RangeSpec& range,
              const std::string& source, double size) {
  std::vector<double> longs(kMapRows, 0.0), shorts(kMapRows, 0.0);
  // Per-column decay for a two-day half-life: for 60 s columns about 0.99976, for 900 s columns
  // about 0.99640.
  const double decay = std::pow(0.5, static_cast<double>(range.columnSeconds) / kHalfLifeSeconds);
  std::array<double, kLeverages.size()> weights{};
  // Each leverage weight is scaled by 0.75 + 0.5 × a hash-derived value of the source, so every
  // exchange gets its own fixed leverage mix.
  for (size_t i = 0; i < kLeverages.size(); ++i)
    weights[i] = kLeverages[i].weight * (0.75 + 0.5 * unitFromHash(fnv1a64(source), i + 1));
  Grid grid;
  grid.cells.assign(static_cast<size_t>(range.cols) * kMapRows, 0.0f);
  for (size_t c = 0; c < columns.size(); ++c) {
    const Column& col = columns[c];
    for (int r = 0; r < kMapRows; ++r) {
      longs[static_cast<size_t>(r)] *= decay;
      shorts[static_cast<size_t>(r)] *= decay;
    }
    if (!col.gap && col.close > 0) {
      // Turnover is volume × close summed in buildColumns; 4 % of it, times the exchange's market
      // share, opens new positions.
      const double opened = col.turnover * kOpenShare * size;
      for (size_t l = 0; l < kLeverages.size(); ++l) {
        // Half of each leverage level's share opens long and half short.
        const double amount = opened * weights[l] / 2;
        // Example: 100x gives 0.01 − 0.004 = 0.006, so longs land at close × 0.994 and shorts at
        // close × 1.006; 5x gives 0.196.
        const double distance = 1 / kLeverages[l].times - kMaintenance;
        const int longRow = rowOf(edges, col.close * (1 - distance));
        const int shortRow = rowOf(edges, col.close * (1 + distance));
        // Shares whose row falls off the grid are dropped, so near the edges a level adds less
        // than its full amount.
        for (int k = -2; k <= 2; ++k) {
          const double share = amount * kSpread[static_cast<size_t>(k + 2)];
          if (longRow >= 0 && longRow + k >= 0 && longRow + k < kMapRows) longs[static_cast<size_t>(longRow + k)] += share;
          if (shortRow >= 0 && shortRow + k >= 0 && shortRow + k < kMapRows) shorts[static_cast<size_t>(shortRow + k)] += share;
        }
      }
      // The price ran through these bands (or into them): those positions are gone.
      for (int r = 0; r < kMapRows; ++r) {
        const double bandLow = edges[static_cast<size_t>(r) + 1], bandHigh = edges[static_cast<size_t>(r)];
        // This runs after the column's openings, so new positions whose band the column's own low
        // or high already reaches are cleared at once.
        if (bandHigh >= col.low) longs[static_cast<size_t>(r)] = 0;
        if (bandLow <= col.high) shorts[static_cast<size_t>(r)] = 0;
      }
    }
    // Lead columns build up the book but write no cells.
    if (c < static_cast<size_t>(kLeadColumns)) continue;
    const size_t shown = c - kLeadColumns;
    // Gap columns keep the zeros from the assign above, and they do not raise maxCell.
    if (col.gap) continue;
    for (int r = 0; r < kMapRows; ++r) {
      const double value = longs[static_cast<size_t>(r)] + shorts[static_cast<size_t>(r)];
      grid.cells[shown * kMapRows + static_cast<size_t>(r)] = static_cast<float>(value);
      grid.maxCell = std::max(grid.maxCell, value);
    }
  }
  return grid;
}

// Heat is 255 × sqrt(cell / reference), where the reference is the 99.5th percentile of the
// positive cells, so a few extreme cells do not flatten the rest.
std::vector<uint8_t> heatBytes(const Grid& grid) {
  std::vector<float> sorted;
  sorted.reserve(grid.cells.size());
  for (float v : grid.cells)
    if (v > 0) sorted.push_back(v);
  std::vector<uint8_t> heat(grid.cells.size(), 0);
  if (sorted.empty()) return heat;
  // Example: 1000 positive cells give index 995; a single cell gives index 0, the cell itself.
  const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(sorted.size() * 0.995));
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(at), sorted.end());
  const double reference = std::max<double>(sorted[at], 1e-9);
  for (size_t i = 0; i < heat.size(); ++i) {
    if (grid.cells[i] <= 0) continue;
    // A cell at a quarter of the reference gives 255 × 0.5 = 127.5, rounded to 128; every positive
    // cell gets at least 1 and cells above the reference saturate at 255.
    heat[i] = static_cast<uint8_t>(std::clamp(std::lround(255 * std::sqrt(grid.cells[i] / reference)), 1L, 255L));
  }
  return heat;
}

// Looks at one shown column only: the strongest row on the asked side of `mark`, widened across
// neighbouring rows that hold at least half its value.
nlohmann::json cluster(const Grid& grid, const std::vector<double>& edges, int col, double mark, bool above) {
  const size_t base = static_cast<size_t>(col) * kMapRows;
  int peak = -1;
  for (int r = 0; r < kMapRows; ++r) {
    const double middle = (edges[static_cast<size_t>(r)] + edges[static_cast<size_t>(r) + 1]) / 2;
    // A row belongs to the upper side when its band's middle is above the mark; the strict
    // comparison keeps the first (highest) row on ties.
    if ((middle > mark) != above) continue;
    if (peak < 0 || grid.cells[base + static_cast<size_t>(r)] > grid.cells[base + static_cast<size_t>(peak)]) peak = r;
  }
  // Null when that side has no rows or its strongest row is empty.
  if (peak < 0 || grid.cells[base + static_cast<size_t>(peak)] <= 0) return nullptr;
  const double peakValue = grid.cells[base + static_cast<size_t>(peak)];
  int first = peak, last = peak;
  while (first > 0 && grid.cells[base + static_cast<size_t>(first - 1)] >= peakValue / 2) --first;
  while (last < kMapRows - 1 && grid.cells[base + static_cast<size_t>(last + 1)] >= peakValue / 2) ++last;
  double total = 0;
  for (int r = first; r <= last; ++r) total += grid.cells[base + static_cast<size_t>(r)];
  // Rows run downward in price, so the last row's bottom edge is the low end and the first row's
  // top edge the high end.
  const double from = edges[static_cast<size_t>(last) + 1], to = edges[static_cast<size_t>(first)];
  // Example: from 101, to 103 and mark 100 give distance_pct 2; strength is the peak against the
  // largest cell of the whole shown grid, capped at 1.
  return {{"from", from},
          {"to", to},
          {"distance_pct", ((from + to) / 2 - mark) / mark * 100},
          {"strength", grid.maxCell > 0 ? std::min(1.0, peakValue / grid.maxCell) : 0.0},
          {"estimated_notional_usdt", std::round(total)}};
}

std::string revisionOf(const std::string& heat, const std::string& notional, const std::string& edges) {
  // Two chained 64-bit hashes with different seeds, hex-joined, so the revision changes when any
  // of the three texts changes.
  return hex64(fnv1a64(notional, fnv1a64(heat))) + hex64(fnv1a64(edges, fnv1a64(heat, 0x84222325cbf29ce4ULL)));
}

}  // namespace

const std::vector<RangeSpec>& rangeSpecs() {
  // Fields are id, columnSeconds, cols, baseInterval, candlesPerColumn; columnSeconds × cols is
  // the range length, e.g. 900 × 672 = 604800 s for "7d".
  static const std::vector<RangeSpec> specs{
      {"6h", 60, 360, 0, 1},
      {"24h", 120, 720, 0, 2},
      {"3d", 600, 432, 2, 2},
      {"7d", 900, 672, 3, 1},
  };
  return specs;
}

const RangeSpec* findRange(const std::string& id) {
  for (const auto& spec : rangeSpecs())
    if (spec.id == id) return &spec;
  return nullptr;
}

const std::vector<std::string>& mapSources() {
  static const std::vector<std::string> sources{"binance", "okx", "bybit", "gate", "bitget"};
  return sources;
}

bool isMapSource(const std::string& source) { return coverage(source) != nullptr; }

std::string coverageStatus(const std::string& source, int symbolIndex) {
  const Coverage* c = coverage(source);
  // Symbols are eligible by catalog position: an exchange with eligible 80 lists indices 0 to 79.
  if (!c || symbolIndex >= c->eligible) return "unsupported";
  if (symbolIndex < 12) return "ready";  // the majors are covered everywhere
  // A fixed draw per source and symbol: below 0.70 ready, then partial up to 0.82, warming up to
  // 0.92, and delayed above.
  const double u = unitFromHash(keyHash(source, symbolIndex), 7);
  if (u < 0.70) return "ready";
  if (u < 0.82) return "partial";
  if (u < 0.92) return "warming";
  return "delayed";
}

std::vector<std::string> availableRanges(const std::string& source, const std::string& status) {
  const Coverage* c = coverage(source);
  // A partial symbol or an exchange without long history loses "7d"; an unknown source keeps all
  // four unless partial.
  if (status == "partial" || (c && !c->longRanges)) return {"6h", "24h", "3d"};
  return {"6h", "24h", "3d", "7d"};
}

nlohmann::json mapCatalog(const MarketCatalog& catalog, const std::string& source) {
  nlohmann::json items = nlohmann::json::array();
  int ready = 0, eligible = 0;
  const auto& specs = catalog.symbols();
  // "ready" counts only fully covered symbols, while "eligible" also counts partial, warming and
  // delayed ones.
  for (size_t i = 0; i < specs.size(); ++i) {
    const std::string status = coverageStatus(source, static_cast<int>(i));
    if (status == "unsupported") continue;
    ++eligible;
    if (status == "ready") ++ready;
    items.push_back({{"symbol", specs[i].symbol}, {"status", status}});
  }
  return {{"source", source}, {"ready", ready}, {"eligible", eligible}, {"items", std::move(items)}};
}

std::string base64Encode(const uint8_t* data, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  // Three bytes become four characters; a tail of one or two bytes is zero-filled and padded, e.g.
  // 4 bytes give 8 characters ending in "==".
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t a = data[i];
    const uint32_t b = i + 1 < size ? data[i + 1] : 0;
    const uint32_t c = i + 2 < size ? data[i + 2] : 0;
    const uint32_t triple = (a << 16) | (b << 8) | c;
    out += kAlphabet[(triple >> 18) & 63];
    out += kAlphabet[(triple >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(triple >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[triple & 63] : '=';
  }
  return out;
}

nlohmann::json buildMapView(const MarketEngine& market, const std::string& source, int symbolIndex,
                            const std::string& requestedRange, int64_t nowMs) {
  const SymbolSpec& spec = market.catalog().symbols().at(static_cast<size_t>(symbolIndex));
  const std::string status = coverageStatus(source, symbolIndex);
  const auto ranges = availableRanges(source, status);
  std::string served = requestedRange;
  // A range that is not offered, or an unknown id, falls back to the longest one offered, e.g.
  // "7d" on gate serves "3d".
  if (std::find(ranges.begin(), ranges.end(), served) == ranges.end()) served = ranges.back();
  const RangeSpec& range = *findRange(served);
  const auto step = market.latest();
  // Without a latest market step the mark is the catalog's listed price; `at` throws for a symbol
  // index outside the catalog.
  const double mark = step ? step->symbols.at(static_cast<size_t>(symbolIndex)).quote.price : spec.price;

  nlohmann::json view{{"source", source},
                      {"symbol", spec.symbol},
                      {"window", served},
                      {"requested_window", requestedRange},
                      {"asof_ms", nowMs},
                      {"observed_ms", nowMs},
                      {"tick_size", spec.tickSize},
                      {"mark_price", mark},
                      {"status", status},
                      {"reason", ""},
                      {"available_windows", ranges},
                      {"model_version", "sim-1"},
                      {"view_version", 1},
                      {"unchanged", false}};
  // These two statuses answer without a grid, only with the reason text and empty clusters.
  if (status == "unsupported" || status == "warming") {
    view["reason"] = status == "unsupported" ? "该交易所暂未上线此合约的清算数据。" : "该合约的持仓与标记价格历史仍在积累，稍后可查看。";
    view["clusters"] = {{"upper", nullptr}, {"lower", nullptr}};
    // The status-only revision depends on the source, symbol and status alone.
    view["view_revision"] = hex64(keyHash(source, symbolIndex)) + hex64(fnv1a64(status));
    return view;
  }

  std::vector<Column> columns = buildColumns(market, symbolIndex, range, nowMs);
  if (status == "partial") {
    // Some early columns were never collected.
    const int missing = range.cols / 6;
    // Marks the first sixth of the shown columns as gaps, e.g. 60 of 360 for "6h"; simulate then
    // neither opens positions nor writes cells there.
    for (int i = 0; i < missing; ++i) columns[static_cast<size_t>(kLeadColumns + i)].gap = true;
  }
  const std::vector<double> edges = priceEdges(columns);
  const Coverage* c = coverage(source);
  const Grid grid = simulate(columns, edges, range, source, c ? c->size : 0.3);
  const std::vector<uint8_t> heat = heatBytes(grid);

  // Each cell is rounded and stored as the four bytes of its float32 bits, lowest byte first, so
  // the payload is little-endian on any host.
  std::vector<uint8_t> notional(grid.cells.size() * 4);
  for (size_t i = 0; i < grid.cells.size(); ++i) {
    uint32_t bits;
    const float value = std::round(grid.cells[i]);
    std::memcpy(&bits, &value, 4);
    for (int b = 0; b < 4; ++b) notional[i * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(bits >> (8 * b));
  }

  nlohmann::json times = nlohmann::json::array(), marks = nlohmann::json::array(), gaps = nlohmann::json::array();
  for (size_t i = kLeadColumns; i < columns.size(); ++i) {
    times.push_back(columns[i].startMs);
    // Leading gap columns still have close 0, so they report the current mark instead.
    marks.push_back(columns[i].close > 0 ? columns[i].close : mark);
    gaps.push_back(columns[i].gap);
  }
  const int64_t columnMs = range.columnSeconds * 1000;
  view["cols"] = range.cols;
  view["rows"] = kMapRows;
  view["time_ms"] = std::move(times);
  view["price_edges"] = edges;
  view["mark_prices"] = std::move(marks);
  view["gaps"] = std::move(gaps);
  std::string heatText = base64Encode(heat.data(), heat.size());
  std::string notionalText = base64Encode(notional.data(), notional.size());
  // The revision covers the encoded heat, the notional bytes and the edges as JSON text, not the
  // times or marks.
  const std::string revision = revisionOf(heatText, notionalText, nlohmann::json(edges).dump());
  view["heat_u8"] = std::move(heatText);
  view["notional_f32le"] = std::move(notionalText);
  view["view_from_ms"] = columns[kLeadColumns].startMs;
  // The end of the last shown column, one column spacing after its start.
  view["view_to_ms"] = columns.back().startMs + columnMs;
  view["oi_period_ms"] = kOiPeriodMs;
  view["sample_every_ms"] = columnMs;
  view["clusters"] = {{"upper", cluster(grid, edges, range.cols - 1, mark, true)},
                      {"lower", cluster(grid, edges, range.cols - 1, mark, false)}};
  view["view_revision"] = revision;
  // Only the reported time moves back 15 minutes (900000 ms); the grid is still computed at nowMs.
  if (status == "delayed") view["asof_ms"] = nowMs - 15 * 60 * 1000;  // the source has fallen behind
  return view;
}

}  // namespace devservice::liquidation
