/*
 * Checks version ordering through a ladder of ascending versions, and parsing through a list of
 * strings that must be refused.
 */
#include <gtest/gtest.h>

#include "version.hpp"

namespace plumdial::updater {
namespace {

TEST(Version, OrdersAsSemanticVersioningDoes) {
  // Each is lower than the next one.
  const char *ordered[] = {"0.1.9",       "0.1.19",        "0.1.20-alpha",   "0.1.20-alpha.1", "0.1.20-alpha.beta",
                           "0.1.20-beta", "0.1.20-beta.2", "0.1.20-beta.11", "0.1.20-rc.1",    "0.1.20",
                           "0.2.0",       "1.0.0",         "10.0.0"};
  // Only neighbours are compared, so a new entry must go at its exact rank. Testing both
  // directions also catches a pair that wrongly compares as equal.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_version(ordered[i]), b = parse_version(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_TRUE(*a < *b) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_FALSE(*b < *a) << ordered[i + 1] << " < " << ordered[i];
  }
  EXPECT_TRUE(*parse_version("0.1.19+build.7") == *parse_version("0.1.19"));
}

TEST(Version, RefusesWhatIsNotAVersion) {
  // "-1.2.3" fails because the dash at the start leaves nothing before it to split into three
  // numbers.
  for (const char *bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                          "-1.2.3", "1.2.3-ä", "99999999999999999999999.0.0"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

} // namespace
} // namespace plumdial::updater
