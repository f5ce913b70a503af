/*
 * Reads a guest's wish by taking known phrases out of its text one after another: first a day or
 * span of days, then a part of the day, a clock time, and words that set no limit. The hits set a
 * half-open range of days and one of start minutes, and leave a space behind. Once the fillers are
 * gone too, leftover text rejects the wish; otherwise the slots are filtered by both ranges in the
 * zone's wall time.
 */
#include "booking/day_request.hpp"

#include <array>
#include <regex>

#include "common/text.hpp"

namespace plumdial::booking {

namespace {

using calendar::Days;

// Sunday comes first because c_encoding counts from Sunday as 0, so an index here is a weekday
// number.
constexpr std::array kWeekdays{"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
constexpr std::array kMonths{"january", "february", "march",     "april",   "may",      "june",
                             "july",    "august",   "september", "october", "november", "december"};

// A match's groups, kept apart from the text they came from.
struct Match {
  std::vector<std::string> groups;
  std::vector<bool> present;
  std::string operator[](std::size_t i) const { return groups[i]; }
  bool matched(std::size_t i) const { return present[i]; }
};

// Replaces the first match with a space; the match, when there was one.
std::optional<Match> take(std::string &text, const std::regex &pattern) {
  // The smatch points into text, so its groups are copied out before text is rewritten below.
  std::smatch match;
  if (!std::regex_search(text, match, pattern)) return std::nullopt;
  Match kept;
  for (const auto &group : match) {
    kept.groups.push_back(group.str());
    kept.present.push_back(group.matched);
  }
  const auto at = static_cast<std::size_t>(match.position(0));
  const auto length = static_cast<std::size_t>(match.length(0));
  text = text.substr(0, at) + " " + text.substr(at + length);
  return kept;
}

std::optional<Days> real_date(int year, unsigned month, unsigned day) {
  const date::year_month_day ymd{date::year(year), date::month(month), date::day(day)};
  if (!ymd.ok()) return std::nullopt;
  return Days(ymd);
}

// The patterns pass one to four digits, so stoi neither throws nor overflows.
int number(const std::string &digits) { return std::stoi(digits); }

} // namespace

DayRequest parse_day_request(std::string_view wish, const std::vector<Range> &slots, const date::time_zone *zone,
                             calendar::Instant now) {
  const DayRequest rejected;
  if (!zone) return rejected;
  std::string text = text::lower(wish);
  std::erase_if(text, [](char c) { return c == '?' || c == ',' || c == '!'; });
  text = std::regex_replace(text, std::regex(R"((\d)(st|nd|rd|th)\b)"), "$1");

  const Days today = date::floor<date::days>(calendar::to_wall(now, zone));
  const int weekday = static_cast<int>(date::weekday(today).c_encoding());
  // Days back to Monday: Wednesday is 3, giving 9 % 7 = 2; Sunday is 0, giving 6, so it ends its
  // week rather than starting one.
  const Days monday = today - date::days((weekday + 6) % 7);
  // The day in from is included and the one in until is not; both stay empty when the wish names
  // no day.
  std::optional<Days> from, until;
  // Start minutes counted from midnight: earliest is included, latest is not, and 1440 is the end
  // of the day.
  int earliest = 0, latest = 1440;
  bool recognised = false;
  const auto one_day = [&](Days day) {
    from = day;
    until = day + date::days(1);
    recognised = true;
  };

  std::string weekday_names, month_names;
  for (const char *name : kWeekdays) weekday_names += std::string(weekday_names.empty() ? "" : "|") + name;
  for (const char *name : kMonths) month_names += std::string(month_names.empty() ? "" : "|") + name;

  // The longest phrase goes first: taking "tomorrow" before it would leave "day after" behind and
  // reject the wish.
  if (take(text, std::regex(R"(\bday after tomorrow\b)"))) {
    one_day(today + date::days(2));
  } else if (take(text, std::regex(R"(\btomorrow\b)"))) {
    one_day(today + date::days(1));
  } else if (auto m = take(text, std::regex(R"(\b(today|tonight)\b)"))) {
    one_day(today);
    if ((*m)[1] == "tonight") earliest = std::max(earliest, 1020);
  } else if (auto m = take(text, std::regex(R"(\b(this|next)\s+week\b)"))) {
    const bool next = (*m)[1] == "next";
    from = next ? monday + date::days(7) : today;
    until = monday + date::days(next ? 14 : 7);
    recognised = true;
  } else if (take(text, std::regex(R"(\b(this\s+)?weekend\b)"))) {
    // Saturday is monday plus 5. On a Sunday today is later, so only that day remains.
    from = std::max(today, monday + date::days(5));
    until = monday + date::days(7);
    recognised = true;
  } else if (auto m = take(text, std::regex(R"(\b(?:(this|next)\s+)?()" + weekday_names + R"()\b)"))) {
    const auto wanted = static_cast<int>(std::ranges::find(kWeekdays, (*m)[2]) - kWeekdays.begin());
    int ahead = (wanted - weekday + 7) % 7;
    // "next friday" on a Wednesday is (5 - 3 + 7) % 7 = 2 days ahead, the coming Friday; "next"
    // adds a week only when today is that weekday.
    if ((*m)[1] == "next" && ahead == 0) ahead = 7;
    one_day(today + date::days(ahead));
  } else if (auto m = take(text, std::regex(R"(\b(\d{4})-(\d{2})-(\d{2})\b)"))) {
    auto day = real_date(number((*m)[1]), number((*m)[2]), number((*m)[3]));
    if (!day) return rejected;
    one_day(*day);
  } else if (auto m = take(text, std::regex(R"(\b()" + month_names + R"()\s+(\d{1,2})(?:\s+(\d{4}))?\b)"))) {
    const auto month = static_cast<unsigned>(std::ranges::find(kMonths, (*m)[1]) - kMonths.begin() + 1);
    const int this_year = static_cast<int>(date::year_month_day(today).year());
    const auto day_number = static_cast<unsigned>(number((*m)[2]));
    auto day = real_date(m->matched(3) ? number((*m)[3]) : this_year, month, day_number);
    if (!day) return rejected;
    // A date without a year that has passed moves to next year: october 3 asked on 14 October 2026
    // means 2027. A written year is kept.
    if (!m->matched(3) && *day < today) {
      day = real_date(this_year + 1, month, day_number);
      if (!day) return rejected;
    }
    one_day(*day);
  }

  const std::array<std::tuple<const char *, int, int>, 3> parts{
      {{"morning", 0, 720}, {"afternoon", 720, 1020}, {"evening", 1020, 1440}}};
  for (const auto &[word, low, high] : parts) {
    if (take(text, std::regex(std::string(R"(\b)") + word + R"(\b)"))) {
      earliest = std::max(earliest, low);
      latest = std::min(latest, high);
      recognised = true;
      break;
    }
  }

  std::optional<Match> time =
      take(text, std::regex(R"((?:\b(after|before|at)\s+)?\b(\d{1,2})(?::(\d{2}))?\s*(am|pm)\b)"));
  std::optional<int> minute;
  if (time) {
    const int hour = number((*time)[2]);
    const int minutes = time->matched(3) ? number((*time)[3]) : 0;
    if (minutes > 59 || hour < 1 || hour > 12) return rejected;
    // 12 counts as 0 before pm adds its 12 hours: 12am is 0, 12pm is 720, 6:30 pm is 1110.
    minute = (hour % 12 + ((*time)[4] == "pm" ? 12 : 0)) * 60 + minutes;
  } else if ((time = take(text, std::regex(R"((?:\b(after|before|at)\s+)?\b(\d{1,2}):(\d{2})\b)")))) {
    const int hour = number((*time)[2]);
    const int minutes = number((*time)[3]);
    if (minutes > 59 || hour > 23) return rejected;
    minute = hour * 60 + minutes;
  }
  if (minute) {
    const auto how = (*time)[1];
    if (how == "after") {
      earliest = std::max(earliest, *minute);
    } else if (how == "before") {
      latest = std::min(latest, *minute);
    } else {
      // A plain time fits only slots starting in that very minute: 3pm gives 900 to 901.
      earliest = *minute;
      latest = *minute + 1;
    }
    recognised = true;
  }

  if (take(text, std::regex(R"(\b(first available|next available|anytime|any time|whenever|soon)\b)"))) {
    recognised = true;
  }
  // Whole words only: "meet" goes, "meeting" would stay and reject the wish.
  static const std::regex fillers(R"((^|\s)(first available|next available|anytime|any time|whenever|soon|)"
                                  R"(can we meet|can i book|i would like|i'd like|i want|let's meet|lets meet|meet|)"
                                  R"(book|on|in|the|please|sometime)(?=\s|$))");
  // Repeats until a pass changes nothing. It ends because a filler is longer than the space that
  // replaces it.
  for (std::string before; before != text;) {
    before = text;
    text = std::regex_replace(text, fillers, " ");
  }
  if (!recognised || text.find_first_not_of(" \t\n\r") != std::string::npos) return rejected;

  DayRequest out;
  out.understood = true;
  // Also set when a span shrinks to one day, as "this weekend" does on a Sunday.
  if (from && until && *until - *from == date::days(1)) out.day = *from;
  for (const auto &slot : slots) {
    if (slot.start < now) continue;
    const auto wall = calendar::to_wall(slot.start, zone);
    const Days day = date::floor<date::days>(wall);
    if (from && (day < *from || day >= *until)) continue;
    // Wall time less its own midnight, so a clock change doesn't shift the minute: 14:30 is 870.
    const auto minute_of_day = static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(wall - day).count());
    if (minute_of_day < earliest || minute_of_day >= latest) continue;
    out.slots.push_back(slot);
  }
  return out;
}

} // namespace plumdial::booking
