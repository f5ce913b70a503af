// Writes one event — a single event, or a series with its overrides, all
// sharing one UID — as the VCALENDAR text of one CalDAV resource. Pure but
// for libical's zone data, which supplies the VTIMEZONE of each zone used.
//
// What the store holds is what is written: wall times in the event's zone
// (or dates, or floating), the rule and its EXDATE/RDATE lists, guests,
// the reminder as a display alarm, visibility and busy/free. An override
// that cancels its occurrence becomes an EXDATE of the master, which every
// server and client reads alike.
#pragma once

#include <string>
#include <vector>

#include "calendar/model.hpp"

namespace plumdial::connections {

std::string write_ics(const std::vector<calendar::EventRecord> &rows);

} // namespace plumdial::connections
