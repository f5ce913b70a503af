// Importing an iCalendar file into the user's local calendar, shared by the
// window (POST /api/calendars/import) and `plumdial-service import`.
//
// The route takes the file's bytes as the body (any Content-Type) and an
// optional query `name`, the file's name, for the report's sentences. It
// answers 200 {"imported": N, "skipped": [sentence…], "notes": [sentence…]},
// also when every event was skipped; 400 {"error"} when nothing in the body
// is iCalendar; 413 {"error"} for a file over kMaxImportBytes; 503 {"error"}
// with Retry-After while the service already imports kMaxImportsAtOnce files.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "http/router.hpp"
#include "storage/calendar_store.hpp"

namespace plumdial::api {

namespace texts {
inline constexpr std::string_view kNotACalendarFile = "That file isn’t a calendar file (.ics).";
inline constexpr std::string_view kImportTooLarge =
    "That file is too large to import. Calendar files can be up to 25 MB.";
inline constexpr std::string_view kImportFailed = "We couldn’t import that file. Try again.";
inline constexpr std::string_view kImportsBusy =
    "Plumdial is importing other calendar files right now. Try again in a moment.";
} // namespace texts

inline constexpr std::string_view kCalendarImportPath = "/api/calendars/import";

struct ImportReport {
  bool calendar = false; // false: nothing in the file is iCalendar
  std::size_t imported = 0;
  std::vector<std::string> skipped; // one sentence each, in the user's words
  std::vector<std::string> notes;
};

// Reads `text` and adds its events to the user's local calendar (made on first
// use), within the bounds of calendar/bounds.hpp: events past the number a
// user may keep, and those already in the calendar, are skipped with a
// sentence. `file_name` (may be empty) names the file in the sentences.
Result<ImportReport> import_calendar(storage::CalendarStore &store, std::string_view user_id, std::string_view email,
                                     std::string_view text, std::string_view file_name);

// How many imports may run at once; a slot is held while one is read and stored.
class ImportSlots {
public:
  explicit ImportSlots(std::size_t limit) : limit_(limit) {}
  ImportSlots(const ImportSlots &) = delete;
  ImportSlots &operator=(const ImportSlots &) = delete;

  class Held {
  public:
    explicit Held(ImportSlots &slots) : slots_(&slots) {}
    Held(Held &&other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
    Held &operator=(Held &&) = delete;
    ~Held() {
      if (slots_) slots_->taken_.fetch_sub(1);
    }

  private:
    ImportSlots *slots_;
  };
  // Nothing when every slot is taken.
  std::optional<Held> take();

private:
  const std::size_t limit_;
  std::atomic<std::size_t> taken_{0};
};

// The service's own: kMaxImportsAtOnce.
ImportSlots &shared_import_slots();

void register_calendar_import(http::Router &router, storage::CalendarStore &store,
                              ImportSlots &slots = shared_import_slots());

} // namespace plumdial::api
