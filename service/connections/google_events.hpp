// Google Calendar's event JSON and the service's event rows, both ways.
//
// Google keeps a repeating event as a master (with `recurrence` lines) and
// one item per changed occurrence (`recurringEventId`, `originalStartTime`);
// an occurrence taken out of the series is such an item with status
// "cancelled". The service keeps the same event as one master row plus
// override rows sharing its uid, with removed occurrences as EXDATEs of the
// master: a cancelled item therefore becomes an EXDATE, never a row.
//
// Pure functions over the system's zone data, so every shape of event can be
// tested without a server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/model.hpp"
#include "calendar/zones.hpp"

namespace plumdial::connections::google {

// RFC 3339 as Google writes it: 2026-10-14T09:00:00+02:00, …Z, with or
// without fractions of a second. Nothing for anything else.
std::optional<calendar::Instant> parse_rfc3339(std::string_view text);

// The rows of one event: `master` (a single event or a series) and the items
// of its changed occurrences. Empty when the master itself is cancelled or
// has no readable start.
std::vector<calendar::EventRecord> rows_from_google(const nlohmann::json &master,
                                                    const std::vector<nlohmann::json> &exceptions);

// The JSON body that writes `row` (a master or a single event) with
// events.insert or events.update. Overrides take override_to_google.
nlohmann::json row_to_google(const calendar::EventRecord &row);

// The body for one changed occurrence of `master_id`, whose master row is
// `master`.
nlohmann::json override_to_google(const calendar::EventRecord &row, const calendar::EventRecord &master,
                                  const std::string &master_id);

// The id Google gives the occurrence of `master_id` that starts at the
// override's recurrence id: <id>_<YYYYMMDD> for all-day series,
// <id>_<YYYYMMDDTHHMMSSZ> (UTC) for timed ones. Empty when the recurrence id
// can't be read.
std::string instance_id(const std::string &master_id, const calendar::EventRecord &override_row,
                        const calendar::EventRecord &master);

} // namespace plumdial::connections::google
