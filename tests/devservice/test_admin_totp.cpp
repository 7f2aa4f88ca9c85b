// One-time codes against the published HOTP (RFC 4226) and TOTP (RFC 6238, SHA-1) test vectors.
#include <gtest/gtest.h>

#include "admin/totp.h"

namespace devservice::totp {
namespace {

// Twenty ASCII bytes used as the HMAC key by every test below, including the base32 check.
const std::string kKey = "12345678901234567890";

TEST(Totp, MatchesTheHotpVectors) {
  const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                            "254676", "287922", "162583", "399871", "520489"};
  // The counter indexes expected directly, so codes for counters 0 through 9 are compared in order
  // and a failure prints the counter.
  for (uint64_t counter = 0; counter < 10; ++counter) EXPECT_EQ(hotp(kKey, counter), expected[counter]) << counter;
}

TEST(Totp, MatchesTheTotpVectors) {
  const std::pair<int64_t, const char*> vectors[] = {{59, "94287082"},         {1111111109, "07081804"},
                                                     {1111111111, "14050471"}, {1234567890, "89005924"},
                                                     {2000000000, "69279037"}, {20000000000, "65353130"}};
  // The time is Unix seconds and the last argument asks for 8 digits; the calls further down leave
  // the digit count at its default.
  for (const auto& [time, code] : vectors) EXPECT_EQ(at(kKey, time, 8), code) << time;
}

TEST(Totp, AcceptsOneStepOfClockDriftAndNoMore) {
  const int64_t now = 1234567890;
  // matchingStep returns the matched 30-second step number: 1234567890 / 30 = 41152263, so the
  // code for now matches step 41152263 and the codes for the steps on either side match 41152262
  // and 41152264.
  EXPECT_EQ(matchingStep(kKey, at(kKey, now), now), now / 30);
  EXPECT_EQ(matchingStep(kKey, at(kKey, now - 30), now), now / 30 - 1);
  EXPECT_EQ(matchingStep(kKey, at(kKey, now + 30), now), now / 30 + 1);
  // A code from three steps back is rejected, as are a code of the wrong length and an empty code.
  EXPECT_FALSE(matchingStep(kKey, at(kKey, now - 90), now));
  EXPECT_FALSE(matchingStep(kKey, "12345", now));
  EXPECT_FALSE(matchingStep(kKey, "", now));
}

TEST(Totp, EncodesKeysInBase32) {
  EXPECT_EQ(base32Encode(kKey), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  EXPECT_EQ(base32Encode("f"), "MY");
  EXPECT_EQ(base32Encode("foobar"), "MZXW6YTBOI");
  // randomKey yields 20 raw bytes, the same length as kKey.
  EXPECT_EQ(randomKey().size(), 20u);
}

}  // namespace
}  // namespace devservice::totp
