/*
 * Checks the base64 pair from encoding/base64.h: exact round trips for every length from 0 to 299,
 * the standard alphabet with '=' padding, and refusal of missing or misplaced padding, foreign
 * characters, concatenated blocks and prefixes.
 */
#include <gtest/gtest.h>

#include "encoding/base64.h"

namespace ombrix::egress {
namespace {

TEST(Base64Test, RoundTripsEveryLengthAndByte) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes) << "length " << bytes.size();
    // Because 37 is odd, i * 37 modulo 256 runs through every byte value.
    bytes.push_back(static_cast<char>(i * 37));
  }
}

TEST(Base64Test, MatchesTheStandardAlphabet) {
  EXPECT_EQ(encodeBase64("\xfb\xff\xbf"), "+/+/");
  EXPECT_EQ(encodeBase64("ab"), "YWI=");
  EXPECT_EQ(encodeBase64("a"), "YQ==");
}

TEST(Base64Test, RefusesWhatIsNotPaddedBase64) {
  for (const char* bad : {"YWI", "YW=I", "Y===", "YWI*", "YWI=YWI=", "data:YWI=", " YWI="}) {
    EXPECT_FALSE(decodeBase64(bad)) << bad;
  }
}

}  // namespace
}  // namespace ombrix::egress
