/*
 * Builds the simulated exchange's contract list once. The majors table supplies explicit
 * volatility and turnover. The whitespace-separated board text then adds base and price pairs,
 * whose volatility and turnover are drawn deterministically from a hash of the base name. Each
 * entry becomes a USDT symbol with a tick size derived from its price, and a map from symbol to
 * index serves lookups. The symbol-text check works on its own and does not consult the list.
 */
#include "market_catalog.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace devservice {
namespace {

// Majors with their own volatility and turnover: base, display name, price, daily vol, 24 h turnover (M USDT).
struct Major {
  const char* base;
  const char* name;
  double price, vol, turnoverM;
};
// turnoverM is in millions of USDT; the constructor multiplies it by 1e6.
constexpr Major kMajors[] = {
    {"BTC", "Bitcoin", 97000, 0.028, 18000}, {"ETH", "Ethereum", 3400, 0.036, 9500},
    {"SOL", "Solana", 190, 0.050, 4200},     {"BNB", "BNB", 690, 0.030, 900},
    {"XRP", "XRP", 2.3, 0.055, 3800},        {"DOGE", "Dogecoin", 0.32, 0.060, 2600},
    {"ADA", "Cardano", 0.9, 0.055, 900},     {"TRX", "TRON", 0.25, 0.035, 260},
    {"AVAX", "Avalanche", 38, 0.058, 700},   {"LINK", "Chainlink", 22, 0.055, 650},
    {"DOT", "Polkadot", 7, 0.055, 300},      {"LTC", "Litecoin", 105, 0.050, 520},
    {"BCH", "Bitcoin Cash", 430, 0.050, 380}, {"ATOM", "Cosmos", 6.5, 0.055, 180},
    {"NEAR", "NEAR Protocol", 5.2, 0.060, 320}, {"ARB", "Arbitrum", 0.75, 0.065, 260},
    {"OP", "Optimism", 1.9, 0.065, 220},     {"SUI", "Sui", 4.2, 0.070, 1400},
    {"TON", "Toncoin", 5.5, 0.050, 210},     {"APT", "Aptos", 9, 0.060, 230},
    {"1000PEPE", "Pepe (1000)", 0.019, 0.080, 1300}, {"1000SHIB", "Shiba Inu (1000)", 0.022, 0.060, 260},
    {"1000BONK", "Bonk (1000)", 0.030, 0.085, 310},  {"1000FLOKI", "Floki (1000)", 0.18, 0.085, 160},
    {"WIF", "dogwifhat", 2.0, 0.090, 620},   {"币安人生", "币安人生", 0.12, 0.140, 180},
};

// The rest of the board: base asset and a reference price; volatility and turnover derive from the name.
constexpr std::string_view kBoard = R"(
FIL 5 ETC 27 UNI 13 AAVE 330 MKR 1600 ICP 10 INJ 23 TIA 5 SEI 0.45 WLD 2.2 FET 1.3 RENDER 7 STX 1.6
IMX 1.3 HBAR 0.28 XLM 0.43 VET 0.047 ALGO 0.4 GRT 0.22 SAND 0.6 MANA 0.55 AXS 7 GALA 0.035 APE 1.3 CRV 0.9
LDO 1.9 DYDX 1.5 GMX 25 RUNE 4.5 EGLD 35 FTM 0.9 KAS 0.12 ORDI 35 JUP 0.9 PYTH 0.4 ENA 1.0 ONDO 1.4
PENDLE 5 1000SATS 0.00035 1000LUNC 0.11 1000XEC 0.035 1000RATS 0.08 1MBABYDOGE 0.0025 1000CAT 0.04
1000CHEEMS 0.0015 1000WHY 0.00008 1000X 0.08 1000NEIRO 0.0018 1000MOG 0.0019 TRUMP 18 ZEC 50 DASH 40
XTZ 1.3 EOS 0.8 NEO 14 IOTA 0.3 THETA 2.2 KSM 35 ZIL 0.022 ONE 0.022 ENJ 0.3 CHZ 0.1 BAT 0.25 ZRX 0.5
COMP 80 SNX 2.4 SUSHI 1.3 YFI 8500 1INCH 0.45 BAL 2.5 KAVA 0.5 RSR 0.014 ANKR 0.035 STORJ 0.5 SKL 0.05
CELR 0.02 COTI 0.12 HOT 0.003 ICX 0.2 IOST 0.007 ONT 0.25 QTUM 3.5 RVN 0.022 ZEN 12 LRC 0.2 MASK 3
DENT 0.0012 CKB 0.013 CFX 0.16 AR 18 ROSE 0.1 FLOW 0.8 MINA 0.6 GMT 0.2 MAGIC 0.5 BLUR 0.3 ID 0.35
RDNT 0.05 ARKM 1.8 CYBER 2.5 PEOPLE 0.05 JTO 3 MEME 0.015 ACE 2 NFP 0.25 AI 0.5 XAI 0.3 MANTA 0.8
ALT 0.15 STRK 0.5 DYM 2 PIXEL 0.15 PORTAL 0.3 AEVO 0.4 BOME 0.008 ETHFI 2.5 W 0.3 TNSR 0.6 SAGA 2.5
TAO 480 OMNI 12 REZ 0.04 BB 0.4 NOT 0.007 IO 2.5 ZK 0.2 LISTA 0.4 ZRO 6 G 0.03 BANANA 50 POL 0.6
CATI 0.4 HMSTR 0.004 EIGEN 4 SCR 0.8 GOAT 0.5 MOODENG 0.25 GRASS 3 PNUT 1.0 ACT 0.35 DRIFT 1.2
SWELL 0.03 VIRTUAL 3.5 ME 4.5 MOVE 0.8 USUAL 1.0 PENGU 0.035 AIXBT 0.7 FARTCOIN 1.1 AI16Z 1.5
GRIFFAIN 0.4 HYPE 25 BERA 7 IP 5 KAITO 1.6 SHELL 0.5 TST 0.1 MUBARAK 0.15 SXP 0.35 TRB 90 LPT 15
API3 2 AUCTION 25 ARPA 0.05 BAND 1.4 BEL 0.9 C98 0.2 CELO 0.8 CHR 0.25 CTSI 0.2 DUSK 0.3 FLM 0.08
GTC 0.8 HIGH 1.6 HOOK 0.5 IOTX 0.05 JASMY 0.035 JOE 0.45 KNC 0.6 LQTY 1.5 MAV 0.2 MTL 1.4 NKN 0.11
NMR 20 OGN 0.13 ONG 0.35 PHB 1.5 POLYX 0.35 QNT 110 RLC 2.5 RPL 12 SFP 0.8 SSV 30 STG 0.45 SUPER 1.2
SYN 0.6 T 0.03 TLM 0.015 TRU 0.12 TWT 1.3 UMA 3 USTC 0.025 VANRY 0.15 WOO 0.25 XVG 0.009 XVS 10
YGG 0.6 ALICE 1.2 ASTR 0.07 ATA 0.15 AGLD 1.4 BICO 0.35 BNT 0.8 DAR 0.2 EDU 0.7 FXS 3.5 GAS 5
GLM 0.45 HIFI 0.6 ILV 40 KEY 0.006 LEVER 0.003 LIT 0.9 LOOM 0.07 METIS 50 MOVR 12 NTRN 0.5 OXT 0.1
PERP 0.8 POWR 0.3 RARE 0.15 RIF 0.1 SANTOS 4 STEEM 0.3 SUN 0.02 TOKEN 0.04 WAXP 0.05 ORCA 4 ACH 0.03
AERGO 0.15 ARK 0.7 BADGER 4 BAKE 0.3 BSV 60 CAKE 2.5 COS 0.007 DEGO 3 ENS 40 ETHW 3 FIDA 0.4 FIO 0.03
GHST 1.2 HFT 0.2 JST 0.04 KDA 1 LSK 1.1 MBOX 0.15 MDT 0.05 MYRO 0.15 NULS 0.5 ORBS 0.03 POND 0.02
PROM 7 QI 0.015 REI 0.05 SLP 0.004 STPT 0.07 TURBO 0.009 UXLINK 0.6 VOXEL 0.2 XCN 0.002 ZETA 0.7
ZKJ 1.5 ALPHA 0.1 AVAAI 0.15 BIO 0.6 COOKIE 0.4 CGPT 0.25 DEXE 15 FIS 0.4 GPS 0.1 HIVE 0.3 KMNO 0.1
LAYER 1.5 LUMIA 1.4 MEW 0.009 MORPHO 2.5 NIL 0.6 PHA 0.18 PLUME 0.15 POPCAT 0.9 PUFFER 0.3 RED 0.6
S 0.7 SOLV 0.05 SONIC 0.5 SPX 0.8 SXT 0.15 THE 0.6 VANA 10 VINE 0.08 WAL 0.5 ZEREBRO 0.1 ACX 0.5
ANIME 0.04 B3 0.007 BMT 0.15 BRETT 0.15 CHILLGUY 0.2 DF 0.07 EPIC 1.5 HEI 0.4 INIT 0.8 KOMA 0.04
MAVIA 0.3 MELANIA 1.2 OM 6 PARTI 0.2 PROMPT 0.2 SIGN 0.08 TUT 0.03 VVV 3 WCT 0.4 BANK 0.06 HAEDAL 0.15
HUMA 0.05 SOPH 0.05 NXPC 1.5 SYRUP 0.4 AWE 0.08 BABY 0.07 KERNEL 0.2 RESOLV 0.2 SKATE 0.08 TAIKO 0.6
)";

