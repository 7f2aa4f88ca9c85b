// Host-side costs: answering an interface file request from the embedded table, checking a chart
// image, checking an external link.
#include <algorithm>
#include <clocale>
#include <string>

#include <benchmark/benchmark.h>

#include "assets/asset_table.h"
#include "main/command_rules.h"

namespace {

using ombrix::embeddedAssets;

// Rotates through four paths: an existing icon, one with an encoded dot-dot segment, a missing
// file and the index page.
void BM_ResolveRequestPath(benchmark::State& state) {
  const auto& table = embeddedAssets();
  const char* paths[] = {"/icons/BTC.png", "/assets/%2e%2e/x", "/no/such/file.js", "/index.html"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(table.resolve(paths[i++ % 4]));
}
BENCHMARK(BM_ResolveRequestPath);

// The full work of one scheme request: lookup plus decompression.
void serve(benchmark::State& state, const ombrix::AssetEntry& entry) {
  const auto& table = embeddedAssets();
  for (auto _ : state) benchmark::DoNotOptimize(table.contents(*table.resolve("/" + std::string(entry.path))));
  // Throughput counts entry.size for each request.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entry.size));
  state.SetLabel(std::string(entry.path) + " " + std::to_string(entry.size) + " bytes");
}

void BM_ServeIndexHtml(benchmark::State& state) { serve(state, *embeddedAssets().find("index.html")); }
BENCHMARK(BM_ServeIndexHtml);

void BM_ServeLargestAsset(benchmark::State& state) {
  // Picks the entry with the largest size field.
  const auto entries = embeddedAssets().entries();
  serve(state, *std::max_element(entries.begin(), entries.end(),
                                 [](const auto& a, const auto& b) { return a.size < b.size; }));
}
BENCHMARK(BM_ServeLargestAsset)->Unit(benchmark::kMillisecond);

// Builds `bytes` bytes of filler behind a PNG signature and hand-encodes them as unpadded Base64
// from whole 3-byte groups. Example: 1 << 20 bytes make 349525 groups and 1398100 characters; the
// last byte is dropped.
void BM_CheckChartImage(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png.resize(bytes, 'x');
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve(bytes / 3 * 4 + 4);
  size_t i = 0;
  for (; i + 2 < png.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(png[i]) << 16) | (static_cast<unsigned char>(png[i + 1]) << 8) |
                       static_cast<unsigned char>(png[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(n >> shift) & 63];
  }
  png.resize(i);
  for (auto _ : state) benchmark::DoNotOptimize(ombrix::chartImageBytes(text));
  // Throughput counts Base64 characters, not decoded bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// Two sizes: 1 MiB and 29,000,000 bytes before encoding.
BENCHMARK(BM_CheckChartImage)->Arg(1 << 20)->Arg(29'000'000)->Unit(benchmark::kMillisecond);

void BM_CheckExternalUrl(benchmark::State& state) {
  // Selects the C.UTF-8 character-type locale before timing an address whose host contains a
  // non-ASCII letter.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  for (auto _ : state) benchmark::DoNotOptimize(ombrix::externalUrl("https://bücher.example/news?id=42#top"));
}
BENCHMARK(BM_CheckExternalUrl);

}  // namespace

BENCHMARK_MAIN();
