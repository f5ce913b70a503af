/*
 * Carries out one parsed assistant request against the user's calendar and tasks and words the
 * reply. plan() builds a short-lived Planner that branches on the intent: questions read the feed
 * and phrase what they find, while event changes settle on one event or a new one, send a JSON
 * body through Tools and read the feed again to word the result. Memory carries state between
 * requests, so a Pick needs the candidates an earlier question stored, and an Adjust needs the
 * event last touched. Day ranges are half-open, and times of day are minutes since midnight in the
 * clock's zone.
 */
#include "assistant/planner.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "assistant/texts.hpp"
#include "calendar/change_request.hpp"

namespace plumdial::assistant {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Limits the references attached to a reply, not the lines of its message, so a long agenda is
// still listed in full.
constexpr std::size_t kMaxReferences = 12;
// Caps both the events offered for a Pick and the tasks listed when a name fits several.
constexpr std::size_t kMaxCandidates = 5;
constexpr int kDefaultMinutes = 60;
// How far ahead an event named without a day is looked for.
constexpr int kSearchDays = 30;
constexpr int kNextWithDays = 90;
// Minutes since midnight, 540 to 1020, so 9 AM to 5 PM; used for free time when no part of the day
// is given.
constexpr MinuteSpan kWorkingHours{9 * 60, 17 * 60};

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which a plain char can hold for non-ASCII bytes.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits text into lowercase words for comparing names and titles. "Lunch, Bo's place" gives
// "lunch", "bo's" and "place".
std::vector<std::string> words_of(std::string_view s) {
  std::vector<std::string> out;
  std::string word;
  for (char c : s) {
    // Bytes with the high bit set belong to multi-byte UTF-8 characters; keeping them stops a name
    // with an accented letter from being cut in two.
    if (std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80) || c == '\'') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // built in it.
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// Words that name no particular event.
const std::set<std::string, std::less<>> kVague{
    "my",   "the",  "a",   "an",      "with",        "event", "events", "one",     "on",           "at",
    "this", "that", "our", "meeting", "appointment", "thing", "for",    "of",      "to",           "and",
    "it",   "all",  "me",  "i",       "from",        "in",    "class",  "session", "appointments", "meetings"};

// A moment split into its local day and the minute within that day, 0 to 1439.
struct Wallclock {
  Days day;
  int minute;
};
Wallclock wall_of(calendar::Instant at, const date::time_zone *zone) {
  auto wall = calendar::to_wall(at, zone);
  auto day = date::floor<date::days>(wall);
  return {day, static_cast<int>(date::floor<std::chrono::minutes>(wall - day).count())};
}

// The minute may be 1440, which lands on the next day's midnight; spans that run to the end of a
// day depend on that. Counting from the local day keeps the wall time the same on days when the
// clocks change.
calendar::Instant instant_at(Days day, int minute, const date::time_zone *zone) {
  return calendar::to_utc(calendar::Wall(day) + std::chrono::minutes{minute}, zone);
}

// Whether a rule's BYDAY (when it has one) holds the day.
bool repeats_on(const std::string &rrule, Days day) {
  auto at = rrule.find("BYDAY=");
  if (at == std::string::npos) return true;
  static const std::array<std::string_view, 7> kCodes{"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  // Cuts out the value between "BYDAY=" and the next semicolon, or the end of the rule. In
  // "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=5" the key is at 12 and the semicolon at 23, so 23 - 12 - 6 = 5
  // characters, "MO,WE", are taken.
  auto list =
      rrule.substr(at + 6, rrule.find(';', at) == std::string::npos ? std::string::npos : rrule.find(';', at) - at - 6);
  // c_encoding() counts from Sunday as 0, which is why the codes start with "SU". Searching for a
  // substring also finds numbered forms such as "1MO".
  return list.find(kCodes[date::weekday(day).c_encoding()]) != std::string::npos;
}

// Change requests carry their times in UTC; the zone for display travels separately as "timeZone".
std::string utc_text(calendar::Instant at) { return calendar::format_instant(at, date::locate_zone("UTC")); }

bool touches_day(const FeedItem &item, Days day, const date::time_zone *zone) {
  // end_day is exclusive: an all-day event from the 3rd to the 4th touches the 3rd alone.
  if (item.all_day) return item.start_day <= day && day < item.end_day;
  // The end is the next local midnight rather than 24 hours later, because a day on which the
  // clocks change is shorter or longer than that.
  auto from = instant_at(day, 0, zone), to = instant_at(day + date::days{1}, 0, zone);
  return item.start < to && item.end > from;
}

std::string when_text(const FeedItem &item, const Clock &clock, bool with_day) {
  if (item.all_day) return with_day ? day_text(item.start_day) + ", all day" : "All day";
  auto a = wall_of(item.start, clock.zone), b = wall_of(item.end, clock.zone);
  // An event ending at midnight still belongs to the day it began, so its end is written as minute
  // 1440: 10 PM to midnight becomes span_text(1320, 1440), "10 PM–12 AM". One that runs further,
  // say until 2 AM, gets the arrow form with the end day named.
  std::string span = a.day == b.day || (b.day == a.day + date::days{1} && b.minute == 0)
                         ? span_text(a.minute, b.day == a.day ? b.minute : 1440)
                         : time_text(a.minute) + " → " + day_text(b.day) + " " + time_text(b.minute);
  return with_day ? day_text(a.day) + ", " + span : span;
}

std::string day_phrase(Days day, const Clock &clock) {
  const auto today = clock.today();
  if (day == today) return "today";
  if (day == today + date::days{1}) return "tomorrow";
  return "on " + day_text(day);
}

// Handles a single request. It owns nothing: clock, tools and memory are the caller's and must
// outlive it, and whatever the next request needs has to be written to the memory.
class Planner {
public:
  Planner(const Clock &clock, Tools &tools, Memory &memory) : clock_(clock), tools_(tools), memory_(memory) {}

  Reply run(const Request &r) {
    switch (r.intent) {
    case Intent::Agenda: return agenda(r);
    case Intent::FreeTime: return free_time(r);
    case Intent::NextWith: return next_with(r);
    case Intent::Create: return create(r);
    // These four share a path because each must first settle which event is meant; act() tells
    // them apart afterwards.
    case Intent::Move:
    case Intent::Rename:
    case Intent::Cancel:
    case Intent::Answer: return on_event(r);
    case Intent::AddTask: return add_task(r);
    case Intent::CompleteTask: return complete_task(r);
    case Intent::ListTasks: return list_tasks();
    case Intent::Pick: return pick(r);
    case Intent::Adjust: return adjust(r);
    case Intent::Confirm: return say(texts::kConfirmNothing);
    case Intent::Unknown: break;
    }
    return say(texts::kNotUnderstood);
  }

private:
  // The reply has its changed flag unset and no references, so an early return through here
  // reports that nothing was changed.
  static Reply say(std::string_view text) { return Reply{std::string(text), false, {}}; }

  void refer(Reply &reply, const FeedItem &item) {
    if (reply.references.size() < kMaxReferences && !item.title.empty()) {
      reply.references.push_back({item.id, item.title});
    }
  }

  // Reads the events overlapping [from, to) and puts them in order. An empty optional means the
  // feed could not be read, while an empty list means there is nothing in those days.
  std::optional<Tools::Events> read(Days from, Days to) {
    auto got = tools_.events(from, to);
    if (!got) return std::nullopt;
    // Drops what lies outside the range, treating ends as exclusive: an all-day event whose
    // end_day equals from is already over, and a timed event starting exactly at the midnight of
    // to belongs to the next day.
    std::erase_if(got->items, [&](const FeedItem &item) {
      if (item.all_day) return item.end_day <= from || item.start_day >= to;
      return item.end <= instant_at(from, 0, clock_.zone) || item.start >= instant_at(to, 0, clock_.zone);
    });
    std::ranges::stable_sort(got->items, [](const FeedItem &a, const FeedItem &b) {
      if (a.all_day != b.all_day) return a.all_day && b.start_day <= a.start_day + date::days{0};
      return a.all_day ? a.start_day < b.start_day : a.start < b.start;
    });
    return got;
  }

  // The days a question is about: a range, a day, or today.
  std::pair<Days, Days> days_of(const When &w) const {
    const Days from = w.day.value_or(clock_.today());
    // The range end is exclusive, so a single day is from and the day after it.
    return {from, w.range_to.value_or(from + date::days{1})};
  }

  // Looks for the person as a whole word in the title, then in the attendees' addresses, then in
  // the guests' names. Whole words keep "bo" from matching "Bob".
  static bool mentions(const FeedItem &item, const std::string &person) {
    const auto who = lower(person);
    for (const auto &word : words_of(item.title)) {
      if (word == who) return true;
    }
    if (auto attendees = item.raw.find("attendees"); attendees != item.raw.end() && attendees->is_array()) {
      for (const auto &a : *attendees) {
        if (!a.is_string()) continue;
        auto email = lower(a.get<std::string>());
        // The part before the @ is split like a title, so "bo.larsen@" gives "bo" and "larsen".
        // Without an @ the whole text is used, since substr accepts npos as a length.
        auto local = email.substr(0, email.find('@'));
        for (const auto &part : words_of(local)) {
          if (part == who) return true;
        }
      }
    }
    if (auto guests = item.raw.find("guestDetails"); guests != item.raw.end() && guests->is_array()) {
      for (const auto &g : *guests) {
        if (g.is_object() && g.contains("name") && g["name"].is_string()) {
          for (const auto &part : words_of(g["name"].get<std::string>())) {
            if (part == who) return true;
          }
        }
      }
    }
    return false;
  }

  // Filters the events by people and part of day, then lists them under their days. All the people
  // named must be found on an event for it to stay.
  Reply agenda(const Request &r) {
    auto [from, to] = days_of(r.when);
    auto got = read(from, to);
    if (!got) return say(texts::kCalendarUnavailable);
    std::vector<FeedItem> items;
    for (auto &item : got->items) {
      if (!r.people.empty() && !std::ranges::all_of(r.people, [&](const auto &p) { return mentions(item, p); })) {
        continue;
      }
      if (r.when.part_of_day && !item.all_day) {
        auto a = wall_of(item.start, clock_.zone), b = wall_of(item.end, clock_.zone);
        // An event that runs past midnight counts as ending at 1440, since its end minute belongs
        // to another day. For a part of day from 720 to 1020, an event from 660 to 780 stays
        // because it overlaps, and one ending exactly at 720 goes.
        const int start = a.minute, end = b.day > a.day ? 1440 : b.minute;
        if (end <= r.when.part_of_day->from || start >= r.when.part_of_day->to) continue;
      }
      items.push_back(item);
    }
    const bool one_day = to == from + date::days{1};
    // The range end is exclusive, so the last day named to the user is the one before it.
    const std::string what =
        one_day ? day_phrase(from, clock_) : "from " + day_text(from) + " to " + day_text(to - date::days{1});
    Reply reply;
    if (items.empty()) {
      reply.message = one_day ? "You have nothing on " + (what.starts_with("on ") ? what.substr(3) : what) + "."
                              : "You have nothing planned " + what + ".";
      return reply;
    }
    reply.message = one_day ? "Here’s " + (what.starts_with("on ") ? what.substr(3) : what) + ":"
                            : "Here’s what you have " + what + ":";
    for (Days day = from; day < to; day += date::days{1}) {
      std::vector<const FeedItem *> on_day;
      for (const auto &item : items) {
        // All-day events appear under each day they cover, timed ones only under the day they
        // start. A timed event already running when the range opens has no start day in it, so it
        // goes under the first day.
        const bool starts_here = item.all_day ? touches_day(item, day, clock_.zone)
                                              : (wall_of(item.start, clock_.zone).day == day ||
                                                 (day == from && item.start < instant_at(from, 0, clock_.zone)));
        if (starts_here) on_day.push_back(&item);
      }
      if (on_day.empty()) continue;
      if (!one_day) reply.message += "\n" + day_text(day);
      for (const auto *item : on_day) {
        reply.message +=
            "\n- " + when_text(*item, clock_, false) + " " + (item->title.empty() ? "(no title)" : item->title);
        refer(reply, *item);
      }
    }
    return reply;
  }

  // Decides what blocks time: all-day events, declined invitations and events marked transparent
  // do not.
  static bool busy(const FeedItem &item) {
    if (item.all_day) return false;
    if (item.self_response == "declined") return false;
    return item.raw.value("transparency", "") != "transparent";
  }

  // Answers in one of two ways: with a start minute it checks that one interval for clashes,
  // otherwise it looks for gaps in the working hours or the part of day asked about.
  Reply free_time(const Request &r) {
    auto [from, to] = days_of(r.when);
    auto got = read(from, to);
    if (!got) return say(texts::kCalendarUnavailable);
    // A question about one moment: "am I free at 3 tomorrow?"
    if (r.when.minute) {
      const Days day = from;
      const int length = r.when.duration.value_or(kDefaultMinutes);
      auto a = instant_at(day, *r.when.minute, clock_.zone), b = a + std::chrono::minutes{length};
      Reply reply;
      for (const auto &item : got->items) {
        // Both comparisons are strict, so events that merely touch do not clash. Asked about 3 PM,
        // with the default 60 minutes the interval is 3 to 4 PM, and an event from 2 to 3 PM
        // leaves it free.
        if (busy(item) && item.start < b && item.end > a) {
          if (reply.message.empty())
            reply.message = "No — " + day_phrase(day, clock_) + " at " + time_text(*r.when.minute) + " you have:";
          reply.message += "\n- " + when_text(item, clock_, false) + " " + item.title;
          refer(reply, item);
        }
      }
      if (reply.message.empty()) {
        reply.message = "Yes, you’re free " + day_phrase(day, clock_) + " " +
                        span_text(*r.when.minute, *r.when.minute + length) + ".";
      }
      return reply;
    }
    const MinuteSpan hours = r.when.part_of_day.value_or(kWorkingHours);
    const int wanted = r.when.duration.value_or(30);
    Reply reply;
    std::vector<std::string> slots;
    bool any_busy = false;
    // The limit is tested between days, so the gaps of a day already begun are all kept and the
    // list can end with more than eight.
    for (Days day = from; day < to && slots.size() < 8; day += date::days{1}) {
      auto start = instant_at(day, hours.from, clock_.zone), end = instant_at(day, hours.to, clock_.zone);
      // A window that is already over offers nothing; one that is partly over is shortened on the
      // next line, so no gap starts in the past.
      if (end <= clock_.now) continue;
      if (start < clock_.now) start = date::ceil<std::chrono::minutes>(clock_.now);
      // Start at the next quarter hour, as people plan.
      auto cursor = start;
      std::vector<std::pair<calendar::Instant, calendar::Instant>> taken;
      for (const auto &item : got->items) {
        if (busy(item) && item.start < end && item.end > start) taken.emplace_back(item.start, item.end);
      }
      // The sweep below moves only forward, so the busy intervals must be in order of start.
      std::ranges::sort(taken);
      any_busy = any_busy || !taken.empty();
      // Records a gap unless it is shorter than the length wanted. One that ends at midnight is
      // written as 1440, as the end's own minute would be 0.
      auto note = [&](calendar::Instant a, calendar::Instant b) {
        if (b - a < std::chrono::minutes{wanted}) return;
        auto wa = wall_of(a, clock_.zone), wb = wall_of(b, clock_.zone);
        slots.push_back(day_text(day) + ", " + span_text(wa.minute, wb.day > wa.day ? 1440 : wb.minute));
      };
      // The cursor marks the end of everything taken so far. With hours 9 to 17 and an event from
      // 10 to 11, the gap 9 to 10 is noted, the cursor moves to 11, and the rest, 11 to 17, is
      // noted after the loop.
      for (const auto &[a, b] : taken) {
        if (a > cursor) note(cursor, std::min(a, end));
        // Taking the maximum matters for overlaps: a short event inside a longer one must not pull
        // the cursor back and open a false gap.
        cursor = std::max(cursor, b);
      }
      if (cursor < end) note(cursor, end);
    }
    const bool one_day = to == from + date::days{1};
    if (!any_busy && !slots.empty() && one_day) {
      return say("Yes, you’re free " + day_phrase(from, clock_) + " " + span_text(hours.from, hours.to) + ".");
    }
    // One day asked about: what fills it, so "am I free Friday evening?" is
    // answered with the dinner that takes it, not only with the gaps.
    std::string taken;
    if (one_day && any_busy) {
      auto start = instant_at(from, hours.from, clock_.zone), end = instant_at(from, hours.to, clock_.zone);
      for (const auto &item : got->items) {
        if (!busy(item) || item.start >= end || item.end <= start || item.end <= clock_.now) continue;
        taken += "\n- " + when_text(item, clock_, false) + " " + item.title;
        refer(reply, item);
      }
    }
    if (slots.empty()) {
      reply.message = "You have no free time of " + std::to_string(wanted) + " minutes " +
                      (one_day ? day_phrase(from, clock_) : "then") + " between " + time_text(hours.from) + " and " +
                      time_text(hours.to) + ".";
      if (!taken.empty()) reply.message += " You have:" + taken;
      return reply;
    }
    reply.message = "You’re free:";
    for (const auto &slot : slots) reply.message += "\n- " + slot;
    if (!taken.empty())
      reply.message = "Not all of it — " + day_phrase(from, clock_) + " you have:" + taken + "\n" + reply.message;
    return reply;
  }

  // People take precedence over the target words when both are given. The first fitting item in
  // the order read() returns is the answer.
  Reply next_with(const Request &r) {
    if (r.people.empty() && r.target.empty()) return say(texts::kNobodyNamed);
    const Days today = clock_.today();
    auto got = read(today, today + date::days{kNextWithDays});
    if (!got) return say(texts::kCalendarUnavailable);
    for (const auto &item : got->items) {
      // Only events that have ended are passed over, so a meeting still in progress counts as the
      // next one.
      if (!item.all_day && item.end <= clock_.now) continue;
      if (item.all_day && item.end_day <= today) continue;
      bool fits = !r.people.empty() ? std::ranges::all_of(r.people, [&](const auto &p) { return mentions(item, p); })
                                    : names(item, r.target);
      if (!fits) continue;
      Reply reply;
      const std::string who = r.people.empty() ? r.target : join_names(r.people);
      reply.message = "Your next " + (r.people.empty() ? r.target : "meeting with " + who) + " is " + item.title +
                      ", " + when_text(item, clock_, true) + ".";
      refer(reply, item);
      return reply;
    }
    return say("I found nothing with " + (r.people.empty() ? r.target : join_names(r.people)) + " in the next " +
               std::to_string(kNextWithDays) + " days.");
  }

  static std::string join_names(const std::vector<std::string> &people) {
    std::string out;
    for (std::size_t i = 0; i < people.size(); ++i) {
      // The last name is joined with "and", those between with commas: "Ann, Bo and Cy".
      out += (i == 0 ? "" : i + 1 == people.size() ? " and " : ", ") + people[i];
    }
    return out;
  }

  // Whether every telling word of `target` is in the event's title or guests.
  static bool names(const FeedItem &item, const std::string &target) {
    auto title = words_of(item.title);
    bool any = false;
    for (const auto &word : words_of(target)) {
      if (kVague.contains(word)) continue;
      any = true;
      bool found = std::ranges::any_of(title, [&](const auto &t) {
        // Loose matching for everyday wording. From four letters on, either word may begin the
        // other, so "dent" finds "dentist"; shorter words must be equal or differ by a plural s,
        // so "gym" finds "gyms" but not "gymnastics".
        return t == word || (word.size() >= 4 && t.starts_with(word)) || (t.size() >= 4 && word.starts_with(t)) ||
               t + "s" == word || word + "s" == t;
      });
      // A word missing from the title may still name a guest, so "lunch Bo" fits an event titled
      // "Lunch" with Bo among its attendees.
      if (!found && !mentions(item, word)) return false;
    }
    // A target made up of vague words alone matches nothing here, instead of matching every event.
    return any;
  }

  // An empty target is vague as well, because all_of holds for an empty list.
  static bool vague(const std::string &target) {
    return std::ranges::all_of(words_of(target), [](const auto &w) { return kVague.contains(w); });
  }

  struct Found {
    std::vector<FeedItem> items; // one: found; several: ask back; none: not found
  };

  static bool says_meeting(const std::string &target) {
    return std::ranges::any_of(words_of(target), [](const auto &w) { return w == "meeting" || w == "meetings"; });
  }

  // Events still to come within the search days that have guests besides the user.
  Found coming_meetings() {
    const Days today = clock_.today();
    auto got = read(today, today + date::days{kSearchDays});
    // A failed read gives the same empty result as no meetings, so on_event() then asks for a
    // target.
    if (!got) return {};
    Found out;
    for (auto &item : got->items) {
      if (item.all_day || item.end <= clock_.now) continue;
      auto guests = item.raw.find("guestDetails");
      if (guests == item.raw.end() || !guests->is_array()) continue;
      // A guest entry without a "self" flag counts as another person.
      const bool others = std::ranges::any_of(*guests, [](const json &g) { return !g.value("self", false); });
      if (!others) continue;
      out.items.push_back(item);
      if (out.items.size() == kMaxCandidates) break;
    }
    return out;
  }

  // Every word of the target that names something stands in the title itself.
  static bool titled(const FeedItem &item, const std::string &target) {
    auto title = words_of(item.title);
    return std::ranges::all_of(words_of(target), [&](const auto &word) {
      return kVague.contains(word) || std::ranges::find(title, word) != title.end();
    });
  }

  // Finds the events a request may mean, by words, by time or by both. Empty means not found,
  // nothing to search by or a failed read; one item is settled, and several are for the user to
  // choose from.
  Found find(const std::string &target, const When &w) {
    const Days today = clock_.today();
    const bool by_words = !vague(target);
    if (!by_words && !w.day && !w.minute && !w.part_of_day) return {};
    // A named day searches that day alone; without one the search runs from today over
    // kSearchDays.
    Days from = w.day.value_or(today),
         to = w.range_to.value_or(w.day ? from + date::days{1} : today + date::days{kSearchDays});
    auto got = read(from, to);
    if (!got) return {};
    std::vector<FeedItem> fit;
    for (auto &item : got->items) {
      if (by_words && !names(item, target)) continue;
      if (w.minute) {
        if (item.all_day) continue;
        auto a = wall_of(item.start, clock_.zone);
        // The start must match to the minute: "my 3 pm" is 900 and does not find an event at 3:05
        // PM. All-day events have no start minute, so they drop out above.
        if (a.minute != *w.minute) continue;
      }
      if (w.part_of_day && !item.all_day) {
        auto a = wall_of(item.start, clock_.zone);
        // Here the start itself must lie in the part of day, while agenda() accepts any overlap.
        if (a.minute < w.part_of_day->from || a.minute >= w.part_of_day->to) continue;
      }
      // Past events are skipped only when no day was named, so something from earlier today can
      // still be changed by naming the day.
      if (!w.day && !item.all_day && item.end <= clock_.now) continue;
      fit.push_back(item);
    }
    if (fit.empty()) return {};
    // Occurrences of one title (a series, or the same thing booked twice):
    // the next one is meant unless a day says otherwise.
    std::vector<FeedItem> distinct;
    std::set<std::string> titles;
    for (auto &item : fit) {
      // insert() reports whether the title is new, so the first event of each title is kept,
      // whatever the case of its letters.
      if (titles.insert(lower(item.title)).second) distinct.push_back(item);
    }
    if (!w.day && w.minute && distinct.size() > 1) {
      // "my 3 pm": the soonest event at 3 PM.
      return {{fit.front()}};
    }
    // "my meeting with Bo": an event whose title names Bo is meant before
    // one Bo is merely invited to.
    if (by_words && distinct.size() > 1) {
      std::vector<FeedItem> in_title;
      for (const auto &item : distinct) {
        if (titled(item, target)) in_title.push_back(item);
      }
      // Narrows only when exactly one title holds all the telling words; with none or several the
      // user is still asked.
      if (in_title.size() == 1) return {in_title};
    }
    if (distinct.size() > kMaxCandidates) distinct.resize(kMaxCandidates);
    return {distinct};
  }

  // Checks that the request is complete, finds the event, and either acts on it or asks which one
  // is meant.
  Reply on_event(const Request &r) {
    if (r.intent == Intent::Move && r.when.empty()) return say(texts::kMoveWhereNeeded);
    if (r.intent == Intent::Rename && r.title.empty()) return say(texts::kTitleNeeded);
    const bool unnamed = vague(r.target) && !r.target_when.day && !r.target_when.minute && !r.target_when.part_of_day;
    if (unnamed && !says_meeting(r.target)) return say(texts::kTargetNeeded);
    // "cancel my meeting": the coming events with other people, to choose from.
    auto found = unnamed ? coming_meetings() : find(r.target, r.target_when);
    if (unnamed && found.items.empty()) return say(texts::kTargetNeeded);
    if (found.items.empty()) return say(texts::kEventNotFound);
    if (found.items.size() > 1) {
      // The whole request is stored with the candidates, because the Pick that follows brings only
      // a number. The printed numbers start at 1 and follow the order of this list, which pick()
      // relies on.
      memory_.waiting = r;
      memory_.candidates = found.items;
      Reply reply;
      reply.message = std::string(texts::kWhichEvent);
      for (std::size_t i = 0; i < found.items.size(); ++i) {
        reply.message += "\n" + std::to_string(i + 1) + ". " + found.items[i].title + " — " +
                         when_text(found.items[i], clock_, true);
        refer(reply, found.items[i]);
      }
      return reply;
    }
    // Once an event is settled, an older list must not stay behind, or a later Pick would act on
    // events from a previous question.
    memory_.candidates.clear();
    return act(r, found.items.front());
  }

  // The parts of a change request that name the event as the feed gave it.
  static json naming(const FeedItem &item) {
    json body{{"accountId", item.raw.value("accountId", "")},
              {"calendarId", item.raw.value("calendarId", "")},
              {"eventId", item.raw.value("googleEventId", "")}};
    // The etag is passed on only when the feed gave one as a string; otherwise the field is left
    // out rather than sent empty.
    if (auto etag = item.raw.find("etag"); etag != item.raw.end() && etag->is_string()) body["etag"] = *etag;
    return body;
  }

  // Prefers the message in the answer body and falls back to the given text when there is none.
  static std::string error_of(const Answer &answer, std::string_view fallback) {
    if (answer.body.is_object() && answer.body.contains("error") && answer.body["error"].is_string()) {
      return answer.body["error"].get<std::string>();
    }
    return std::string(fallback);
  }

  // The occurrence a change answer names, read again from the feed so that a
  // link to it opens what the calendar now shows.
  std::optional<FeedItem> reread(const std::string &event_id, Days day) {
    // Reads the day before, the day itself and the day after, as the upper bound is exclusive.
    auto got = read(day - date::days{1}, day + date::days{2});
    if (!got) return std::nullopt;
    for (const auto &item : got->items) {
      const auto gid = item.raw.value("googleEventId", "");
      // Occurrences of a series carry the series id, an underscore and a suffix. With the id
      // "abc", "abc_1" matches, while the underscore keeps "abcd" out.
      if (gid == event_id || gid.starts_with(event_id + "_")) return item;
    }
    return std::nullopt;
  }

  // Sends one change for a settled event. Each intent fills in its own fields over the naming
  // ones, and the memory is touched only after the calendar has accepted the change.
  Reply act(const Request &r, const FeedItem &item) {
    json body = naming(item);
    std::string done;
    Days day = item.all_day ? item.start_day : wall_of(item.start, clock_.zone).day;
    switch (r.intent) {
    case Intent::Cancel:
      body["action"] = "delete";
      done = "Cancelled " + item.title + " (" + when_text(item, clock_, true) + ").";
      break;
    case Intent::Rename:
      body["action"] = "update";
      body["title"] = r.title;
      done = "Renamed it to " + r.title + ".";
      break;
    case Intent::Answer:
      body["action"] = "respond";
      body["responseStatus"] = r.response;
      done = (r.response == "accepted"   ? "Accepted "
              : r.response == "declined" ? "Declined "
                                         : "Tentatively accepted ") +
             item.title + " (" + when_text(item, clock_, true) + ").";
      break;
    // Move and Adjust both land here, as each gives the event new times.
    default: {
      auto moved = moved_times(item, r.when);
      if (!moved) return say(texts::kAllDayMove);
      body["action"] = "update";
      // Merges start, end and allDay into the body and leaves the naming fields as they are.
      body.update(*moved);
      if (item.raw.contains("timeZone"))
        body["timeZone"] = item.raw["timeZone"];
      else
        body["timeZone"] = clock_.zone->name();
      // The event now lies on another day perhaps, so the reread must search around the new start;
      // the old day could miss it.
      day = moved->contains("allDay") && (*moved)["allDay"].get<bool>()
                ? *calendar::parse_date((*moved)["start"].get<std::string>())
                : wall_of(*calendar::parse_instant((*moved)["start"].get<std::string>()), clock_.zone).day;
      break;
    }
    }
    auto answer = tools_.change_event(body);
    if (answer.status < 200 || answer.status >= 300)
      return say(error_of(answer, "Your calendar could not save this change."));
    Reply reply;
    reply.changed = true;
    if (r.intent == Intent::Cancel) {
      // The event is gone, so a following Adjust must not find it.
      memory_.last_touched.reset();
      reply.message = done;
      return reply;
    }
    auto id = answer.body.value("eventId", item.raw.value("googleEventId", ""));
    auto now = reread(id, day);
    // If the reread finds nothing, the item as it was before the change is kept, so that an Adjust
    // still has an event to work on.
    memory_.last_touched = now ? now : std::optional<FeedItem>(item);
    if (r.intent == Intent::Move || r.intent == Intent::Adjust) {
      reply.message = now ? "Moved " + now->title + " to " + when_text(*now, clock_, true) + "." : "Moved it.";
    } else if (r.intent == Intent::Rename) {
      reply.message = now ? "Renamed " + item.title + " to " + now->title + "." : done;
    } else {
      reply.message = done;
    }
    if (auto warning = answer.body.find("warning"); warning != answer.body.end() && warning->is_string()) {
      reply.message += " " + warning->get<std::string>();
    }
    if (now) refer(reply, *now);
    return reply;
  }

  // The start and end a move gives: by a shift, to another day (same time),
  // to another time (same day), or both; a duration given changes the length.
  std::optional<json> moved_times(const FeedItem &item, const When &w) {
    if (item.all_day) {
      if (!w.day) return std::nullopt;
      // The length in days is kept: an event from the 3rd to the exclusive 5th, moved to the 10th,
      // ends on the exclusive 12th.
      auto length = item.end_day - item.start_day;
      return json{
          {"start", calendar::format_date(*w.day)}, {"end", calendar::format_date(*w.day + length)}, {"allDay", true}};
    }
    // Measured before the start changes, so a move keeps the length. An event from 10 to 11 AM
    // moved to 3 PM ends at 4 PM; with a duration of 30 it ends at 3:30 PM.
    auto length = item.end - item.start;
    if (w.duration) length = std::chrono::minutes{*w.duration};
    calendar::Instant start = item.start;
    // A shift wins over a day or time given with it. With neither, the start stays and only a
    // duration has an effect.
    if (w.shift) {
      start = item.start + std::chrono::minutes{*w.shift};
    } else if (w.day || w.minute || w.part_of_day) {
      auto was = wall_of(item.start, clock_.zone);
      Days day = w.day.value_or(was.day);
      // An exact minute comes first, then the beginning of the part of day, then the event's own
      // local time, so a move to another day alone keeps the hour.
      int minute = w.minute.value_or(w.part_of_day && !w.minute ? w.part_of_day->from : was.minute);
      start = instant_at(day, minute, clock_.zone);
    }
    return json{{"start", utc_text(start)}, {"end", utc_text(start + length)}, {"allDay", false}};
  }

  Reply create(const Request &r) {
    if (r.title.empty()) return say(texts::kTitleNeeded);
    if (!r.when.day && !r.when.minute && r.when.rrule.empty()) return say(texts::kWhenNeeded);
    const Days today = clock_.today();
    // Events for a single day are read just to learn the writable calendars; the items themselves
    // are not used.
    auto cal = tools_.events(today, today + date::days{1});
    if (!cal) return say(texts::kCalendarUnavailable);
    if (cal->writable.empty()) return say(texts::kNoWritableCalendar);
    // The first writable calendar's entry serves as the base of the body, and the fields of the
    // new event are set on top of it.
    json body = cal->writable.front();
    body["action"] = "create";
    body["eventId"] = "";
    body["title"] = r.title;
    body["timeZone"] = clock_.zone->name();
    body["recurrence"] = "none";
    body["requestId"] = tools_.new_id();
    if (!r.place.empty()) body["location"] = r.place;
    if (!r.emails.empty()) body["attendees"] = r.emails;
    // The request holds the bare rule, so the "RRULE:" prefix is added here.
    if (!r.when.rrule.empty()) body["recurrenceRules"] = json::array({"RRULE:" + r.when.rrule});
    if (r.reminder) body["reminderMinutes"] = 0;
    Days day{};
    if (r.when.minute) {
      int minute = *r.when.minute;
      day = r.when.day.value_or(today);
      // A time without a day: its next occurrence.
      if (!r.when.day && instant_at(day, minute, clock_.zone) <= clock_.now) day += date::days{1};
      // A series starts at its first occurrence still to come: "gym every
      // Monday and Wednesday at 7am", said on a Wednesday at 10, starts Monday.
      if (!r.when.rrule.empty()) {
        for (int ahead = 0; ahead < 14 && instant_at(day, minute, clock_.zone) <= clock_.now; ++ahead) {
          // Always moves at least one day on, then past days the rule leaves out. With MO,WE a
          // Wednesday that is over goes through Thursday to Sunday and stops on Monday.
          day += date::days{1};
          while (!repeats_on(r.when.rrule, day)) day += date::days{1};
        }
      }
      auto start = instant_at(day, minute, clock_.zone);
      auto end = start + std::chrono::minutes{r.when.duration.value_or(kDefaultMinutes)};
      body["start"] = utc_text(start);
      body["end"] = utc_text(end);
      body["allDay"] = false;
    } else {
      day = r.when.day.value_or(today);
      body["start"] = calendar::format_date(day);
      // The end of an all-day event is exclusive, so a single day ends on the next one.
      body["end"] = calendar::format_date(day + date::days{1});
      body["allDay"] = true;
    }
    auto answer = tools_.change_event(body);
    if (answer.status < 200 || answer.status >= 300)
      return say(error_of(answer, "Your calendar could not save this change."));
    Reply reply;
    reply.changed = true;
    auto made = reread(answer.body.value("eventId", ""), day);
    // If the new event cannot be read back this empties last_touched, so an Adjust does not fall
    // on an event from before.
    memory_.last_touched = made;
    memory_.candidates.clear();
    if (made) {
      reply.message = "Added " + made->title + ", " + when_text(*made, clock_, true) +
                      (r.when.rrule.empty() ? "" : ", repeating") + (r.place.empty() ? "" : ", at " + r.place) + ".";
      refer(reply, *made);
    } else {
      reply.message = "Added " + r.title + ".";
    }
    if (!r.people.empty() && r.emails.empty()) {
      reply.message += " I didn’t invite " + join_names(r.people) + ": add their e-mail address to send an invitation.";
    }
    return reply;
  }

  // Completes the request on_event() stored, using the candidate whose number the user gave.
  Reply pick(const Request &r) {
    if (memory_.candidates.empty()) return say(texts::kNothingToPick);
    int n = r.ordinal.value_or(0);
    // An ordinal of -1 means the last candidate. A missing ordinal becomes 0 and is turned down by
    // the range check below.
    if (n == -1) n = static_cast<int>(memory_.candidates.size());
    if (n < 1 || n > static_cast<int>(memory_.candidates.size())) return say(texts::kPickOutOfRange);
    // Copied, not referenced, because clearing the candidates below would destroy the element
    // before act() uses it.
    auto chosen = memory_.candidates[static_cast<std::size_t>(n - 1)];
    auto waiting = memory_.waiting;
    memory_.candidates.clear();
    return act(waiting, chosen);
  }

  Reply adjust(const Request &r) {
    if (!memory_.last_touched) return say(texts::kNothingToAdjust);
    // A copy is needed: act() overwrites last_touched and afterwards still reads the old title
    // from this item for the "Renamed" message.
    auto item = *memory_.last_touched;
    Request change = r;
    // Becomes a rename only when a title comes without any time; if a time is given it is treated
    // as a move.
    change.intent = r.when.empty() && !r.title.empty() ? Intent::Rename : Intent::Adjust;
    if (change.intent == Intent::Adjust && r.when.empty()) return say(texts::kMoveWhereNeeded);
    return act(change, item);
  }

  // Asking without a body reads the tasks. When nothing is returned, failure holds the text to
  // show; on success it is left untouched.
  std::optional<json> task_list(std::string &failure) {
    auto answer = tools_.tasks(std::nullopt);
    if (answer.status != 200 || !answer.body.contains("tasks")) {
      failure = error_of(answer, texts::kTasksUnavailable);
      return std::nullopt;
    }
    return answer.body["tasks"];
  }

  Reply add_task(const Request &r) {
    if (r.title.empty()) return say(texts::kTitleNeeded);
    // A task without a day, or with one not after today, goes under "Today". The day serves only
    // to choose the group and is not sent.
    const bool later = r.when.day && *r.when.day > clock_.today();
    json task{{"id", tools_.new_id()}, {"title", r.title}, {"done", false}, {"group", later ? "Upcoming" : "Today"}};
    auto answer = tools_.tasks(json{{"upserts", json::array({task})}, {"deletes", json::array()}});
    if (answer.status != 200) return say(error_of(answer, texts::kTasksUnavailable));
    Reply reply;
    reply.changed = true;
    reply.message = "Added “" + r.title + "” to your tasks" + (later ? " for later." : " for today.");
    return reply;
  }

  Reply complete_task(const Request &r) {
    std::string failure;
    auto list = task_list(failure);
    if (!list) return say(failure);
    std::vector<json> open;
    for (const auto &task : *list) {
      if (task.value("done", false)) continue;
      // names() works on feed items, so the task's title is put into an otherwise unset one to get
      // the same loose matching as for events.
      FeedItem probe;
      probe.title = task.value("title", "");
      if (names(probe, r.target)) open.push_back(task);
    }
    if (open.empty()) return say(texts::kTaskNotFound);
    if (open.size() > 1) {
      std::string text = "Which task do you mean?";
      for (std::size_t i = 0; i < open.size() && i < kMaxCandidates; ++i) {
        text += "\n" + std::to_string(i + 1) + ". " + open[i].value("title", "");
      }
      return say(text);
    }
    auto answer = tools_.tasks(
        json{{"upserts", json::array({{{"id", open[0]["id"]}, {"done", true}}})}, {"deletes", json::array()}});
    if (answer.status != 200) return say(error_of(answer, texts::kTasksUnavailable));
    Reply reply;
    reply.changed = true;
    reply.message = "Marked “" + open[0].value("title", "") + "” as done.";
    return reply;
  }

  Reply list_tasks() {
    std::string failure;
    auto list = task_list(failure);
    if (!list) return say(failure);
    std::string text;
    for (const auto &task : *list) {
      if (task.value("done", false)) continue;
      text += "\n- " + task.value("title", "") + (task.value("group", "") == "Upcoming" ? " (upcoming)" : "");
    }
    // The text stays empty when there are no tasks or all of them are done, and both get the same
    // answer.
    if (text.empty()) return say(texts::kNoTasks);
    return say("Your open tasks:" + text);
  }

  const Clock &clock_;
  Tools &tools_;
  Memory &memory_;
};

} // namespace

std::string time_text(int minute) {
  // Wraps any minute into 0 to 1439; the added 1440 corrects the negative remainder C++ gives. So
  // 1440 becomes 0, "12 AM", and -30 becomes 1410, "11:30 PM".
  minute = ((minute % 1440) + 1440) % 1440;
  int h = minute / 60, m = minute % 60;
  std::string out = std::to_string(h % 12 == 0 ? 12 : h % 12);
  if (m) out += ":" + std::string(m < 10 ? "0" : "") + std::to_string(m);
  return out + (h < 12 ? " AM" : " PM");
}

std::string span_text(int from, int to) {
  auto a = time_text(from), b = time_text(to);
  // "9–10 AM" when both lie in one half of the day.
  if (a.substr(a.size() - 2) == b.substr(b.size() - 2) && to - from < 720 && to < 1440) {
    // Drops three characters, the space and the AM or PM, from the first time.
    return a.substr(0, a.size() - 3) + "\xE2\x80\x93" + b;
  }
  return a + "\xE2\x80\x93" + b;
}

std::string day_text(Days day) {
  static const std::array<std::string_view, 7> kDays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                     "Friday", "Saturday", "Sunday"};
  static const std::array<std::string_view, 12> kMonths{"January",   "February", "March",    "April",
                                                        "May",       "June",     "July",     "August",
                                                        "September", "October",  "November", "December"};
  date::year_month_day ymd(day);
  // Turns the count from Sunday as 0 into one from Monday as 0, to suit the table above: Monday 1
  // becomes 0 and Sunday 0 becomes 6.
  const auto weekday = (date::weekday(day).c_encoding() + 6) % 7;
  return std::string(kDays[weekday]) + ", " + std::string(kMonths[static_cast<unsigned>(ymd.month()) - 1]) + " " +
         std::to_string(static_cast<unsigned>(ymd.day()));
}

// The Planner lives for this call only, so the caller must pass the same memory each time for Pick
// and Adjust to work across requests.
Reply plan(const Request &request, const Clock &clock, Tools &tools, Memory &memory) {
  return Planner(clock, tools, memory).run(request);
}

} // namespace plumdial::assistant
