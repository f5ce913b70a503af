#include "calendar/recurrence.hpp"

#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <memory>

#include <libical/ical.h>

#include "common/text.hpp"

namespace plumdial::calendar {

namespace {

using text::split;

bool positive_integer(std::string_view text, int limit) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value > 0 && value <= limit;
}

bool integer_list(std::string_view text, int low, int high, bool allow_zero) {
  for (auto item : split(text, ',')) {
    if (!item.empty() && (item[0] == '+' || item[0] == '-')) item.remove_prefix(item[0] == '+' ? 1 : 0);
    int value = 0;
    auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (item.empty() || error != std::errc{} || end != item.data() + item.size()) return false;
    if (value < low || value > high || (!allow_zero && value == 0)) return false;
  }
  return true;
}

bool weekday_list(std::string_view text) {
  static constexpr std::string_view kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  for (auto item : split(text, ',')) {
    if (item.size() < 2 || std::ranges::find(kDays, item.substr(item.size() - 2)) == std::end(kDays)) return false;
    auto ordinal = item.substr(0, item.size() - 2);
    if (!ordinal.empty() && !integer_list(ordinal, -53, 53, false)) return false;
  }
  return true;
}

// UNTIL as written: a date, a floating wall time or a UTC time.
using Until = BasicTime;
std::optional<Until> parse_until(std::string_view text) { return parse_basic_time(text); }

struct RuleParts {
  std::string without_until;
  std::optional<Until> until;
};

// Splits UNTIL off: libical compares it against floating start times as if
// they were UTC, so the expansion applies it itself.
RuleParts split_until(std::string_view rrule) {
  RuleParts parts;
  for (auto part : split(rrule, ';')) {
    if (part.starts_with("UNTIL=")) {
      parts.until = parse_until(part.substr(6));
      continue;
    }
    if (!parts.without_until.empty()) parts.without_until += ';';
    parts.without_until += part;
  }
  return parts;
}

icaltimetype ical_time(Wall wall, bool is_date) {
  const auto day = date::floor<date::days>(wall);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss time{wall - day};
  icaltimetype t = icaltime_null_time();
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  if (is_date) {
    t.is_date = 1;
  } else {
    t.hour = static_cast<int>(time.hours().count());
    t.minute = static_cast<int>(time.minutes().count());
    t.second = static_cast<int>(time.seconds().count());
  }
  return t;
}

Wall from_ical(const icaltimetype &t) {
  const Days day{date::year{t.year} / t.month / t.day};
  if (t.is_date) return Wall{day};
  return Wall{day} + std::chrono::hours{t.hour} + std::chrono::minutes{t.minute} + std::chrono::seconds{t.second};
}

// A weekly rule whose weeks don't start on Monday. libical 3.0 counts the
// weeks of such a rule wrongly (FREQ=WEEKLY;INTERVAL=2;WKST=SU, as calendar
// providers write "every other week", lands on the other weeks), so the
// service walks these rules itself: the weeks from the one holding the start,
// INTERVAL weeks apart, each week's days in order from WKST.
struct WeekRule {
  int interval = 1;
  int week_start = 0;    // 0 = Monday
  std::vector<int> days; // offsets from the week's first day, ascending
  std::optional<int> count;
};

int weekday_index(Days day) { return static_cast<int>(date::weekday{day}.iso_encoding()) - 1; }

std::optional<WeekRule> week_rule(std::string_view rule, Days first) {
  static constexpr std::string_view kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  auto code = [](std::string_view text) -> std::optional<int> {
    auto found = std::ranges::find(kDays, text);
    if (found == std::end(kDays)) return std::nullopt;
    return static_cast<int>(found - std::begin(kDays));
  };
  WeekRule out;
  bool weekly = false, own_week = false;
  std::vector<int> weekdays;
  for (auto part : split(rule, ';')) {
    auto eq = part.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto name = part.substr(0, eq), value = part.substr(eq + 1);
    if (name == "FREQ") {
      weekly = value == "WEEKLY";
    } else if (name == "INTERVAL") {
      out.interval = std::max(1, std::atoi(std::string(value).c_str()));
    } else if (name == "COUNT") {
      out.count = std::atoi(std::string(value).c_str());
    } else if (name == "WKST") {
      auto day = code(value);
      if (!day) return std::nullopt;
      out.week_start = *day;
      own_week = *day != 0;
    } else if (name == "BYDAY") {
      for (auto item : split(value, ',')) {
        auto day = code(item);
        if (!day) return std::nullopt; // an ordinal: not a plain weekly rule
        weekdays.push_back(*day);
      }
    } else {
      return std::nullopt;
    }
  }
  if (!weekly || !own_week) return std::nullopt;
  if (weekdays.empty()) weekdays.push_back(weekday_index(first));
  for (int day : weekdays) out.days.push_back((day - out.week_start + 7) % 7);
  std::ranges::sort(out.days);
  out.days.erase(std::unique(out.days.begin(), out.days.end()), out.days.end());
  return out;
}

// The rules calendars hold most — daily, weekly on plain weekdays, monthly on
// days of the month, each with an interval and a count or end — walked here
// on wall times. libical builds ICU calendars for every iterator and asks them
// for every candidate date, most of a feed's time; these rules need none of
// that. Whatever else a rule says (ordinals, positions, months, hours) leaves
// it to libical, and so does a start the rule itself wouldn't pick: there the
// first occurrence is libical's to decide.
struct SimpleRule {
  enum class Freq { daily, weekly, monthly } freq = Freq::daily;
  int interval = 1;
  std::optional<int> count;
  int week_start = 0;          // 0 = Monday
  std::vector<int> weekdays;   // daily: the days kept; weekly: the days of each week
  std::vector<int> month_days; // monthly: 1..31, or -31..-1 counted from the month's end
};

std::optional<int> small_number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int days_in_month(date::year_month ym) {
  return static_cast<int>(static_cast<unsigned>((ym.year() / ym.month() / date::last).day()));
}

std::optional<SimpleRule> simple_rule(std::string_view rule, Wall start) {
  static constexpr std::string_view kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  auto code = [](std::string_view text) -> std::optional<int> {
    auto found = std::ranges::find(kDays, text);
    if (found == std::end(kDays)) return std::nullopt;
    return static_cast<int>(found - std::begin(kDays));
  };
  SimpleRule out;
  std::optional<std::string_view> freq;
  for (auto part : split(rule, ';')) {
    auto eq = part.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto name = part.substr(0, eq), value = part.substr(eq + 1);
    if (name == "FREQ") {
      freq = value;
    } else if (name == "INTERVAL") {
      auto n = small_number(value);
      if (!n || *n < 1 || *n > 1000) return std::nullopt;
      out.interval = *n;
    } else if (name == "COUNT") {
      auto n = small_number(value);
      if (!n || *n < 1 || *n > 10000) return std::nullopt;
      out.count = *n;
    } else if (name == "WKST") {
      auto day = code(value);
      if (!day) return std::nullopt;
      out.week_start = *day;
    } else if (name == "BYDAY") {
      for (auto item : split(value, ',')) {
        auto day = code(item);
        if (!day) return std::nullopt; // an ordinal
        out.weekdays.push_back(*day);
      }
    } else if (name == "BYMONTHDAY") {
      for (auto item : split(value, ',')) {
        if (item.starts_with('+')) item.remove_prefix(1);
        auto n = small_number(item);
        if (!n || *n == 0 || *n < -31 || *n > 31) return std::nullopt;
        out.month_days.push_back(*n);
      }
    } else {
      return std::nullopt;
    }
  }
  const Days first = date::floor<date::days>(start);
  const int first_weekday = static_cast<int>(date::weekday{first}.iso_encoding()) - 1;
  const date::year_month_day ymd{first};
  // A value listed twice is counted twice by libical: its COUNT runs out sooner.
  std::ranges::sort(out.weekdays);
  if (std::adjacent_find(out.weekdays.begin(), out.weekdays.end()) != out.weekdays.end()) return std::nullopt;
  if (std::set<int>(out.month_days.begin(), out.month_days.end()).size() != out.month_days.size()) return std::nullopt;
  if (freq == "DAILY") {
    out.freq = SimpleRule::Freq::daily;
    if (!out.month_days.empty()) return std::nullopt;
    // A day filter on a longer step meets the kept days irregularly.
    if (!out.weekdays.empty() && out.interval != 1) return std::nullopt;
  } else if (freq == "WEEKLY") {
    out.freq = SimpleRule::Freq::weekly;
    if (!out.month_days.empty()) return std::nullopt;
    if (out.weekdays.empty()) out.weekdays.push_back(first_weekday);
  } else if (freq == "MONTHLY") {
    out.freq = SimpleRule::Freq::monthly;
    if (!out.weekdays.empty()) return std::nullopt;
    if (out.month_days.empty()) out.month_days.push_back(static_cast<int>(static_cast<unsigned>(ymd.day())));
  } else {
    return std::nullopt;
  }
  if (!out.weekdays.empty() && !std::ranges::binary_search(out.weekdays, first_weekday)) return std::nullopt;
  if (out.freq == SimpleRule::Freq::monthly) {
    const int day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    const int last = days_in_month(ymd.year() / ymd.month());
    if (std::ranges::none_of(out.month_days, [&](int d) { return d == day || last + 1 + d == day; }))
      return std::nullopt;
  }
  return out;
}

struct IteratorFree {
  void operator()(icalrecur_iterator *it) const { icalrecur_iterator_free(it); }
};

// The walks below gather a series' starts in [wall_from, wall_to] and tell
// whether they stopped before its end: past kMaxIterations candidates, or on
// finding more than `limit` starts there (a rule stored before rules were
// bounded can hold thousands a day).
struct Walk {
  bool cut = false;
  std::size_t candidates = 0; // the dates looked at, wherever they fell
};

Walk walk_weeks(const WeekRule &rule, Wall start, Wall wall_from, Wall wall_to,
                const std::function<bool(Wall)> &past_until, std::size_t limit, std::set<Wall> &starts) {
  const Days first_day = date::floor<date::days>(start);
  const auto time_of_day = start - Wall{first_day};
  const date::days step{7 * rule.interval};
  Days week = first_day - date::days{(weekday_index(first_day) - rule.week_start + 7) % 7};
  // Without a COUNT the weeks before the range matter to nothing: straight
  // to the last one that starts a week before it.
  if (!rule.count) {
    const auto ahead = (date::floor<date::days>(wall_from) - date::days{7} - week).count() / step.count();
    if (ahead > 0) week += step * ahead;
  }
  int fired = 0;
  std::size_t found = 0;
  Walk walk;
  for (int i = 0; i < kMaxIterations; ++i, week += step) {
    for (int offset : rule.days) {
      ++walk.candidates;
      const Wall wall = Wall{week + date::days{offset}} + time_of_day;
      if (wall < start) continue;
      if ((rule.count && fired >= *rule.count) || wall > wall_to || past_until(wall)) return walk;
      ++fired;
      if (wall < wall_from) continue;
      if (++found > limit) return Walk{true, walk.candidates};
      starts.insert(wall);
    }
  }
  return Walk{true, walk.candidates};
}

// What last_start needs of a simple rule's walk, whose starts come in order
// and each once: how many, and the last, without keeping thousands of them.
struct CountAndLast {
  std::size_t count = 0;
  std::optional<Wall> last;
  void insert(Wall wall) {
    ++count;
    last = wall;
  }
};

// A simple rule's starts, as walk_rule would find them with libical, handed
// to `starts` in order.
template <typename Starts>
Walk walk_simple(const SimpleRule &rule, Wall start, Wall wall_from, Wall wall_to,
                 const std::function<bool(Wall)> &past_until, std::size_t limit, Starts &starts) {
  const Days first_day = date::floor<date::days>(start);
  const auto time_of_day = start - Wall{first_day};
  const Days from_day = date::floor<date::days>(wall_from);
  int fired = 0;
  std::size_t found = 0;
  Walk walk;
  // Each candidate in order; false once the walk is over.
  const auto take = [&](Days day) {
    ++walk.candidates;
    const Wall wall = Wall{day} + time_of_day;
    if (wall < start) return true;
    if ((rule.count && fired >= *rule.count) || wall > wall_to || past_until(wall)) return false;
    ++fired;
    if (wall < wall_from) return true;
    if (++found > limit) {
      walk.cut = true;
      return false;
    }
    starts.insert(wall);
    return true;
  };
  // Without a COUNT the periods before the range matter to nothing: the walk
  // begins a period or more before it.
  const auto periods_ahead = [&](long long distance, long long period) -> long long {
    if (rule.count || distance <= 0) return 0;
    return std::max(0LL, distance / period - 1);
  };
  switch (rule.freq) {
  case SimpleRule::Freq::daily: {
    const long long ahead = periods_ahead((from_day - first_day).count(), rule.interval);
    Days day = first_day + date::days{ahead * rule.interval};
    for (int i = 0; i < kMaxIterations; ++i, day += date::days{rule.interval}) {
      if (!rule.weekdays.empty() && !std::ranges::binary_search(rule.weekdays, weekday_index(day))) continue;
      if (!take(day)) return walk;
    }
    break;
  }
  case SimpleRule::Freq::weekly: {
    std::vector<int> offsets;
    for (int day : rule.weekdays) offsets.push_back((day - rule.week_start + 7) % 7);
    std::ranges::sort(offsets);
    const date::days step{7 * rule.interval};
    Days week = first_day - date::days{(weekday_index(first_day) - rule.week_start + 7) % 7};
    week += step * periods_ahead((from_day - week).count(), step.count());
    for (int i = 0; i < kMaxIterations; ++i, week += step) {
      for (int offset : offsets) {
        if (!take(week + date::days{offset})) return walk;
      }
    }
    break;
  }
  case SimpleRule::Freq::monthly: {
    const date::year_month_day first{first_day}, from{from_day};
    date::year_month month = first.year() / first.month();
    const auto months_between = (from.year() / from.month() - month).count();
    month += date::months{periods_ahead(months_between, rule.interval) * rule.interval};
    std::vector<int> days;
    for (int i = 0; i < kMaxIterations; ++i, month += date::months{rule.interval}) {
      const int last = days_in_month(month);
      days.clear();
      for (int d : rule.month_days) {
        const int day = d > 0 ? d : last + 1 + d;
        if (day >= 1 && day <= last) days.push_back(day);
      }
      std::ranges::sort(days);
      days.erase(std::unique(days.begin(), days.end()), days.end());
      for (int day : days) {
        if (!take(Days{month / static_cast<unsigned>(day)})) return walk;
      }
    }
    break;
  }
  }
  walk.cut = true;
  return walk;
}

// Without a COUNT the walk starts at `skip_to` (when after the start).
Result<Walk> walk_rule(const std::string &text, Wall start, bool all_day, Wall skip_to, Wall wall_from, Wall wall_to,
                       const std::function<bool(Wall)> &past_until, std::size_t limit, std::set<Wall> &starts) {
  icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
  if (rule.freq == ICAL_NO_RECURRENCE) {
    icalerror_clear_errno();
    return Error{"libical refused the rule"};
  }
  std::unique_ptr<icalrecur_iterator, IteratorFree> it(icalrecur_iterator_new(rule, ical_time(start, all_day)));
  if (!it) {
    icalerror_clear_errno();
    return Error{"libical can’t iterate the rule"};
  }
  // With COUNT the series has to be counted from its start.
  if (rule.count == 0 && skip_to > start) icalrecur_iterator_set_start(it.get(), ical_time(skip_to, all_day));
  std::size_t found = 0;
  Walk walk;
  for (int i = 0; i < kMaxIterations; ++i) {
    icaltimetype next = icalrecur_iterator_next(it.get());
    ++walk.candidates;
    if (icaltime_is_null_time(next)) return walk;
    const Wall wall = from_ical(next);
    if (wall > wall_to || past_until(wall)) return walk;
    if (wall < start || wall < wall_from) continue;
    // A value listed twice (BYHOUR=9,9) comes twice: counted once.
    if (starts.insert(wall).second && ++found > limit) return Walk{true, walk.candidates};
  }
  return Walk{true, walk.candidates};
}

} // namespace