// A byte-wise xor-then-multiply hash over the raw bytes, so the same base always yields the same
// derived figures in every run.
uint64_t nameHash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The shift keeps the top 53 bits and the factor is 2 to the power -53, so the result lies in [0,
// 1) and is exactly representable as a double.
double unitFromHash(uint64_t h) { return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0); }

// Six significant figures, as exchanges quote them.
double tickSizeFor(double price) { return std::pow(10.0, std::floor(std::log10(price)) - 5); }

}  // namespace

MarketCatalog::MarketCatalog() {
  auto add = [this](const std::string& base, const std::string& name, double price, double vol, double turnover) {
    // A base that is already present is skipped, so the first definition wins: the majors, added
    // first, take precedence over any repeat on the board. Indices follow insertion order.
    if (index_.count(base + "USDT")) return;
    index_[base + "USDT"] = static_cast<int>(symbols_.size());
    // Tick size example: 97000 has floor(log10) 4, giving 10^-1 = 0.1; 0.019 has floor -2, giving
    // 1e-7. Each price therefore carries six significant figures.
    symbols_.push_back(SymbolSpec{base + "USDT", base, name, price, vol, turnover, tickSizeFor(price)});
  };
  for (const auto& m : kMajors) add(m.base, m.name, m.price, m.vol, m.turnoverM * 1e6);
  std::istringstream in{std::string(kBoard)};
  std::string base;
  double price = 0;
  // Reading stops at the first pair that does not parse, so a malformed price silently drops that
  // entry and every entry after it.
  while (in >> base >> price) {
    const uint64_t h = nameHash(base);
    // Volatility uses the hash itself and turnover a multiplied copy of it, so the two vary
    // independently. Example: a unit value of 0.5 gives 0.05 + 0.03 = 8 % a day, or 4 M times 10 =
    // 40 M turnover.
    const double vol = 0.05 + 0.06 * unitFromHash(h);                             // 5 % .. 11 % a day
    const double turnover = 4e6 * std::pow(10.0, 2.0 * unitFromHash(h * 0x9E3779B97F4A7C15ull));  // 4 M .. 400 M
    add(base, base, price, vol, turnover);
  }
}

