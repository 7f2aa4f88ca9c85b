// Argument rules of the host commands: tokens, external links, chart images and file names.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "encoding/base64.h"
#include "main/command_messages.h"
#include "main/command_rules.h"

namespace ombrix {
namespace {

// International domain names are converted only under a UTF-8 character type, as in the host.
const bool kUtf8Ready = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

TEST(TokenLength, AcceptsOneTo16384Bytes) {
  EXPECT_FALSE(tokenLengthValid(""));
  EXPECT_TRUE(tokenLengthValid("a"));
  EXPECT_TRUE(tokenLengthValid(std::string(16384, 'x')));
  EXPECT_FALSE(tokenLengthValid(std::string(16385, 'x')));
  // Bytes, not characters: 5,462 three-byte characters are 16,386 bytes.
  std::string chinese;
  for (int i = 0; i < 5462; ++i) chinese += "登";
  EXPECT_FALSE(tokenLengthValid(chinese));
}

struct UrlCase {
  const char* input;
  const char* canonical;  // nullptr when refused
  const char* refusal;
};

class ExternalUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(ExternalUrl, AcceptsOnlyPlainHttps) {
  ASSERT_TRUE(kUtf8Ready);
  const auto& c = GetParam();
  const auto checked = externalUrl(c.input);
  if (c.canonical != nullptr) {
    ASSERT_TRUE(checked.value.has_value()) << c.input << " refused: " << checked.refusal;
    EXPECT_EQ(*checked.value, c.canonical);
    return;
  }
  EXPECT_FALSE(checked.value.has_value()) << c.input << " accepted as " << checked.value.value_or("");
  EXPECT_EQ(checked.refusal, c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalUrl,
    testing::Values(
        UrlCase{"https://example.com/news?id=1#top", "https://example.com/news?id=1#top", nullptr},
        UrlCase{"HTTPS://Example.COM", "https://example.com/", nullptr},
        UrlCase{"https://例子.测试/路径", "https://xn--fsqu00a.xn--0zwm56d/%E8%B7%AF%E5%BE%84", nullptr},
        UrlCase{"https://example.com:8443/a/../b", "https://example.com:8443/b", nullptr},
        UrlCase{"https://example.com/a%20b?q=%E4%B8%AD&x=1", "https://example.com/a%20b?q=%E4%B8%AD&x=1", nullptr},
        UrlCase{"https://bücher.example/?q=ü", "https://xn--bcher-kva.example/?q=%C3%BC", nullptr},
        UrlCase{"http://example.com/", nullptr, messages::kHttpsOnly},
        UrlCase{"mailto:someone@example.com", nullptr, messages::kHttpsOnly},
        UrlCase{"javascript:alert(1)", nullptr, messages::kHttpsOnly},
        UrlCase{"file:///etc/passwd", nullptr, messages::kHttpsOnly},
        UrlCase{"https://user@example.com/", nullptr, messages::kHttpsOnly},
        UrlCase{"https://user:secret@example.com/", nullptr, messages::kHttpsOnly},
        UrlCase{"https://:secret@example.com/", nullptr, messages::kHttpsOnly},
        UrlCase{"https://a\\@b/", nullptr, messages::kLinkInvalid},
        UrlCase{"not a url", nullptr, messages::kLinkInvalid},
        UrlCase{"", nullptr, messages::kLinkInvalid},
        UrlCase{"//example.com/", nullptr, messages::kLinkInvalid},
        UrlCase{"https://", nullptr, messages::kLinkInvalid},
        UrlCase{"https://exa mple.com/", nullptr, messages::kLinkInvalid}));

struct Base64Case {
  const char* name;
  std::string input;
  bool valid;
  std::string decoded;
};

class StrictBase64 : public testing::TestWithParam<Base64Case> {};

TEST_P(StrictBase64, DecodesOnlyCanonicalPaddedText) {
  const auto& c = GetParam();
  const auto decoded = decodeBase64(c.input);
  ASSERT_EQ(decoded.has_value(), c.valid) << c.name;
  if (c.valid) {
    EXPECT_EQ(*decoded, c.decoded) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrictBase64,
    testing::Values(Base64Case{"empty", "", true, ""}, Base64Case{"two pads", "TQ==", true, "M"},
                    Base64Case{"one pad", "TWE=", true, "Ma"}, Base64Case{"no pad", "TWFu", true, "Man"},
                    Base64Case{"plus and slash", "+/+/", true, "\xfb\xff\xbf"},
                    Base64Case{"missing padding", "TWE", false, ""},
                    Base64Case{"three pads", "T===", false, ""},
                    Base64Case{"pad inside", "TQ==TWFu", false, ""},
                    Base64Case{"line break", "TWFu\nTWFu", false, ""},
                    Base64Case{"space", "TWFu TWFu", false, ""},
                    Base64Case{"trailing newline", "TWFu\n", false, ""},
                    Base64Case{"data url prefix", "data:image/png;base64,iVBORw0KGgo=", false, ""},
                    Base64Case{"url-safe alphabet", "-_-_", false, ""},
                    Base64Case{"non-zero trailing bits", "TR==", false, ""},
                    Base64Case{"non-zero trailing bits, one pad", "TWF=", false, ""}),
    [](const auto& info) {
      std::string name;
      for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  if (bytes.size() - i == 1) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += std::string{kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += std::string{kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

TEST(ChartImage, AcceptsPngBytes) {
  const std::string png = kPngSignature + std::string("\0\0\0\rIHDR", 8);
  const auto image = chartImageBytes(base64(png));
  ASSERT_TRUE(image.value.has_value()) << image.refusal;
  EXPECT_EQ(*image.value, png);
}

TEST(ChartImage, RefusesWithTheSentenceOfTheFirstFailedStep) {
  const std::string jpeg("\xff\xd8\xff\xe0\0\x10JFIF\0", 11);
  const struct {
    std::string data;
    const char* refusal;
  } cases[] = {
      {base64(jpeg), messages::kImageFormatInvalid},
      {base64(kPngSignature.substr(0, 7)), messages::kImageFormatInvalid},
      {"", messages::kImageFormatInvalid},
      {"data:image/png;base64," + base64(kPngSignature), messages::kImageDataInvalid},
      {base64(kPngSignature) + "\n", messages::kImageDataInvalid},
      {std::string(40'000'001, 'A'), messages::kImageTooLarge},
  };
  for (const auto& c : cases) {
    const auto image = chartImageBytes(c.data);
    EXPECT_FALSE(image.value.has_value());
    EXPECT_EQ(image.refusal, c.refusal) << c.data.substr(0, 40);
  }
}

TEST(ChartImage, SizeLimitCountsCharactersNotBytes) {
  // 40,000,000 characters exactly is not "longer than" the limit: it fails later, as bad data.
  EXPECT_EQ(chartImageBytes(std::string(40'000'000, '*')).refusal, messages::kImageDataInvalid);
}

TEST(SuggestedPngName, KeepsSafeCharactersAndRequiresPngExtension) {
  const struct {
    std::string requested;
    std::string suggested;
  } cases[] = {
      {"my chart (1).png", "mychart1.png"},
      {"chart", "Ombrix-View-chart.png"},
      {".png", ".png"},
      {"png", "Ombrix-View-chart.png"},
      {"BTCUSDT_1h-2024.06.01.png", "BTCUSDT_1h-2024.06.01.png"},
      {"chart.PNG", "Ombrix-View-chart.png"},
      {"../../etc/passwd.png", "....etcpasswd.png"},
      {"图表.png", ".png"},
      {"C:\\Users\\x\\a.png", "CUsersxa.png"},
      {std::string(98, 'a') + ".png", "Ombrix-View-chart.png"},  // cut to 100: "...a.p"
      {std::string(96, 'a') + ".png", std::string(96, 'a') + ".png"},
      {"", "Ombrix-View-chart.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(suggestedPngName(c.requested), c.suggested) << c.requested;
  }
}

}  // namespace
}  // namespace ombrix
