/*
 * Turns a change request and the rows it concerns into a PlannedChange: rows to put, ids to
 * remove, and the id and version pairs the plan was built on. plan_change checks the version first
 * and then branches on the action. Updates go through plan_update, which picks a single event, one
 * occurrence, a split or the whole series; the last two are handed to rewrite_following and
 * rewrite_series. No state is kept between calls, and a failure comes back as a Refusal inside
 * Checked. Version pairs come from the rows as read, not from their bumped copies.
 */
#include "calendar/change_plan.hpp"

#include <algorithm>
#include <set>

#include "calendar/event_rows.hpp"
#include "calendar/recurrence_lines.hpp"
#include "calendar/series_rewrite.hpp"
#include "common/text.hpp"

namespace plumdial::calendar {

namespace {

EventWrite expect(std::initializer_list<const EventRecord *> rows) {
  EventWrite write;
  for (const auto *row : rows) {
    // A null pointer is skipped, so callers can pass an override that may not exist.
    if (row) write.expect.emplace_back(row->id, row->version);
  }
  return write;
}

// A client describes an all-day event as one day; an event that spans more
// days keeps its length when the request moves or edits it.
RequestTimes keep_all_day_length(RequestTimes times, const Occurrence &shown) {
  // end_day is exclusive. For an event shown from 4 to 7 May, a request for 10 to 11 May becomes
  // 10 to 13 May.
  const bool one_day = times.all_day && times.end_day - times.first_day == date::days{1};
  if (one_day && shown.all_day && shown.end_day - shown.start_day > date::days{1}) {
    times.end_day = times.first_day + (shown.end_day - shown.start_day);
  }
  return times;
}

// The request's times, or the occurrence's own when it carries none.
Occurrence wanted_times(const ChangeRequest &request, const Occurrence &shown) {
  if (!request.times) return shown;
  return requested_occurrence(keep_all_day_length(*request.times, shown));
}

// Replaces rule, exclusions and extra dates together, so a date missing from the lines is dropped.
// A refusal leaves the event untouched. The lines are read against event.all_day as it stands, and
// both callers call this after place_exactly.
std::optional<Refusal> apply_recurrence(EventRecord &event, const std::vector<std::string> &lines,
                                        const date::time_zone *zone) {
  auto read = read_recurrence_lines(lines, event.all_day, zone);
  if (auto *refused = std::get_if<Refusal>(&read)) return *refused;
  auto &recurrence = std::get<Recurrence>(read);
  event.rrule = std::move(recurrence.rrule);
  event.exdates = std::move(recurrence.exdates);
  event.rdates = std::move(recurrence.rdates);
  return std::nullopt;
}

Checked<PlannedChange> plan_single_update(const ChangeRequest &request, const EventRecord &record,
                                          const ChangeContext &context) {
  // zone_given has to be tested: without a timeZone member the request still carries UTC, which
  // would otherwise replace the event's own zone.
  const auto *zone = request.zone_given ? request.zone : zone_of(record, context.floating);
  auto shown = resolve_occurrence(Target{.record = record, .recurrence_id = {}, .override_row = {}, .overrides = {}},
                                  context.floating);
  // Status 500, not 400: the stored row is at fault here, not the request.
  if (!shown) return refusal(500, texts::kStoredUnreadable);
  EventRecord changed = bumped(record);
  apply_details(changed, request);
  place_exactly(changed, wanted_times(request, shown->occurrence), zone);
  // Lines equal to the stored ones are not read again, so a client that merely echoes them leaves
  // the stored recurrence as it is.
  if (request.recurrence_rules && *request.recurrence_rules != recurrence_lines(record)) {
    if (auto refused = apply_recurrence(changed, *request.recurrence_rules, zone)) return *refused;
  }
  PlannedChange planned;
  planned.write = expect({&record});
  // Id and version are copied before the row is moved into the plan.
  planned.event_id = changed.id;
  planned.version = changed.version;
  planned.write.put.push_back(std::move(changed));
  return planned;
}

// Writes a single override row and leaves the master unwritten. The caller must have set
// target.recurrence_id, which is dereferenced unchecked.
Checked<PlannedChange> plan_instance_update(const ChangeRequest &request, const Target &target,
                                            const ResolvedOccurrence &shown, const ChangeContext &context) {
  const auto &master = target.record;
  const auto &at = *target.recurrence_id;
  EventRecord row =
      target.override_row ? *target.override_row : override_for(master, at, context.new_id(), context.floating);
  const auto *zone = request.zone_given ? request.zone : zone_of(row, context.floating);
  apply_details(row, request);
  place_exactly(row, wanted_times(request, shown.occurrence), zone);
  row = bumped(std::move(row));
  PlannedChange planned;
  // The master is expected although it isn't written, so a series changed in the meantime stops
  // the plan. A newly made override has no stored version to expect.
  planned.write = expect({&master, target.override_row ? &*target.override_row : nullptr});
  // The id is built from the occurrence's original slot, not its new time: moved from 09:00 to
  // 14:00, it keeps the id it had.
  planned.event_id = occurrence_feed_id(master, at, context.floating);
  planned.version = row.version;
  planned.write.put.push_back(std::move(row));
  return planned;
}

Checked<PlannedChange> delete_rows(const Target &target) {
  PlannedChange planned;
  planned.write = expect({&target.record});
  planned.write.remove.push_back(target.record.id);
  // Overrides are rows of their own, so each must be named for removal along with the master.
  for (const auto &o : target.overrides) {
    planned.write.expect.emplace_back(o.id, o.version);
    planned.write.remove.push_back(o.id);
  }
  return planned;
}

Checked<PlannedChange> plan_delete(const ChangeRequest &request, const Target &target, const ChangeContext &context) {
  // Without a recurrence id there is no occurrence to single out, so the whole event goes whatever
  // the scope says.
  if (!target.recurrence_id || request.scope == "series") return delete_rows(target);
  const auto &master = target.record;
  const auto &at = *target.recurrence_id;
  PlannedChange planned;
  planned.write = expect({&master, target.override_row ? &*target.override_row : nullptr});
  if (request.scope == "following") {
    // Ending the series before its first occurrence would leave it with none, so all its rows are
    // removed instead.
    if (starts_series(master, at)) return delete_rows(target);
    auto ended = end_before(master, at, context.floating);
    if (!ended) return refusal(500, texts::kStoredUnreadable);
    for (const auto &o : target.overrides) {
      // Compared by original slot: when cutting at 19 October, an override for the 12th stays even
      // if it was moved to the 22nd.
      if (!before(o.recurrence_id, at, master.all_day)) {
        planned.write.expect.emplace_back(o.id, o.version);
        planned.write.remove.push_back(o.id);
      }
    }
    planned.write.put.push_back(std::move(*ended));
    return planned;
  }
  EventRecord changed = bumped(master);
  // The exclusion is what hides the slot, since the rule still produces it. Sorting comes first
  // because std::unique drops only neighbouring duplicates.
  changed.exdates.push_back(at);
  std::ranges::sort(changed.exdates);
  changed.exdates.erase(std::unique(changed.exdates.begin(), changed.exdates.end()), changed.exdates.end());
  if (target.override_row) planned.write.remove.push_back(target.override_row->id);
  planned.write.put.push_back(std::move(changed));
  return planned;
}

// A reply to one occurrence is stored in that occurrence's override, made here if needed; without
// a recurrence id it goes into the event's own row.
Checked<PlannedChange> plan_respond(const ChangeRequest &request, const Target &target, const ChangeContext &context) {
  EventRecord row = target.recurrence_id
                        ? (target.override_row
                               ? *target.override_row
                               : override_for(target.record, *target.recurrence_id, context.new_id(), context.floating))
                        : target.record;
  auto self = std::ranges::find_if(row.attendees, [&](const Attendee &a) {
    // An empty user address matches nobody, so it can't pick a guest whose address is empty too.
    return !context.user_email.empty() && text::lower(a.email) == text::lower(context.user_email);
  });
  if (self == row.attendees.end() || self->organizer) return refusal(400, texts::kNotAGuest);
  // self points into row.attendees, so it must be used before row is moved below.
  self->response_status = request.response_status;
  PlannedChange planned;
  planned.write = expect({&target.record, target.override_row ? &*target.override_row : nullptr});
  row = bumped(std::move(row));
  planned.event_id =
      target.recurrence_id ? occurrence_feed_id(target.record, *target.recurrence_id, context.floating) : row.id;
  planned.version = row.version;
  planned.write.put.push_back(std::move(row));
  return planned;
}

Checked<PlannedChange> plan_update(const ChangeRequest &request, const Target &target, const ChangeContext &context) {
  const auto &master = target.record;
  if (!is_series(master)) return plan_single_update(request, master, context);
  // The series named by its own id: a change from its first occurrence.
  Target opened = target;
  if (!opened.recurrence_id) {
    opened.recurrence_id = master.start;
    for (const auto &o : target.overrides) {
      if (o.recurrence_id == master.start) opened.override_row = o;
    }
  }
  auto shown = resolve_occurrence(opened, context.floating);
  if (!shown) return refusal(500, texts::kStoredUnreadable);
  // Tests target, not opened: a series named by its own id has no recurrence id there. As the
  // scope defaults to "instance", testing opened would change just the first occurrence.
  if (target.recurrence_id && request.scope == "instance") {
    return plan_instance_update(request, opened, *shown, context);
  }
  SeriesEdit edit{.request = request,
                  .wanted = wanted_times(request, shown->occurrence),
                  .shown = *shown,
                  .at = *opened.recurrence_id};
  // "following" from the first occurrence covers the whole series, so it falls through to
  // rewrite_series rather than splitting off an empty earlier part.
  if (target.recurrence_id && request.scope == "following" && !starts_series(master, edit.at)) {
    return rewrite_following(edit, opened, context);
  }
  return rewrite_series(edit, opened, context);
}

} // namespace

// Nothing is put in write.expect, because no stored row is read.
Checked<PlannedChange> plan_create(const ChangeRequest &request, const ChangeContext &context) {
  EventRecord event;
  event.id = context.new_id();
  event.uid = event.id;
  event.request_id = request.request_id;
  event.version = 1;
  apply_details(event, request);
  if (request.times) place_exactly(event, requested_occurrence(*request.times), request.zone);
  if (request.recurrence_rules) {
    if (auto refused = apply_recurrence(event, *request.recurrence_rules, request.zone)) return *refused;
  }
  PlannedChange planned;
  // A new series is named by its own id, which stands for the whole series.
  planned.event_id = event.id;
  planned.version = event.version;
  if (request.meet == "create") planned.warning = texts::kNoMeetingLinks;
  planned.write.put.push_back(std::move(event));
  return planned;
}

Checked<PlannedChange> plan_change(const ChangeRequest &request, const Target &target, const ChangeContext &context) {
  // The etag is compared with the row that holds the occurrence: with an override at version 3 and
  // a master at version 7, it must be 3. A request without an etag skips the check.
  const auto &read_from = target.override_row ? *target.override_row : target.record;
  if (request.etag && *request.etag != read_from.version) return refusal(409, texts::kChangedElsewhere);
  if (request.action == "delete") return plan_delete(request, target, context);
  if (request.action == "respond") return plan_respond(request, target, context);
  if (request.action != "update") return refusal(400, texts::kChangeUnreadable);
  auto planned = plan_update(request, target, context);
  if (auto *done = std::get_if<PlannedChange>(&planned); done && request.meet == "create") {
    done->warning = texts::kNoMeetingLinks;
  }
  return planned;
}

} // namespace plumdial::calendar
