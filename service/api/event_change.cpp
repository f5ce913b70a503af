#include "api/event_change.hpp"

#include <set>

#include "api/bearer.hpp"
#include "calendar/bounds.hpp"
#include "common/crypto.hpp"
#include "common/log.hpp"
#include "connections/remote_writes.hpp"
#include "connections/texts.hpp"
#include "http/error_texts.hpp"
#include "http/json_route.hpp"
#include "common/text.hpp"
#include "meetings/itip.hpp"
#include "meetings/texts.hpp"

namespace plumdial::api {

namespace texts {
std::string calendar_read_only(const std::string &name) {
  return "You can’t change events in “" + name + "”: you can only read that calendar.";
}
} // namespace texts

Result<std::optional<calendar::CalendarRecord>> find_calendar(storage::CalendarStore &store, std::string_view user_id,
                                                              std::string_view account_id,
                                                              std::string_view calendar_id) {
  // The lookup starts from the user's own calendars, so another user's calendar comes back as an
  // empty optional, just like one that doesn't exist.
  auto calendars = store.calendars(user_id);
  if (!calendars) return calendars.error();
  for (auto &c : *calendars) {
    // Both ids have to match, because a calendar id such as "primary" can occur in more than one
    // account.
    if (c.account_id == account_id && c.id == calendar_id) return std::optional(std::move(c));
  }
  return std::optional<calendar::CalendarRecord>();
}

Result<FoundTarget> find_target(storage::CalendarStore &store, std::string_view user_id, std::string_view account_id,
                                std::string_view calendar_id, const std::string &event_id,
                                const date::time_zone *floating) {
  // Collects the changed occurrences of a series: rows that share the uid and carry a
  // recurrence_id. The series row has an empty one and is left out. It reads target.record.uid, so
  // the record must be set before this is called.
  auto series_rows = [&](calendar::Target &target) -> Result<void> {
    auto rows = store.events_with_uid(user_id, account_id, calendar_id, target.record.uid);
    if (!rows) return rows.error();
    for (auto &row : *rows) {
      if (!row.recurrence_id.empty()) target.overrides.push_back(std::move(row));
    }
    return {};
  };
  auto own = store.event(user_id, account_id, calendar_id, event_id);
  if (!own) return own.error();
  // A row with its own id and no recurrence_id is a single event or a whole series, and the target
  // then has no recurrence_id either. A row that does have one falls through and is looked up
  // through its series.
  if (*own && (*own)->recurrence_id.empty()) {
    calendar::Target target;
    target.record = std::move(**own);
    if (auto read = series_rows(target); !read) return read.error();
    return FoundTarget{std::move(target), false};
  }
  // An occurrence: "<master id>_<original start>".
  auto parts = calendar::split_occurrence_id(event_id);
  if (!parts) return FoundTarget{std::nullopt, true};
  auto master = store.event(user_id, account_id, calendar_id, parts->first);
  if (!master) return master.error();
  if (!*master || !(*master)->recurrence_id.empty()) return FoundTarget{std::nullopt, true};
  calendar::Target target;
  target.record = std::move(**master);
  if (auto read = series_rows(target); !read) return read.error();
  // The series row and its overrides together decide whether the original start in the id is an
  // occurrence, so the overrides have to be loaded first.
  auto found = calendar::find_occurrence(target.record, target.overrides, parts->second, floating);
  using State = calendar::OccurrenceLookup::State;
  // Only the Deleted state sets the flag. A start the series never had gives false, which lets a
  // delete of it end in 404 rather than in success.
  if (found.state != State::Found) return FoundTarget{std::nullopt, found.state == State::Deleted};
  target.recurrence_id = found.recurrence_id;
  // The matching override is copied, not moved, so that target.overrides stays complete: change()
  // later takes the ids of the existing rows from it.
  for (const auto &o : target.overrides) {
    if (o.recurrence_id == found.recurrence_id) target.override_row = o;
  }
  return FoundTarget{std::move(target), false};
}

namespace {

using http::JsonError;
using http::JsonReply;
using http::JsonResult;

// What the calendar logic refused answers with its own status and sentence.
JsonError to_json_error(const calendar::Refusal &refused) { return JsonError{refused.status, refused.message}; }

JsonResult answer(const calendar::PlannedChange &planned) {
  nlohmann::json body = nlohmann::json::object();
  // A plan that names no event answers without eventId and etag, so a client must not count on
  // them in each 200.
  if (!planned.event_id.empty()) {
    body["eventId"] = planned.event_id;
    body["etag"] = calendar::etag_text(planned.version);
  }
  if (!planned.warning.empty()) body["warning"] = planned.warning;
  return JsonReply{200, std::move(body)};
}

JsonResult failed(const std::string &what) {
  log_line("couldn’t change an event: " + what);
  // A remote account that stayed busy past the write's deadline: nothing was
  // written, and saying so tells the user that trying again will help.
  if (what == connections::texts::kAccountBusy) return JsonError{503, std::string(connections::texts::kAccountBusy)};
  // Sent, with no answer by the deadline: the write goes on without the window.
  if (what == connections::texts::kChangeStillSending) {
    return JsonError{503, std::string(connections::texts::kChangeStillSending)};
  }
  return JsonError{500, std::string(http::texts::for_store_failure(what, texts::kChangeFailed))};
}

// The bounds a planned write must keep that the request alone can't show:
// a deleted occurrence adds an excluded date to its series, and new rows
// (an event, a changed occurrence, a split series) count against the user's
// events. `existing` holds the ids of the rows the change started from.
std::optional<JsonResult> over_bounds(storage::CalendarStore &store, const http::Caller &caller,
                                      const storage::EventWrite &write, const std::set<std::string> &existing) {
  namespace bounds = calendar::bounds;
  std::size_t added = 0;
  for (const auto &row : write.put) {
    // This applies to rows that already exist as well: a series at the limit can't take one more
    // excluded date, though no event is added.
    if (row.exdates.size() + row.rdates.size() > bounds::kMaxDatesPerSeries) {
      return JsonError{422, std::string(bounds::texts::kTooManyDates)};
    }
    if (!existing.contains(row.id)) ++added;
  }
  // Rows that are removed make room for new ones: two added and one removed count as one more
  // event. Returning here also keeps the unsigned subtraction below from wrapping when more rows
  // go than come.
  if (added <= write.remove.size()) return std::nullopt;
  auto held = store.event_count(caller.user_id);
  if (!held) return failed(held.error().message);
  if (*held + (added - write.remove.size()) > bounds::kMaxEventsPerUser) {
    return JsonError{422, std::string(bounds::texts::kCalendarFull)};
  }
  return std::nullopt;
}

// Invitations follow only events on the user's local calendar: a remote
// provider's own rows reach their guests through that provider.
meetings::Invitations *for_local(meetings::Invitations *invitations, const http::Caller &caller,
                                 const calendar::ChangeRequest &request) {
  return request.account_id == "local:" + caller.user_id ? invitations : nullptr;
}

// The rows a change writes get their organiser and SEQUENCE on every calendar
// written as iCalendar (local and CalDAV); Google keeps both itself.
bool keeps_own_sequence(const calendar::ChangeRequest &request) { return request.account_id.starts_with("google:"); }

meetings::Owner owner_of(const http::Caller &caller, const calendar::ChangeRequest &request) {
  return {caller.user_id, caller.email, request.account_id, request.calendar_id};
}

// A guest's copy of someone else's event: unless the organiser lets guests
// edit, the guest changes only their own reminder and colour (and answers
// with `respond`); deleting the copy is theirs to do.
std::optional<JsonResult> guest_overreach(meetings::Invitations *invitations, const http::Caller &caller,
                                          const calendar::ChangeRequest &request,
                                          const std::vector<calendar::EventRecord> &before,
                                          const storage::EventWrite &write) {
  if (!invitations || request.action != "update" || before.empty()) return std::nullopt;
  const auto organizer = meetings::organizer_of(before.front());
  if (organizer.empty() || organizer == text::lower(caller.email)) return std::nullopt;
  if (before.front().guests_can_modify.value_or(false)) return std::nullopt;
  const JsonResult refused = JsonError{403, std::string(meetings::texts::kOnlyOrganizerChanges)};
  for (const auto &row : write.put) {
    auto old = std::ranges::find_if(before, [&](const calendar::EventRecord &b) { return b.id == row.id; });
    if (old == before.end() || meetings::changes_organizers_part(*old, row)) return refused;
  }
  if (!write.remove.empty()) return refused;
  return std::nullopt;
}

// Tells the guests about rows just written; a delivery that failed leaves
// the change in place and says so.
void tell_guests(meetings::Invitations &invitations, const meetings::Owner &owner, const std::string &action,
                 const std::vector<calendar::EventRecord> &before, const storage::EventWrite &write,
                 JsonResult &result) {
  bool failed = false;
  auto note = [&](const auto &done) {
    if (!done) {
      log_line("couldn’t deliver an invitation: " + done.error().message);
      failed = true;
    }
  };
  auto earlier = [&](const std::string &id) -> std::optional<calendar::EventRecord> {
    for (const auto &b : before) {
      if (b.id == id) return b;
    }
    return std::nullopt;
  };
  for (const auto &row : write.put) {
    if (action == "respond") {
      note(invitations.send_answer(owner, row));
    } else {
      note(invitations.send_invitations(owner, earlier(row.id), row));
    }
  }
  for (const auto &id : write.remove) {
    if (auto old = earlier(id)) note(invitations.send_invitations(owner, old, std::nullopt));
  }
  if (failed) {
    if (auto *reply = std::get_if<JsonReply>(&result); reply && !reply->body.contains("warning")) {
      reply->body["warning"] = std::string(meetings::texts::kGuestsNotTold);
    }
  }
}

JsonResult create(storage::CalendarStore &store, const http::Caller &caller, const calendar::ChangeRequest &request,
                  const calendar::ChangeContext &context, meetings::Invitations *invitations) {
  // A retried create (same requestId) answers the event the first one made.
  auto made_before = [&]() -> std::optional<JsonResult> {
    if (request.request_id.empty()) return std::nullopt;
    auto found = store.event_by_request(caller.user_id, request.account_id, request.calendar_id, request.request_id);
    if (!found) return failed(found.error().message);
    if (!*found) return std::nullopt;
    auto reply = answer({.write = {}, .event_id = (*found)->id, .version = (*found)->version, .warning = {}});
    // The first attempt may have ended before its guests were told; each
    // message is sent once, so telling them again only finishes that.
    if (invitations) tell_guests(*invitations, owner_of(caller, request), "create", {}, {{}, {**found}, {}}, reply);
    return reply;
  };
  if (auto earlier = made_before()) return *earlier;
  auto planned = calendar::plan_create(request, context);
  if (!planned) return to_json_error(planned.error());
  auto &change = std::get<calendar::PlannedChange>(planned);
  if (!keeps_own_sequence(request)) meetings::prepare_rows(change.write.put, {}, caller.email);
  if (auto refused = over_bounds(store, caller, change.write, {})) return *refused;
  auto written = store.write_events(caller.user_id, request.account_id, request.calendar_id, change.write);
  if (!written) {
    // Two creates with one requestId at once: the unique index lets one in.
    if (auto earlier = made_before()) return *earlier;
    return failed(written.error().message);
  }
  if (*written == storage::WriteOutcome::NoCalendar) return JsonError{404, std::string(texts::kCalendarMissing)};
  auto reply = answer(change);
  if (invitations) tell_guests(*invitations, owner_of(caller, request), "create", {}, change.write, reply);
  return reply;
}

JsonResult change(storage::CalendarStore &store, const http::Caller &caller, const calendar::ChangeRequest &request,
                  const calendar::ChangeContext &context, const date::time_zone *floating,
                  meetings::Invitations *invitations) {
  // Without an etag the last write wins: a write that lost a race with
  // another is planned again from the rows as they now are.
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto target =
        find_target(store, caller.user_id, request.account_id, request.calendar_id, request.event_id, floating);
    if (!target) return failed(target.error().message);
    if (!target->target) {
      // Only an event that really is gone counts as deleted; an id that never
      // named one must not be answered with success.
      if (target->deleted && request.action == "delete" && !request.etag) {
        return JsonReply{200, {{"warning", calendar::texts::kAlreadyDeleted}}};
      }
      return JsonError{404, std::string(calendar::texts::kDeletedElsewhere)};
    }
    auto planned = calendar::plan_change(request, *target->target, context);
    if (!planned) return to_json_error(planned.error());
    auto &change = std::get<calendar::PlannedChange>(planned);
    std::set<std::string> existing{target->target->record.id};
    for (const auto &row : target->target->overrides) existing.insert(row.id);
    std::vector<calendar::EventRecord> before{target->target->record};
    before.insert(before.end(), target->target->overrides.begin(), target->target->overrides.end());
    if (auto refused = guest_overreach(invitations, caller, request, before, change.write)) return *refused;
    if (!keeps_own_sequence(request) && request.action != "respond") {
      meetings::prepare_rows(change.write.put, before, caller.email);
    }
    if (auto refused = over_bounds(store, caller, change.write, existing)) return *refused;
    auto written = store.write_events(caller.user_id, request.account_id, request.calendar_id, change.write);
    if (!written) return failed(written.error().message);
    switch (*written) {
    case storage::WriteOutcome::Written: {
      auto reply = answer(change);
      if (invitations)
        tell_guests(*invitations, owner_of(caller, request), request.action, before, change.write, reply);
      return reply;
    }
    case storage::WriteOutcome::NoCalendar: return JsonError{404, std::string(texts::kCalendarMissing)};
    case storage::WriteOutcome::Conflict:
      if (request.etag) return JsonError{409, std::string(calendar::texts::kChangedElsewhere)};
      break;
    }
  }
  return JsonError{409, std::string(calendar::texts::kChangedElsewhere)};
}

} // namespace

