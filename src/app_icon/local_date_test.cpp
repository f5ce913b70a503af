/*
 * Checks the date functions at fixed instants while switching the process's time zone. The fixture
 * saves TZ before each test and puts it back afterwards, because the environment is shared by the
 * whole process. Expected values depend on the system's zone data for the named zones.
 */
#include "local_date.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace plumdial::app_icon {
namespace {

// Sets TZ for one test and restores the process's zone afterwards.
class AppIconLocalDate : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char *tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    // Brings the C library's zone state back in line with the restored variable.
    tzset();
  }
  // Changes only the environment and does not call tzset, so the tests pass only if the date
  // functions look the zone up themselves.
  static void use_zone(const char *zone) { setenv("TZ", zone, 1); }

private:
  // Empty means TZ was unset, which TearDown restores by unsetting it instead of assigning a
  // value.
  std::optional<std::string> saved_;
};

TEST_F(AppIconLocalDate, DateFollowsTheZoneAtTheTimeOfTheCall) {
  // In Berlin (+01:00) this is 01:00 on 1 January; in New York (-05:00) it is 19:00 on 31
  // December.
  const std::time_t instant = 1767225600; // 2026-01-01T00:00:00Z
  use_zone("Europe/Berlin");
  EXPECT_EQ(iso_date(local_date_at(instant)), "2026-01-01");
  use_zone("America/New_York"); // no restart: the zone is looked up again
  EXPECT_EQ(iso_date(local_date_at(instant)), "2025-12-31");
  EXPECT_EQ(local_date_at(instant), (LocalDate{2025, 12, 31}));
}

TEST_F(AppIconLocalDate, NextMidnightIsTheStartOfTheNextLocalDay) {
  struct Case {
    const char *zone;
    std::time_t now;
    std::time_t midnight;
  };
  // The gaps show why adding 24 hours would not do: the Berlin DST row spans 82800 seconds, or 23
  // hours, and the São Paulo row 43200 seconds from noon to 01:00.
  const Case cases[] = {
      {"Europe/Berlin", 1767268800, 1767308400},     // 2026-01-01 13:00 → 2026-01-02 00:00 +01:00
      {"Europe/Berlin", 1774738800, 1774821600},     // 2026-03-29 00:00 +01:00, the DST day → 03-30 00:00 +02:00
      {"UTC", 1767225599, 1767225600},               // one second before the new year
      {"UTC", 1767225600, 1767312000},               // exactly midnight: the next one
      {"America/Sao_Paulo", 1541257200, 1541300400}, // 2018-11-03 12:00 -03; 11-04 00:00 did not exist → 01:00 -02
  };
  for (const auto &c : cases) {
    use_zone(c.zone);
    EXPECT_EQ(next_local_midnight(c.now), c.midnight) << c.zone << " " << c.now;
  }
}

TEST_F(AppIconLocalDate, MonthAbbreviationsAreEnglishCapitals) {
  const char *expected[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (int month = 1; month <= 12; ++month) EXPECT_EQ(month_abbreviation(month), expected[month - 1]);
  EXPECT_EQ(month_abbreviation(0), "");
  EXPECT_EQ(month_abbreviation(13), "");
  EXPECT_EQ(iso_date({987, 3, 4}), "0987-03-04");
}

} // namespace
} // namespace plumdial::app_icon
