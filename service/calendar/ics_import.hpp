// Reads an iCalendar file into event records for the local calendar, and says
// what it left out and why. A file broken in places still gives every event
// that can be read; each one left out gets one line in `skipped`.
//
// Zones: a TZID is taken as an IANA name when it is one, after removing the
// prefixes some programs add ("/mozilla.org/…/Europe/Berlin"), from the
// Windows names Outlook writes, or from the VTIMEZONE's X-LIC-LOCATION. The
// VTIMEZONE's own rules are not used for conversion: system tzdata is
// kept current, while files carry whatever rules their writer knew.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "calendar/model.hpp"

namespace plumdial::calendar {

struct ImportResult {
  // False when nothing in the text is iCalendar (no VCALENDAR at all).
  bool calendar = false;
  std::vector<EventRecord> events;  // masters before their overrides
  std::vector<std::string> skipped; // one sentence each
  std::vector<std::string> notes;   // imported, but with something left out
};

// Events over a bound (see bounds.hpp) are skipped, or come in trimmed with
// a note; no number in the file can overflow on the way.
ImportResult read_ics(std::string_view text);

// The IANA zone a TZID stands for, or empty.
std::string resolve_tzid(std::string_view tzid, std::string_view x_lic_location = {});

} // namespace plumdial::calendar