void register_event_change(http::Router &router, storage::CalendarStore &store, const date::time_zone *floating,
                           meetings::Invitations *invitations) {
  http::route_json(
      router, http::Method::Post, "/api/google/events/change",
      [&store, floating, invitations](const http::Request &request, const nlohmann::json &body) -> JsonResult {
        if (!request.caller) return JsonError{401, std::string(texts::kSignInNeeded)};
        const auto &caller = *request.caller;
        auto read = calendar::read_change_request(body);
        if (!read) return to_json_error(read.error());
        const auto &change_request = std::get<calendar::ChangeRequest>(read);

        if (change_request.account_id == "local:" + caller.user_id) {
          if (auto local = store.ensure_local_account(caller.user_id, caller.email); !local) {
            return failed(local.error().message);
          }
        }
        auto found = find_calendar(store, caller.user_id, change_request.account_id, change_request.calendar_id);
        if (!found) return failed(found.error().message);
        if (!*found) return JsonError{404, std::string(texts::kCalendarMissing)};
        const auto &role = (*found)->access_role;
        if (role != "owner" && role != "writer") {
          return JsonError{403, texts::calendar_read_only((*found)->name)};
        }

        const calendar::ChangeContext context{
            .user_email = caller.email, .floating = floating, .new_id = [] { return crypto::random_uuid(); }};
        if (change_request.action == "create") {
          // The id a retry of this create gives too: a server that stored the first
          // attempt (its answer lost) holds it under that UID and name.
          auto create_context = context;
          if (!change_request.request_id.empty()) {
            create_context.new_id = [&caller, &change_request] {
              return connections::id_for_request(caller.user_id, change_request.account_id, change_request.calendar_id,
                                                 change_request.request_id);
            };
          }
          return create(store, caller, change_request, create_context, for_local(invitations, caller, change_request));
        }
        return change(store, caller, change_request, context, floating, for_local(invitations, caller, change_request));
      });
}

} // namespace plumdial::api
