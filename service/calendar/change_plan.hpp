// Planning an event change: from a checked request and the rows it names to
// the rows to write. Pure: the endpoint reads the rows, hands them in, and
// writes the plan in one transaction that re-checks every version read here.
//
// What each scope means for an occurrence of a series, as the user expects it:
// - instance: that occurrence alone takes the request's values;
// - series: the fields the user changed (the request against what the
//   occurrence showed) apply to every occurrence, except where an occurrence
//   holds its own value for that field from an earlier change of its own; a
//   time change moves the series' rhythm by the same wall-clock step, not the
//   occurrences that were moved on their own;
// - following: the series is split at the occurrence; the earlier part keeps
//   everything, the later part is a new series with the same occurrences
//   (COUNT re-based, deleted ones still deleted) to which the change applies
//   as for `series`; its own exceptions are reset, as the editor says.
// The opened occurrence always ends with exactly the request's values. A
// series keeps its zone unless the request names another one for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "calendar/change_request.hpp"
#include "calendar/event_write.hpp"
#include "calendar/occurrence_ids.hpp"

namespace plumdial::calendar {

struct ChangeContext {
  std::string user_email;          // to find the user's own guest entry
  const date::time_zone *floating; // reads floating times
  std::function<std::string()> new_id;
};

struct PlannedChange {
  EventWrite write;
  // The feed id and version the changed occurrence has afterwards, so the
  // client's next change to it needs no reload; empty for a delete.
  std::string event_id;
  std::int64_t version = 0;
  std::string warning;
};

Checked<PlannedChange> plan_create(const ChangeRequest &request, const ChangeContext &context);
Checked<PlannedChange> plan_change(const ChangeRequest &request, const Target &target, const ChangeContext &context);

} // namespace plumdial::calendar