namespace {

constexpr std::string_view kNeverOccurs = "The repeat rule never finds a day to repeat on.";

// Whether a rule can find a day at all, judged from its parts alone. libical
// looks for a rule's first occurrence (and each next one) centuries ahead
// before it gives up, seconds of work per expansion: a stored rule that
// never occurs would slow every feed that holds it. Refused here:
// - a weekday ordinal past what the period holds (the 6th Monday of a month),
//   or one on a daily or weekly rule, which has no place for it;
// - month days that none of the months has (30 February);
// - a BYSETPOS past the number of candidates a period can give.
bool can_occur(std::string_view rrule) {
  std::string_view freq;
  std::vector<std::string_view> byday, bymonthday, bymonth, byhour, byminute, bysecond, bysetpos;
  for (auto part : split(rrule, ';')) {
    auto eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    auto name = part.substr(0, eq), value = part.substr(eq + 1);
    auto list = split(value, ',');
    if (name == "FREQ")
      freq = value;
    else if (name == "BYDAY")
      byday = list;
    else if (name == "BYMONTHDAY")
      bymonthday = list;
    else if (name == "BYMONTH")
      bymonth = list;
    else if (name == "BYHOUR")
      byhour = list;
    else if (name == "BYMINUTE")
      byminute = list;
    else if (name == "BYSECOND")
      bysecond = list;
    else if (name == "BYSETPOS")
      bysetpos = list;
  }
  auto number = [](std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  // Weekday ordinals: "-1SU" → -1, "MO" → 0.
  const int ordinal_limit = freq == "MONTHLY" || (freq == "YEARLY" && !bymonth.empty()) ? 5 : freq == "YEARLY" ? 53 : 0;
  std::size_t weekday_candidates = 0;
  for (auto day : byday) {
    const int ordinal = number(day.substr(0, day.size() - 2));
    if (std::abs(ordinal) > ordinal_limit) return false;
    weekday_candidates += ordinal != 0 ? 1 : 5;
  }
  // Some month must hold one of the month days (the longest February: 29).
  constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (!bymonthday.empty() && !bymonth.empty()) {
    bool any = false;
    for (auto m : bymonth) {
      for (auto d : bymonthday) any = any || std::abs(number(d)) <= kMonthDays[number(m) - 1];
    }
    if (!any) return false;
  }
  if (!bysetpos.empty()) {
    // The most candidates one period can hold, counted generously.
    std::size_t days = 1;
    if (freq == "WEEKLY") days = byday.empty() ? 1 : byday.size();
    if (freq == "MONTHLY") days = !bymonthday.empty() ? bymonthday.size() : byday.empty() ? 1 : weekday_candidates;
    if (freq == "YEARLY") days = 366;
    auto times = [](const std::vector<std::string_view> &list) { return list.empty() ? std::size_t{1} : list.size(); };
    const std::size_t candidates = days * times(byhour) * times(byminute) * times(bysecond);
    for (auto position : bysetpos) {
      if (static_cast<std::size_t>(std::abs(number(position))) > candidates) return false;
    }
  }
  return true;
}

// What makes the rule unreadable or empty. Rules stored before their
// density was bounded are still read by the expansion, within its caps.
Result<void> shape_problem(std::string_view rrule) {
  if (rrule.starts_with("RRULE:")) rrule.remove_prefix(6);
  bool has_freq = false, has_count = false, has_until = false;
  for (auto part : split(rrule, ';')) {
    auto eq = part.find('=');
    if (eq == std::string_view::npos)
      return Error{"The repeat rule has a part without a value: “" + std::string(part) + "”."};
    auto name = part.substr(0, eq);
    auto value = part.substr(eq + 1);
    if (name == "FREQ") {
      has_freq = true;
      if (value == "SECONDLY" || value == "MINUTELY" || value == "HOURLY") {
        return Error{"Events can repeat daily, weekly, monthly or yearly, not “" + std::string(value) + "”."};
      }
      if (value != "DAILY" && value != "WEEKLY" && value != "MONTHLY" && value != "YEARLY") {
        return Error{"The repeat rule’s frequency “" + std::string(value) + "” isn’t one Plumdial knows."};
      }
    } else if (name == "INTERVAL") {
      if (!positive_integer(value, 1000)) return Error{"The repeat interval must be a whole number from 1 to 1000."};
    } else if (name == "COUNT") {
      has_count = true;
      if (!positive_integer(value, 10000))
        return Error{"The number of repeats must be a whole number from 1 to 10000."};
    } else if (name == "UNTIL") {
      has_until = true;
      if (!parse_until(value)) return Error{"The repeat rule’s end date “" + std::string(value) + "” isn’t a date."};
    } else if (name == "BYDAY") {
      if (!weekday_list(value)) return Error{"The repeat rule’s weekdays “" + std::string(value) + "” aren’t valid."};
    } else if (name == "BYMONTHDAY") {
      if (!integer_list(value, -31, 31, false)) return Error{"The repeat rule’s days of the month aren’t valid."};
    } else if (name == "BYMONTH") {
      if (!integer_list(value, 1, 12, false)) return Error{"The repeat rule’s months aren’t valid."};
    } else if (name == "BYSETPOS") {
      if (!integer_list(value, -366, 366, false)) return Error{"The repeat rule’s positions aren’t valid."};
    } else if (name == "BYYEARDAY") {
      if (!integer_list(value, -366, 366, false)) return Error{"The repeat rule’s days of the year aren’t valid."};
    } else if (name == "BYWEEKNO") {
      // Counted from the start of the year only: libical reads outside its
      // own tables for a week counted from the end (BYWEEKNO=-5), and crashes.
      if (!integer_list(value, 1, 53, false)) return Error{"The repeat rule’s week numbers aren’t valid."};
    } else if (name == "BYHOUR" || name == "BYMINUTE" || name == "BYSECOND") {
      // No more values than the hour, minute or second has: libical refuses
      // a longer list, repeats or not.
      const int high = name == "BYHOUR" ? 23 : 59;
      if (!integer_list(value, 0, high, true) || std::ranges::count(value, ',') > high) {
        return Error{"The repeat rule’s times aren’t valid."};
      }
    } else if (name == "WKST") {
      if (!weekday_list(value) || value.size() != 2) return Error{"The repeat rule’s week start isn’t a weekday."};
    } else {
      return Error{"The repeat rule has a part Plumdial doesn’t know: “" + std::string(name) + "”."};
    }
  }
  if (!has_freq) return Error{std::string("The repeat rule doesn’t say how often the event repeats.")};
  if (has_count && has_until)
    return Error{std::string("The repeat rule can end after a number of times or on a date, not both.")};
  if (!can_occur(rrule)) return Error{std::string(kNeverOccurs)};
  return {};
}

} // namespace

std::size_t repeats_per_day(std::string_view rrule) {
  if (rrule.starts_with("RRULE:")) rrule.remove_prefix(6);
  std::size_t times = 1;
  for (auto part : split(rrule, ';')) {
    if (!part.starts_with("BYHOUR=") && !part.starts_with("BYMINUTE=") && !part.starts_with("BYSECOND=")) continue;
    // Told apart by value: libical gives a repeated value twice, and the
    // expansion keeps one.
    std::set<int> values;
    for (auto item : split(part.substr(part.find('=') + 1), ',')) {
      if (item.starts_with('+')) item.remove_prefix(1);
      int value = 0;
      std::from_chars(item.data(), item.data() + item.size(), value);
      values.insert(value);
    }
    times *= std::max<std::size_t>(1, values.size());
  }
  return times;
}

Result<void> check_rule(std::string_view rrule) {
  if (auto shaped = shape_problem(rrule); !shaped) return std::move(shaped).error();
  if (const auto times = repeats_per_day(rrule); times > kMaxRepeatsPerDay) {
    return Error{"Events can repeat at most " + std::to_string(kMaxRepeatsPerDay) +
                 " times a day; the rule’s hours, minutes and seconds make " + std::to_string(times) + "."};
  }
  return {};
}

const date::time_zone *zone_of(const EventRecord &event, const date::time_zone *floating) {
  if (event.zone.empty()) return floating;
  const auto *zone = find_zone(event.zone);
  return zone ? zone : floating;
}

bool is_series(const EventRecord &event) { return !event.rrule.empty() || !event.rdates.empty(); }

Instant start_instant(const EventRecord &event, Wall wall, const date::time_zone *zone) {
  const auto start = parse_wall(event.start);
  return to_utc(wall, zone, start && wall == *start && event.start_later);
}

std::chrono::seconds timed_length(const EventRecord &event, const date::time_zone *zone) {
  const auto start = parse_wall(event.start);
  const auto end = parse_wall(event.end);
  if (!start || !end) return std::chrono::seconds{0};
  return std::max(std::chrono::seconds{0},
                  to_utc(*end, zone, event.end_later) - to_utc(*start, zone, event.start_later));
}

Window window_of_days(Days first, Days end) {
  return Window{
      .from = Instant{first.time_since_epoch()} - std::chrono::hours{14},
      .to = Instant{end.time_since_epoch()} + std::chrono::hours{12},
      .first_day = first,
      .end_day = end,
  };
}

Window window_of_instants(Instant from, Instant to) {
  return Window{
      .from = from,
      .to = to,
      .first_day = Days{date::floor<date::days>(from).time_since_epoch()} - date::days{1},
      .end_day = Days{date::floor<date::days>(to).time_since_epoch()} + date::days{2},
  };
}

std::string occurrence_event_id(const std::string &master_id, const Occurrence &occurrence) {
  if (occurrence.all_day) return master_id + "_" + date::format("%Y%m%d", occurrence.start_day);
  return master_id + "_" + compact_utc(occurrence.start);
}

bool walks_itself(std::string_view rrule, Wall start) {
  if (rrule.starts_with("RRULE:")) rrule.remove_prefix(6);
  const auto parts = split_until(rrule);
  return week_rule(parts.without_until, date::floor<date::days>(start)) ||
         simple_rule(parts.without_until, start).has_value();
}

Result<Expansion> expand_bounded(const EventRecord &event, const Window &window, const date::time_zone *floating,
                                 const std::set<std::string> &overridden, RuleWalker walker) {
  const date::time_zone *zone = event.zone.empty() ? floating : find_zone(event.zone);
  if (!event.all_day && !zone) return Error{"unknown time zone “" + event.zone + "”"};

  // Every wall time of the series, in the form of EventRecord::start.
  auto parse = [&](const std::string &text) -> std::optional<Wall> {
    if (event.all_day) {
      auto day = parse_date(text);
      return day ? std::optional<Wall>(Wall{*day}) : std::nullopt;
    }
    return parse_wall(text);
  };
  auto format = [&](Wall wall) {
    return event.all_day ? format_date(date::floor<date::days>(wall)) : format_wall(wall);
  };

  auto start = parse(event.start);
  auto end = parse(event.end);
  if (!start || !end) return Error{"start or end “" + event.start + "”/“" + event.end + "” isn’t a time"};
  if (*end < *start) end = start;

  // Excluded instants too: an occurrence whose wall time the clocks skip
  // (02:30 read as 03:30) is also excluded by the wall time it really has.
  std::set<Instant> excluded;
  if (!event.all_day) {
    for (const auto &text : event.exdates) {
      if (auto wall = parse_wall(text)) excluded.insert(to_utc(*wall, zone));
    }
  }

  // Looked up once per candidate: a long-running series collects hundreds
  // of exceptions.
  const std::set<std::string_view> excluded_walls(event.exdates.begin(), event.exdates.end());

  // Read once per expansion, not once per occurrence: the feed expands every
  // series of the range on each request.
  const auto length = event.all_day ? std::chrono::seconds{0} : timed_length(event, zone);
  std::vector<Occurrence> found;
  auto emit = [&](Wall wall) {
    const auto key = format(wall);
    if (overridden.contains(key)) return;
    if (excluded_walls.contains(key)) return;
    Occurrence occurrence{.recurrence_id = key, .all_day = event.all_day};
    if (event.all_day) {
      occurrence.start_day = date::floor<date::days>(wall);
      occurrence.end_day = occurrence.start_day + date::floor<date::days>(*end - *start);
      if (occurrence.end_day == occurrence.start_day) occurrence.end_day += date::days{1};
      if (occurrence.start_day >= window.end_day || occurrence.end_day <= window.first_day) return;
    } else {
      // The exact length of the original, so an occurrence that spans a DST
      // change lasts as long as the original did.
      occurrence.start = to_utc(wall, zone, wall == *start && event.start_later);
      if (excluded.contains(occurrence.start)) return;
      occurrence.end = occurrence.start + length;
      const bool touches =
          occurrence.end > window.from || (occurrence.end == occurrence.start && occurrence.start >= window.from);
      if (occurrence.start >= window.to || !touches) return;
    }
    found.push_back(std::move(occurrence));
  };

  // No zone is more than 14 hours from UTC: these wall-time bounds hold the
  // window in any zone.
  const Wall wall_from = Wall{window.from.time_since_epoch()} - std::chrono::hours{14} - (*end - *start);
  const Wall wall_to = Wall{window.to.time_since_epoch()} + std::chrono::hours{14};

  std::set<Wall> starts;
  bool cut = false;
  std::size_t candidates = 0;
  const bool dense = !event.rrule.empty() && repeats_per_day(event.rrule) > kMaxRepeatsPerDay;
  if (event.rrule.empty()) {
    starts.insert(*start);
  } else {
    if (auto shaped = shape_problem(event.rrule); !shaped) return shaped.error();
    auto parts = split_until(event.rrule.starts_with("RRULE:") ? event.rrule.substr(6) : event.rrule);
    auto past_until = [&](Wall wall) {
      if (!parts.until) return false;
      const auto &u = *parts.until;
      return (u.day && date::floor<date::days>(wall) > *u.day) || (u.wall && wall > *u.wall) ||
             (u.utc && (event.all_day ? Instant{wall.time_since_epoch()} : to_utc(wall, zone)) > *u.utc);
    };
    const Days first_day = date::floor<date::days>(*start);
    // A week early: libical's iterator can skip the first occurrences of a
    // period when started in the middle of it. A dense rule starts where the
    // window does in the event's zone (an hour early for a repeated hour):
    // the margins the walk keeps for every zone hold a day and more of one
    // repeating every second, ten times what a window may show of a series.
    // Stored before rules were bounded, it may well miss its first few.
    Wall skip_to = date::floor<date::days>(wall_from) - date::days{7};
    if (dense) {
      skip_to =
          event.all_day ? Wall{window.first_day} : to_wall(window.from, zone) - (*end - *start) - std::chrono::hours{1};
    }
    Walk walk;
    if (auto weeks = week_rule(parts.without_until, first_day)) {
      walk = walk_weeks(*weeks, *start, wall_from, wall_to, past_until, kMaxOccurrences, starts);
    } else if (auto simple =
                   walker == RuleWalker::own_where_known ? simple_rule(parts.without_until, *start) : std::nullopt) {
      walk = walk_simple(*simple, *start, wall_from, wall_to, past_until, kMaxOccurrences, starts);
    } else if (auto walked = walk_rule(parts.without_until, *start, event.all_day, skip_to, wall_from, wall_to,
                                       past_until, kMaxOccurrences, starts);
               !walked) {
      return Error{walked.error().message + " “" + event.rrule + "”"};
    } else {
      walk = *walked;
    }
    cut = walk.cut;
    candidates = walk.candidates;
  }
  for (const auto &rdate : event.rdates) {
    if (auto wall = parse(rdate)) starts.insert(*wall);
  }
  for (const auto &wall : starts) {
    if (wall < wall_from || wall > wall_to) continue;
    if (found.size() == kMaxOccurrences) {
      cut = true;
      break;
    }
    emit(wall);
  }
  const std::size_t cost = dense ? std::max(found.size(), candidates) : found.size();
  return Expansion{std::move(found), cut, cost};
}

Result<std::vector<Occurrence>> expand(const EventRecord &event, const Window &window, const date::time_zone *floating,
                                       const std::set<std::string> &overridden) {
  auto expanded = expand_bounded(event, window, floating, overridden);
  if (!expanded) return expanded.error();
  return std::move(expanded->occurrences);
}

std::optional<Wall> last_start(const EventRecord &event, RuleWalker walker) {
  const auto parse = [&](const std::string &text) -> std::optional<Wall> {
    if (event.all_day) {
      auto day = parse_date(text);
      return day ? std::optional<Wall>(Wall{*day}) : std::nullopt;
    }
    return parse_wall(text);
  };
  auto start = parse(event.start);
  if (!start) return std::nullopt;
  Wall last = *start;
  for (const auto &rdate : event.rdates) {
    auto wall = parse(rdate);
    if (!wall) return std::nullopt;
    last = std::max(last, *wall);
  }
  if (event.rrule.empty()) return last;
  if (!shape_problem(event.rrule)) return std::nullopt;
  auto parts = split_until(event.rrule.starts_with("RRULE:") ? event.rrule.substr(6) : event.rrule);
  if (parts.until) {
    // The bound itself, read in the widest sense: a date ends with its day, a
    // UTC time is no more than 14 hours from any wall clock.
    const auto &u = *parts.until;
    if (u.day) return std::max(last, Wall{*u.day + date::days{1}});
    if (u.wall) return std::max(last, *u.wall);
    if (u.utc) return std::max(last, Wall{u.utc->time_since_epoch()} + std::chrono::hours{14});
    return std::nullopt;
  }
  const auto count_at = parts.without_until.find("COUNT=");
  if (count_at == std::string::npos) return std::nullopt;
  std::size_t count = 0;
  for (auto i = count_at + 6;
       i < parts.without_until.size() && std::isdigit(static_cast<unsigned char>(parts.without_until[i])); ++i)
    count = count * 10 + static_cast<std::size_t>(parts.without_until[i] - '0');
  // A COUNT is only known by walking the series from its start.
  std::set<Wall> starts;
  const Wall far = Wall{date::local_days{date::year{9999} / 1 / 1}};
  const auto never = [](Wall) { return false; };
  // Bounded as an expansion is: a COUNT past what rules may hold (one stored
  // before they were bounded) leaves the end unknown below.
  if (auto weeks = week_rule(parts.without_until, date::floor<date::days>(*start))) {
    walk_weeks(*weeks, *start, *start, far, never, kMaxOccurrences, starts);
  } else if (auto simple =
                 walker == RuleWalker::own_where_known ? simple_rule(parts.without_until, *start) : std::nullopt) {
    CountAndLast walked;
    walk_simple(*simple, *start, *start, far, never, kMaxOccurrences, walked);
    if (walked.count < count) return std::nullopt;
    return walked.last ? std::max(last, *walked.last) : last;
  } else if (!walk_rule(parts.without_until, *start, event.all_day, *start, *start, far, never, kMaxOccurrences,
                        starts)) {
    return std::nullopt;
  }
  // Fewer than COUNT found means the walk gave up early: the end stays unknown.
  if (starts.size() < count) return std::nullopt;
  if (!starts.empty()) last = std::max(last, *starts.rbegin());
  return last;
}

} // namespace plumdial::calendar