const MarketCatalog& MarketCatalog::instance() {
  // A function-local static: it is built on the first call, its initialisation is made thread-safe
  // by the language, and it lives for the rest of the process. The private constructor makes this
  // the only way to obtain a catalog.
  static const MarketCatalog catalog;
  return catalog;
}

int MarketCatalog::indexOf(const std::string& symbol) const {
  auto it = index_.find(symbol);
  return it == index_.end() ? -1 : it->second;
}

bool isValidSymbolText(const std::string& symbol) {
  constexpr std::string_view suffix = "USDT";
  // The text must be longer than "USDT" and end with it, so "USDT" on its own is rejected.
  if (symbol.size() <= suffix.size() || symbol.compare(symbol.size() - 4, 4, suffix) != 0) return false;
  const std::string base = symbol.substr(0, symbol.size() - 4);
  // Count code points; ASCII must be A-Z or 0-9, other scripts are accepted as letters.
  int count = 0;
  for (size_t i = 0; i < base.size();) {
    unsigned char c = static_cast<unsigned char>(base[i]);
    // The lead byte gives the UTF-8 sequence length: 110xxxxx means two, 1110xxxx three and
    // 11110xxx four. A continuation byte in lead position gives 0, and the text is rejected.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > base.size()) return false;
    // Lower-case ASCII and punctuation fail here; "币安人生USDT" passes as four three-byte code
    // points.
    if (len == 1 && !((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    i += len;
    ++count;
  }
  // The limit counts code points, not bytes: 28 CJK characters (84 bytes) pass, while 29 ASCII
  // letters fail.
  return count >= 1 && count <= 28;
}

}  // namespace devservice
