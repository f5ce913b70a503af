// How much one user, one event and one import may hold. Every way events come
// in (the change request, an iCalendar import from the window or the command
// line) checks against these same numbers, so that whatever is stored can be
// shown, edited and saved again through the editor without a refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plumdial::calendar::bounds {

// The editor's own field limits. A stored text longer than these would make
// every later change to the event (a drag on the grid sends the title too) be
// refused, so imports trim to them as well.
inline constexpr std::size_t kMaxTitleChars = 120;
inline constexpr std::size_t kMaxLocationChars = 1024;
inline constexpr std::size_t kMaxDescriptionChars = 8192;
// Guests of one event: far above any meeting, small enough to show and mail.
inline constexpr std::size_t kMaxGuests = 200;

// Extra and excluded dates of one series together. The editor carries them as
// repeat lines of at most 2048 characters and at most 30 lines; 1,000 dates
// written back in the longest form (a long TZID, 16 characters a date) take
// about 9 lines, so a series within this bound always fits the editor.
// Expansion compares every occurrence against these lists, which keeps a feed
// request's work per series bounded too.
inline constexpr std::size_t kMaxDatesPerSeries = 1000;

// Minutes before the start: 0 up to four weeks, the longest reminder the
// editor and the providers offer.
inline constexpr int kMaxReminderMinutes = 40320;

// Stored rows of one user (events, occurrences changed on their own, cancelled
// occurrences). Feeds read every series of a calendar, so the row count bounds
// the work of every feed request; 100,000 is decades of a busy calendar.
inline constexpr std::size_t kMaxEventsPerUser = 100000;

// An iCalendar file sent for import. libical holds the whole parsed file in
// memory, several times its size; 25 MB is a calendar of well over 100,000
// events, more than a user may keep.
inline constexpr std::size_t kMaxImportBytes = 25 * 1024 * 1024;
// What a calendar file may hold before libical reads any of it. libical
// builds and frees its tree recursively, one stack frame per level, so a file
// nested a few hundred thousand components deep exhausts a thread's stack;
// the deepest nesting calendar programs write is 4 (an alarm inside an
// availability slot inside its calendar), and 10 leaves room for wrappers.
inline constexpr std::size_t kMaxComponentDepth = 10;
// One property is one logical line (folded lines joined). 64 KiB holds the
// longest text the editor keeps (8,192 characters of at most 4 bytes, escaped)
// with room for its parameters; a longer title, location or notes line is cut
// to it and then trimmed as usual, and any other longer line (a file embedded
// in the calendar, HTML notes) is left out with a note.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
// Properties of one component. An event with the most guests and extra or
// excluded dates a series may have needs about 1,300; 5,000 bounds the work
// per event while leaving every real event whole.
inline constexpr std::size_t kMaxPropertiesPerComponent = 5000;
// Imports read and stored at once across the service. Each holds its file
// and its events in memory (a 25 MB file of 85,000 events takes the service
// to about 200 MB); two keep a burst of imports from taking the memory and
// the cores that feeds need.
inline constexpr std::size_t kMaxImportsAtOnce = 2;
// Sentences in one import's report (skipped and notes each). A broken file
// can give one per event; past this many the rest are counted in one line.
inline constexpr std::size_t kMaxReportLines = 200;

// Years an imported date may name: the stored form writes four-digit years,
// and the expansion walks a series from its first date.
inline constexpr int kFirstYear = 1900;
inline constexpr int kLastYear = 2200;
// The longest an imported event may last, in seconds: a DURATION like
// P99999999W would otherwise end outside any calendar. Durations and alarm
// offsets are summed in 64 bits, where no value iCalendar can write
// overflows, and only then compared with their bounds.
inline constexpr std::int64_t kMaxEventSeconds = std::int64_t{366} * 24 * 3600 * 10;

// The sentences a change over one of these bounds is refused with.
namespace texts {
inline constexpr std::string_view kTooManyDates = "A repeating event can have up to 1,000 extra and excluded dates.";
inline constexpr std::string_view kCalendarFull =
    "Your calendar holds the most events it can (100,000). Delete some events to add more.";
} // namespace texts

} // namespace plumdial::calendar::bounds
