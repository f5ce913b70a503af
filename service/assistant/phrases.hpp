// Plain-language requests about a calendar, read into what they ask for: the
// kind of request and the dates, times, durations, people, places and repeats
// it names. Pure: no HTTP, no storage; dates are read in the user's own zone
// relative to a given now.
//
// Conventions the reading keeps (they are what people mean most often):
// - a weekday alone ("Friday") is the next such day, today included;
//   "next Friday" is the Friday of next week (weeks start on Monday);
// - a bare hour after "at" is read as the working day reads it: 7–11 is
//   morning, 12 is noon, 1–6 is afternoon ("lunch at 1" is 1 PM);
// - a time without a day is its next occurrence from now;
// - "morning" is 8–12, "afternoon" 12–17, "evening" 17–21.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>

#include "calendar/zones.hpp"

namespace plumdial::assistant {

using calendar::Days;

enum class Intent {
  Unknown,
  Agenda,       // what's on a day or range
  FreeTime,     // am I free / find time
  NextWith,     // the next meeting with someone
  Create,       // a new event
  Move,         // an event to another day or time
  Rename,       // an event's title
  Cancel,       // delete an event
  Answer,       // accept, decline or tentatively accept an invitation
  AddTask,      // a task on the list
  CompleteTask, // a task done
  ListTasks,    // the task list
  Pick,         // "the second one": a choice among candidates offered
  Adjust,       // "make it 30 minutes": a change to the event just touched
  Confirm,      // "yes"
};

std::string_view intent_name(Intent intent);

// Minutes since midnight, [from, to).
struct MinuteSpan {
  int from = 0;
  int to = 0;
};

// The dates, times and durations a span of words names.
struct When {
  std::optional<Days> day;
  std::optional<Days> range_to; // with `day`: a range [day, range_to)
  std::optional<int> minute;    // time of day
  std::optional<int> end_minute;
  std::optional<MinuteSpan> part_of_day; // morning, afternoon, …
  std::optional<int> duration;           // minutes
  std::optional<int> shift;              // minutes later (negative: earlier)
  std::string rrule;                     // "FREQ=WEEKLY;BYDAY=MO,WE" when it repeats
  bool empty() const { return !day && !minute && !part_of_day && !duration && !shift && rrule.empty() && !range_to; }
};

struct Request {
  Intent intent = Intent::Unknown;
  When when;          // the one time expression (create, questions) or the destination (move)
  When target_when;   // what identifies the event acted on ("my 3 pm", "Tuesday's lunch")
  std::string title;  // a new event's, a task's, a rename's new title
  std::string target; // words naming the event or task acted on
  std::vector<std::string> people;
  std::vector<std::string> emails;
  std::string place;
  std::string response;       // accepted, declined, tentative
  std::optional<int> ordinal; // 1-based, for Pick
  bool reminder = false;      // "remind me to …"
};

struct Clock {
  date::sys_seconds now;
  const date::time_zone *zone = nullptr;
  Days today() const;
  int minute_now() const;
};

Request read_request(std::string_view text, const Clock &clock);

// Reads only a time expression (the generated tests check it alone too).
When read_when(std::string_view text, const Clock &clock);

} // namespace plumdial::assistant
