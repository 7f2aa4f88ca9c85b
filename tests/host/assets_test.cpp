// The embedded asset table: request paths to keys, lookup with the index.html fallback, file types,
// and the table generated from the interface build.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zstd.h>

#include "assets/asset_path.h"
#include "assets/asset_table.h"
#include "assets/mime.h"

namespace ombrix {
namespace {

// A small table built the way the packer builds one.
class SmallTable : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [path, text] : files_) {
      std::string packed(ZSTD_compressBound(text.size()), '\0');
      packed.resize(ZSTD_compress(packed.data(), packed.size(), text.data(), text.size(), 3));
      entries_.push_back({path, mimeTypeFor(path), blob_.size(), packed.size(), text.size()});
      blob_ += packed;
    }
    table_ = std::make_unique<AssetTable>(entries_, reinterpret_cast<const unsigned char*>(blob_.data()));
  }

  std::string served(std::string_view requestPath) const {
    const auto* entry = table_->resolve(requestPath);
    return entry == nullptr ? "<none>" : std::string(entry->path);
  }

  // Sorted by path, as generated.
  const std::vector<std::pair<std::string, std::string>> files_{
      {"assets/app.css", "body{}"},
      {"assets/index-abc.js", "export{}"},
      {"icons/BTC.png", "png"},
      {"icons/\xE5\xB8\x81\xE5\xAE\x89.png", "chinese-named icon"},
      {"index.html", "<!doctype html>"},
      {"notices/third-party-licenses.txt", "MIT"},
  };
  std::string blob_;
  std::vector<AssetEntry> entries_;
  std::unique_ptr<AssetTable> table_;
};

TEST_F(SmallTable, ServesKnownPathsExactly) {
  EXPECT_EQ(served("/assets/index-abc.js"), "assets/index-abc.js");
  EXPECT_EQ(served("/icons/BTC.png"), "icons/BTC.png");
  EXPECT_EQ(served("/icons/%E5%B8%81%E5%AE%89.png"), "icons/\xE5\xB8\x81\xE5\xAE\x89.png");
  EXPECT_EQ(served("/notices/third-party-licenses.txt?v=1#x"), "notices/third-party-licenses.txt");
  EXPECT_EQ(served("/"), "index.html");
  EXPECT_EQ(served(""), "index.html");
  EXPECT_EQ(table_->contents(*table_->find("assets/app.css")), "body{}");
}

TEST_F(SmallTable, AnswersIndexForEverythingElse) {
  for (const char* path : {
           "/missing.js", "/icons/btc.png", "/ICONS/BTC.png", "/assets/", "/assets", "/assets/index-abc.js/",
           "/assets/../index.html", "/assets/./app.css", "/../index.html", "/..", "/.", "/assets//app.css",
           "//assets/app.css", "/%2e%2e/index.html", "/assets/%2E%2E/app.css", "/assets%2fapp.css",
           "/assets%2Fapp.css", "/assets\\app.css", "/assets%5capp.css", "/C:/assets/app.css", "/%41ssets/app.css%00",
           "/assets/app.css%", "/assets/app.css%g1", "/assets/%00app.css", "/etc/passwd", "/icons/BTC.png\n",
       }) {
    EXPECT_EQ(served(path), "index.html") << path;
  }
}

TEST(AssetKey, DecodesOnlyHarmlessEscapes) {
  EXPECT_EQ(assetKeyForRequestPath("/icons/%42TC.png"), "icons/BTC.png");
  EXPECT_EQ(assetKeyForRequestPath("/a%20b.txt"), "a b.txt");
  EXPECT_EQ(assetKeyForRequestPath("/assets/%2e%2e/x"), std::nullopt);
  EXPECT_EQ(assetKeyForRequestPath("/assets/..%2fx"), std::nullopt);
  EXPECT_EQ(assetKeyForRequestPath("/%25"), std::nullopt);
}

TEST(MimeType, FollowsTheExtension) {
  const struct {
    const char* path;
    const char* mime;
  } cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/index-1a.js", "text/javascript; charset=utf-8"},
      {"assets/x.mjs", "text/javascript; charset=utf-8"},
      {"assets/index.css", "text/css; charset=utf-8"},
      {"icons/BTC.png", "image/png"},
      {"assets/logo.SVG", "image/svg+xml"},
      {"assets/font.woff2", "font/woff2"},
      {"assets/data.json", "application/json"},
      {"notices/third-party-licenses.txt", "text/plain; charset=utf-8"},
      {"assets/blob", "application/octet-stream"},
      {"assets.dir/blob", "application/octet-stream"},
      {"assets/x.exe", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mimeTypeFor(c.path), c.mime) << c.path;
}

TEST(EmbeddedAssets, HoldTheInterfaceBuild) {
  const AssetTable& table = embeddedAssets();
  const auto* index = table.find("index.html");
  ASSERT_NE(index, nullptr);
  const std::string html = table.contents(*index);
  EXPECT_NE(html.find("<html lang=\"zh-CN\">"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"app\"></div>"), std::string::npos);
  EXPECT_NE(html.find("./icons/BTC.png"), std::string::npos);
  ASSERT_NE(table.find("icons/BTC.png"), nullptr);
  EXPECT_NE(table.find("icons/ETH.png"), nullptr);
  EXPECT_NE(table.find("notices/third-party-licenses.txt"), nullptr);
  EXPECT_NE(table.find("notices/icon-licenses.txt"), nullptr);
  EXPECT_EQ(table.contents(*table.find("icons/BTC.png")).substr(1, 3), "PNG");
  EXPECT_EQ(table.resolve("/no/such/file")->path, "index.html");
}

}  // namespace
}  // namespace ombrix
