#include "calendar/zones.hpp"

#include <random>

#include <gtest/gtest.h>

namespace plumdial::calendar {
namespace {

// The hand-written formatters against the date library's own, over a fixed
// seed's worth of instants from before year 0 to after 9999 (where the
// library takes over) and the edges of days and years.
TEST(Zones, DatesAndTimesAreWrittenAsTheDateLibraryWritesThem) {
  std::mt19937_64 random(20261215);
  std::uniform_int_distribution<long long> seconds(-70'000'000'000LL, 320'000'000'000LL);
  std::vector<long long> samples{0,
                                 -1,
                                 86'399,
                                 86'400,
                                 951'782'400 /* 2000-02-29 */,
                                 253'402'300'799 /* 9999-12-31T23:59:59 */,
                                 253'402'300'800,
                                 -62'167'219'200 /* 0000-01-01 */,
                                 -62'167'219'201};
  for (int i = 0; i < 20'000; ++i) samples.push_back(seconds(random));
  for (long long s : samples) {
    SCOPED_TRACE(s);
    const Instant instant{std::chrono::seconds{s}};
    const Wall wall{std::chrono::seconds{s}};
    const Days day = date::floor<date::days>(wall);
    ASSERT_EQ(format_date(day), date::format("%F", day));
    ASSERT_EQ(format_wall(wall), date::format("%FT%T", wall));
    ASSERT_EQ(compact_utc(instant), date::format("%Y%m%dT%H%M%SZ", instant));
  }
}

} // namespace
} // namespace plumdial::calendar
