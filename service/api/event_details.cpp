/*
 * Registers a GET route that answers with one calendar event in JSON. The handler narrows step by
 * step: the signed-in caller, the three query ids, the calendar, the target, then the occurrence,
 * and the first step that fails decides the error response. The resolved occurrence goes through
 * the feed's own event builder, and a local helper adds the fields the editor needs beyond that.
 * Nothing is kept between requests.
 */
#include "api/event_details.hpp"

#include "api/bearer.hpp"
#include "api/event_change.hpp"
#include "calendar/feed.hpp"
#include "calendar/recurrence_lines.hpp"
#include "common/log.hpp"

namespace plumdial::api {

namespace {

// Draws on two records: the repeat lines and series id come from the target's record, everything
// else from the record the occurrence resolved to. Guests are copied out of the already built feed
// event, so that must exist first.
nlohmann::json features(const calendar::Target &target, const calendar::ResolvedOccurrence &found,
                        const nlohmann::json &event) {
  const auto &record = *found.record;
  nlohmann::json f = nlohmann::json::object();
  // The repeat lines are the series' own, also when an occurrence is opened:
  // the editor shows them and sends them back with a series or following
  // change.
  f["recurrenceRules"] = calendar::recurrence_lines(target.record);
  if (found.recurring) f["recurringEventId"] = target.record.id;
  f["guestDetails"] = event.contains("guestDetails") ? event["guestDetails"] : nlohmann::json::array();
  // The three guest permissions are optional: an unset one is left out of the JSON, so the client
  // can tell it from an explicit false.
  if (record.guests_can_modify) f["guestsCanModify"] = *record.guests_can_modify;
  if (record.guests_can_invite_others) f["guestsCanInviteOthers"] = *record.guests_can_invite_others;
  if (record.guests_can_see_other_guests) f["guestsCanSeeOtherGuests"] = *record.guests_can_see_other_guests;
  f["visibility"] = record.visibility;
  f["transparency"] = record.transparency;
  auto attachments = nlohmann::json::array();
  for (const auto &a : record.attachments) {
    nlohmann::json item{{"fileUrl", a.file_url}, {"title", a.title}};
    if (!a.mime_type.empty()) item["mimeType"] = a.mime_type;
    attachments.push_back(std::move(item));
  }
  f["attachments"] = std::move(attachments);
  f["allDay"] = record.all_day;
  if (!record.zone.empty()) f["timeZone"] = record.zone;
  // Local calendars have no meeting links: `meetingUrl` and
  // `conferenceStatus` are never set.
  return f;
}

} // namespace

// The handler holds the store by reference and the zone as a bare pointer, so both must outlive
// the router's use of it.
void register_event_details(http::Router &router, storage::CalendarStore &store, const date::time_zone *floating) {
  router.add(http::Method::Get, "/api/google/events/details", [&store, floating](const http::Request &request) {
    if (!request.caller) return http::error_response(401, texts::kSignInNeeded);
    const auto &caller = *request.caller;
    auto account_id = request.query_value("accountId");
    auto calendar_id = request.query_value("calendarId");
    auto event_id = request.query_value("eventId");
    if (!account_id || !calendar_id || !event_id || account_id->empty() || calendar_id->empty() || event_id->empty()) {
      return http::error_response(400, texts::kDetailsQueryInvalid);
    }
    // The result has two layers: a failed read is logged and gives 500, while a successful read
    // that finds nothing gives 404. The target lookup below follows the same pattern.
    auto calendar = find_calendar(store, caller.user_id, *account_id, *calendar_id);
    if (!calendar) {
      log_line("couldn’t read calendars: " + calendar.error().message);
      return http::error_response(500, texts::kDetailsUnavailable);
    }
    if (!*calendar) return http::error_response(404, texts::kCalendarMissing);
    auto target = find_target(store, caller.user_id, *account_id, *calendar_id, std::string(*event_id), floating);
    if (!target) {
      log_line("couldn’t read an event: " + target.error().message);
      return http::error_response(500, texts::kDetailsUnavailable);
    }
    if (!target->target) return http::error_response(404, texts::kEventMissing);
    auto found = calendar::resolve_occurrence(*target->target, floating);
    if (!found) return http::error_response(500, texts::kDetailsUnavailable);
    const auto &record = *found->record;
    // An event without a zone uses the floating one. A named zone whose lookup gives null also
    // ends up there, through the fallback in the call below.
    const date::time_zone *zone = record.zone.empty() ? floating : calendar::find_zone(record.zone);
    auto event = calendar::feed_event(record, found->occurrence, found->provider_id, found->recurring, **calendar,
                                      caller.email, zone ? zone : floating);
    auto body = nlohmann::json{{"features", features(*target->target, *found, event)},
                               {"etag", calendar::etag_text(record.version)}};
    // Moved only now because features() above still reads the event.
    body["event"] = std::move(event);
    auto response = http::json_response(200, body);
    response.headers.set("Cache-Control", "no-store");
    return response;
  });
}

} // namespace plumdial::api
