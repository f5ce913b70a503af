// A guest's wish in everyday words ("tomorrow afternoon", "next friday at
// 3pm") read as a range of days and a range of start minutes, and the slots
// that fit it. Every word must be understood: a wish with anything left over
// is rejected rather than half read, so "I'd like to meet tomorrow" doesn't
// quietly drop "to".
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "booking/slots.hpp"
#include "calendar/zones.hpp"

namespace plumdial::booking {

struct DayRequest {
  bool understood = false;
  std::optional<calendar::Days> day; // the wish named exactly one day
  std::vector<Range> slots;          // the slots that fit it
};

DayRequest parse_day_request(std::string_view wish, const std::vector<Range> &slots, const date::time_zone *zone,
                             calendar::Instant now);

} // namespace plumdial::booking
