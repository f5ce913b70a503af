#include "api/calendar_import.hpp"

#include <set>

#include "api/bearer.hpp"
#include "calendar/bounds.hpp"
#include "common/text.hpp"
#include "calendar/ics_import.hpp"
#include "common/log.hpp"
#include "http/error_texts.hpp"

namespace plumdial::api {

namespace {

namespace bounds = calendar::bounds;

std::string event_name(const calendar::EventRecord &e) {
  std::string name = e.title.empty() ? "an event without a title" : "“" + e.title + "”";
  if (!e.recurrence_id.empty()) name += " (" + e.recurrence_id + ")";
  return name;
}

// A broken or huge file can give a sentence per event; the report keeps the
// first ones and counts the rest in a last line.
void cap(std::vector<std::string> &lines, std::string_view more) {
  if (lines.size() <= bounds::kMaxReportLines) return;
  const auto rest = lines.size() - (bounds::kMaxReportLines - 1);
  lines.resize(bounds::kMaxReportLines - 1);
  lines.push_back("And " + plumdial::text::grouped(rest) + " more " + std::string(more));
}

} // namespace

std::optional<ImportSlots::Held> ImportSlots::take() {
  if (taken_.fetch_add(1) >= limit_) {
    taken_.fetch_sub(1);
    return std::nullopt;
  }
  return Held(*this);
}

ImportSlots &shared_import_slots() {
  static ImportSlots slots(bounds::kMaxImportsAtOnce);
  return slots;
}

Result<ImportReport> import_calendar(storage::CalendarStore &store, std::string_view user_id, std::string_view email,
                                     std::string_view text, std::string_view file_name) {
  ImportReport report;
  auto read = calendar::read_ics(text);
  report.calendar = read.calendar;
  report.skipped = std::move(read.skipped);
  report.notes = std::move(read.notes);
  if (!read.calendar) return report;
  if (read.events.empty() && report.skipped.empty()) {
    report.skipped.push_back(file_name.empty() ? "The file holds no events."
                                               : "“" + std::string(file_name) + "” holds no events.");
    return report;
  }

  auto account = store.ensure_local_account(user_id, email);
  if (!account) return account.error();
  auto held = store.event_count(user_id);
  if (!held) return held.error();
  // Two imports at once may both see room for the same last rows and pass
  // the bound by the smaller one's size; the bound is about keeping feeds
  // fast, which that doesn't change.
  std::size_t room = *held < bounds::kMaxEventsPerUser ? bounds::kMaxEventsPerUser - *held : 0;
  const std::string full = "your calendar already holds the most events it can (" +
                           plumdial::text::grouped(bounds::kMaxEventsPerUser) + "). Delete some events to import more.";
  // Admitted events are kept in place, at the front of the list: a second
  // list of a large file's events would double what the import holds.
  std::vector<calendar::EventRecord> &admitted = read.events;
  std::size_t kept = 0;
  std::set<std::string> admitted_series;
  for (auto &e : read.events) {
    // Masters come before their overrides: an override whose series didn't
    // fit stays out with it rather than stand alone.
    const bool override_row = !e.recurrence_id.empty();
    if (room == 0 || (override_row && !admitted_series.contains(e.uid))) {
      report.skipped.push_back("Skipped " + event_name(e) + ": " + full);
      continue;
    }
    --room;
    if (!override_row && !e.uid.empty()) admitted_series.insert(e.uid);
    if (&admitted[kept] != &e) admitted[kept] = std::move(e);
    ++kept;
  }
  admitted.resize(kept);
  if (!admitted.empty()) {
    auto added = store.add_events(user_id, account->id, storage::kLocalCalendarId, admitted);
    if (!added) return added.error();
    for (std::size_t i = 0; i < added->size(); ++i) {
      if (!(*added)[i].empty()) {
        ++report.imported;
        continue;
      }
      report.skipped.push_back("Skipped " + event_name(admitted[i]) + ": it is already in the calendar.");
    }
  }
  cap(report.skipped, "events were skipped.");
  cap(report.notes, "events were imported with something left out.");
  return report;
}

void register_calendar_import(http::Router &router, storage::CalendarStore &store, ImportSlots &slots) {
  router.add(http::Method::Post, kCalendarImportPath, [&store, &slots](const http::Request &request) {
    if (!request.caller) return http::error_response(401, texts::kSignInNeeded);
    // The server holds bodies to this path to kMaxImportBytes already; a
    // multipart upload has no calendar text in `body` and reads as not one.
    if (request.body.size() > bounds::kMaxImportBytes) return http::error_response(413, texts::kImportTooLarge);
    // Refused rather than queued: a waiting import would hold one of the
    // server's workers, which feeds need, for as long as the others take.
    auto slot = slots.take();
    if (!slot) {
      auto busy = http::error_response(503, texts::kImportsBusy);
      busy.headers.set("Retry-After", "2");
      return busy;
    }
    const auto name = request.query_value("name").value_or("");
    auto report = import_calendar(store, request.caller->user_id, request.caller->email, request.body, name);
    if (!report) {
      log_line("couldn’t import a calendar file: " + report.error().message);
      return http::error_response(500, http::texts::for_store_failure(report.error().message, texts::kImportFailed));
    }
    if (!report->calendar) return http::error_response(400, texts::kNotACalendarFile);
    auto response = http::json_response(
        200, {{"imported", report->imported}, {"skipped", report->skipped}, {"notes", report->notes}});
    response.headers.set("Cache-Control", "no-store");
    return response;
  });
}

} // namespace plumdial::api
