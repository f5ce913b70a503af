/*
 * Turns an English request into a structured Request by ordered rules. The text is cut into
 * tokens, and a vector of flags beside them records which words have been read. The Scanner walks
 * a stretch of tokens, turns time expressions into a When and flags the words it took.
 * read_request() tests the opening words against one intent after another, flags the command
 * words, has the times scanned, and makes the title or target from the words still unflagged. So
 * the order matters twice: an earlier rule hides the later ones, and times must be scanned before
 * the leftover words are collected.
 */
#include "assistant/phrases.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

namespace plumdial::assistant {

namespace {

using namespace std::chrono_literals;

// One word in two spellings: raw as written, for titles and names, and low, which the rules
// compare. The two can differ in more than case: "Ana's" has low "ana", and "3p.m." has low "3pm".
struct Token {
  std::string raw;
  std::string low;
};

// False for an empty string, so a caller that goes on to atoi() has at least one digit in hand.
bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](unsigned char c) { return std::isdigit(c); });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Words split at white space and commas, trailing punctuation and possessive
// endings dropped, "a.m." spelt "am", and "3-4pm" read as "3 to 4pm".
std::vector<Token> tokenize(std::string_view text) {
  // The typographic dashes and the apostrophe are three bytes each in UTF-8. They become ASCII
  // here because the rules further down compare single bytes such as '-' and the ending "'s".
  std::string spaced;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An en dash or em dash between words reads as a hyphen.
    if (text.substr(i, 3) == "\xE2\x80\x93" || text.substr(i, 3) == "\xE2\x80\x94") {
      spaced += '-';
      // Two here and one from the loop step over the three bytes of the character.
      i += 2;
      continue;
    }
    if (text.substr(i, 3) == "\xE2\x80\x99") { // ’
      spaced += '\'';
      i += 2;
      continue;
    }
    const char c = text[i];
    // '.' and ':' stay in, since "1.5", "a.m." and "9:30" need them; push() drops them where they
    // end a word. The question mark is lost here, so read_request() looks for it in the original
    // text.
    spaced += (c == ',' || c == ';' || c == '!' || c == '?' || c == '"' || c == '(' || c == ')') ? ' ' : c;
  }
  std::vector<Token> out;
  std::size_t at = 0;
  auto push = [&out](std::string word) {
    while (!word.empty() && (word.back() == '.' || word.back() == ':')) word.pop_back();
    while (!word.empty() && word.front() == '\'') word.erase(word.begin());
    if (word.empty()) return;
    auto low = lower(word);
    // The final dot is already gone at this point, so "a.m." arrives as "a.m". The loop below does
    // the same for a time written in one piece: "3p.m" becomes "3pm".
    if (low == "a.m" || low == "p.m") low = low == "a.m" ? "am" : "pm";
    for (std::string_view tail : {"a.m", "p.m"}) {
      if (low.size() > 3 && low.ends_with(tail)) low = low.substr(0, low.size() - 3) + (tail[0] == 'a' ? "am" : "pm");
    }
    // "tomorrow's", "Ana's": the word itself for reading; a title keeps
    // what was written. "what's", "it's" are no possessives.
    static const std::set<std::string, std::less<>> kContractions{"what's",  "that's", "it's",  "there's", "here's",
                                                                  "where's", "when's", "who's", "how's",   "let's"};
    // Shortens low alone. The rule for "change yoga's name to …" still finds the "'s" in raw,
    // while the event is looked for as "yoga".
    if (low.size() > 2 && low.ends_with("'s") && !kContractions.contains(low)) low.resize(low.size() - 2);
    // "3-4pm", "9:30-10": a span of times.
    auto dash = low.find('-');
    // A digit must open both sides, so "to-do" and "forty-five" stay whole. "9:30-10" becomes
    // "9:30", "to", "10", which time_span() reads like the spoken form. low has been altered at
    // its end at most, so the position of the dash holds for word as well.
    if (dash != std::string::npos && dash > 0 && dash + 1 < low.size() && std::isdigit((unsigned char)low[0]) &&
        std::isdigit((unsigned char)low[dash + 1])) {
      out.push_back({word.substr(0, dash), low.substr(0, dash)});
      out.push_back({"to", "to"});
      out.push_back({word.substr(dash + 1), low.substr(dash + 1)});
      return;
    }
    out.push_back({std::move(word), std::move(low)});
  };
  while (at < spaced.size()) {
    while (at < spaced.size() && std::isspace(static_cast<unsigned char>(spaced[at]))) ++at;
    auto end = at;
    while (end < spaced.size() && !std::isspace(static_cast<unsigned char>(spaced[end]))) ++end;
    if (end > at) push(spaced.substr(at, end - at));
    at = end;
  }
  return out;
}

// Reads counts as well as hours. "a" and "an" are 1 so that "an hour" and "in a week" work;
// clock_at() has to shut them out again, or "at a cafe" would be one o'clock. Digits are limited
// to four, which keeps atoi() in range and lets "0" through as zero.
std::optional<int> word_number(std::string_view w) {
  static const std::array<std::pair<std::string_view, int>, 24> kWords{
      {{"one", 1},      {"two", 2},     {"three", 3},   {"four", 4},   {"five", 5},        {"six", 6},
       {"seven", 7},    {"eight", 8},   {"nine", 9},    {"ten", 10},   {"eleven", 11},     {"twelve", 12},
       {"fifteen", 15}, {"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"forty-five", 45}, {"fifty", 50},
       {"sixty", 60},   {"ninety", 90}, {"a", 1},       {"an", 1},     {"couple", 2},      {"few", 3}}};
  if (is_digits(w) && w.size() <= 4) return std::atoi(std::string(w).c_str());
  for (const auto &[name, value] : kWords) {
    if (w == name) return value;
  }
  return std::nullopt;
}

// Monday = 0.
std::optional<int> weekday_of(std::string_view w) {
  // A day with fewer than four spellings repeats one to fill its row. A slot left empty would
  // equal the empty word that Scanner::low() gives past the end, and the end of the text would
  // read as a weekday.
  static const std::array<std::array<std::string_view, 4>, 7> kNames{{{"monday", "mon", "mondays", "mon"},
                                                                      {"tuesday", "tue", "tuesdays", "tues"},
                                                                      {"wednesday", "wed", "wednesdays", "weds"},
                                                                      {"thursday", "thu", "thursdays", "thurs"},
                                                                      {"friday", "fri", "fridays", "fri"},
                                                                      {"saturday", "sat", "saturdays", "sat"},
                                                                      {"sunday", "sun", "sundays", "sun"}}};
  for (int d = 0; d < 7; ++d) {
    for (auto name : kNames[d]) {
      if (w == name) return d;
    }
  }
  return std::nullopt;
}

// Takes the full name or its first three letters; "sept" has four and needs its own line. "may"
// and "march" are ordinary words too, which is why calendar_date() wants a day number beside the
// month before it believes it.
std::optional<unsigned> month_of(std::string_view w) {
  static const std::array<std::string_view, 12> kNames{"january",   "february", "march",    "april",
                                                       "may",       "june",     "july",     "august",
                                                       "september", "october",  "november", "december"};
  if (w == "sept") return 9u;
  for (unsigned m = 0; m < 12; ++m) {
    if (w == kNames[m] || (w.size() == 3 && kNames[m].substr(0, 3) == w)) return m + 1;
  }
  return std::nullopt;
}

// "14", "14th", "1st".
std::optional<int> day_number(std::string_view w) {
  std::string digits;
  std::size_t i = 0;
  while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) digits += w[i++];
  // More than two digits is no day, so a year such as "2027" is turned away here. The range 1 to
  // 31 is checked below, but not the length of the month; callers do that with ok() once the month
  // is known.
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  auto rest = w.substr(i);
  if (!rest.empty() && rest != "st" && rest != "nd" && rest != "rd" && rest != "th") return std::nullopt;
  int n = std::atoi(digits.c_str());
  if (n < 1 || n > 31) return std::nullopt;
  return n;
}

// Monday is 0 here, to match weekday_of(), while the date library's C encoding has Sunday as 0.
// Sunday gives (0 + 6) % 7 = 6 and Wednesday (3 + 6) % 7 = 2.
int weekday_index(Days day) { return static_cast<int>((date::weekday(day).c_encoding() + 6) % 7); }

// The factor that turns a count into minutes. The one-letter units serve "45m" and "2h"; time_at()
// also asks here, to see that the number after "at" is a length and not an hour.
std::optional<int> unit_minutes(std::string_view w) {
  if (w == "minute" || w == "minutes" || w == "min" || w == "mins" || w == "m") return 1;
  if (w == "hour" || w == "hours" || w == "hr" || w == "hrs" || w == "h") return 60;
  return std::nullopt;
}

// Words after which a part of day still reads as a time ("on the evening").
const std::set<std::string, std::less<>> kNameLeads{
    "in",        "the",  "this", "on", "every", "each", "tomorrow", "today", "yesterday", "free",  "busy",
    "available", "have", "got",  "my", "for",   "at",   "and",      "or",    "from",      "until", "of"};

// The words before which "this" belongs to the time ("this afternoon"), as is_part() tells scan()
// and part_of_day(). The spans of minutes themselves are set elsewhere, in relative_day() and
// part_of_day().
const std::set<std::string, std::less<>> kPartWords{"morning", "afternoon", "evening", "night", "tonight", "noon"};

// Reads time expressions from a stretch of tokens and flags the words it used. It holds references
// to the tokens, the flags and the clock, so these must outlive it, and read_request() relies on
// the shared flags when it collects what is left. Each reader answers how many tokens it took,
// counted from its start, or 0 when the words are not its kind.
class Scanner {
public:
  Scanner(std::vector<Token> &tokens, std::vector<bool> &used, const Clock &clock)
      : t_(tokens), used_(used), clock_(clock), today_(clock.today()) {}

  // Reads the tokens from `from` up to, not including, `to`. Words flagged earlier are skipped as
  // starting points, so several scans over parts of one request do not read the same time twice.
  When scan(std::size_t from, std::size_t to) {
    When w;
    // low() answers with an empty word from here on, so a look ahead cannot reach past the
    // stretch: in "move my 3pm to 4pm" the scan for the event stops before the new time.
    to_ = to;
    for (std::size_t i = from; i < to; ++i) {
      if (used_[i]) continue;
      std::size_t n = 0;
      // The first reader that takes something wins, so the order is part of the grammar. repeat()
      // stands before weekday(), which would read "Mondays" as a single day, and time_span()
      // before time_at(), which would take "3pm" from "3pm to 4pm" and leave the end behind.
      if (!n) n = relative_day(i, w);
      if (!n) n = repeat(i, w);
      if (!n) n = day_range(i, w);
      if (!n) n = named_range(i, w);
      if (!n) n = weekday(i, w);
      if (!n) n = calendar_date(i, w);
      if (!n) n = in_amount(i, w);
      if (!n) n = duration_after_for(i, w);
      if (!n) n = shift(i, w);
      if (!n) n = time_span(i, w);
      if (!n) n = time_at(i, w);
      if (!n) n = part_of_day(i, w);
      if (n) {
        // "on", "at", "the", "of" right before a time expression belong to it.
        std::size_t back = i;
        // Walks back over the small words that lead into the time, stopping at the start of the
        // stretch or at a word already read. leftover() trims such words at the ends of a title
        // but not in its middle, and it does not know "starting" or "around", so they would stay
        // in the name.
        while (back > from && !used_[back - 1] &&
               (low(back - 1) == "on" || low(back - 1) == "at" || low(back - 1) == "the" || low(back - 1) == "by" ||
                low(back - 1) == "starting" || low(back - 1) == "around" || (low(back - 1) == "this" && is_part(i)))) {
          --back;
          used_[back] = true;
        }
        for (std::size_t k = i; k < i + n; ++k) used_[k] = true;
        // The loop adds the last one, so the next word looked at is the first after the
        // expression.
        i += n - 1;
      }
    }
    // Waits until the whole stretch is read, because the hour and the part of the day may come in
    // either order ("tonight at 8", "at 8 tonight").
    finish(w);
    return w;
  }

private:
  // Gives an empty word beyond the stretch or the tokens, so that the readers can look several
  // words ahead without testing bounds. It does not look at the flags: a word already read can
  // still be seen from its neighbour, which shift() depends on for "an hour later".
  const std::string &low(std::size_t i) const {
    static const std::string kNone;
    return i < to_ && i < t_.size() ? t_[i].low : kNone;
  }
  bool free(std::size_t i) const { return i < to_ && !used_[i]; }
  bool is_part(std::size_t i) const { return kPartWords.contains(low(i)); }

  std::size_t relative_day(std::size_t i, When &w) {
    const auto &a = low(i);
    // The comma form, used throughout the readers, stores the result and returns the number after
    // the comma, here the one token taken.
    if (a == "today") return w.day = today_, 1;
    if (a == "tonight") {
      w.day = today_;
      // Runs to midnight, longer than the "evening" of part_of_day(), so that "at 11 tonight"
      // comes out as 23:00: finish() takes the guessed 660, adds 720, and 1380 still lies below
      // 1440.
      w.part_of_day = MinuteSpan{17 * 60, 24 * 60};
      evening_ = true;
      return 1;
    }
    if (a == "tomorrow" || a == "tmrw" || a == "tmr") return w.day = today_ + date::days{1}, 1;
    if (a == "yesterday") return w.day = today_ - date::days{1}, 1;
    if ((a == "day" && low(i + 1) == "after" && low(i + 2) == "tomorrow")) return w.day = today_ + date::days{2}, 3;
    if (a == "the" && low(i + 1) == "day" && low(i + 2) == "after" && low(i + 3) == "tomorrow") {
      return w.day = today_ + date::days{2}, 4;
    }
    return 0;
  }

  // "every Monday and Wednesday", "daily", "every other week", "on Mondays".
  std::size_t repeat(std::size_t i, When &w) {
    // Fills rrule with an iCalendar recurrence rule. The plain words ("daily", "weekly") set no
    // day, while named weekdays and "every weekday" also settle the first occurrence unless a day
    // has been read before.
    const auto &a = low(i);
    if (a == "daily" || a == "everyday") return w.rrule = "FREQ=DAILY", 1;
    if (a == "weekly") return w.rrule = "FREQ=WEEKLY", 1;
    if (a == "monthly") return w.rrule = "FREQ=MONTHLY", 1;
    if (a == "yearly" || a == "annually") return w.rrule = "FREQ=YEARLY", 1;
    if (a == "weekdays" && (i == 0 || low(i - 1) == "on")) return w.rrule = "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", 1;
    // "Mondays" means a repetition by itself, but "tues", "thurs" and "weds" end in s as short
    // forms of one day, so they are taken out.
    const bool plural_days = weekday_of(a) && a.ends_with('s') && a != "tues" && a != "thurs" && a != "weds";
    if (a != "every" && a != "each" && !plural_days) return 0;
    // k is the word that says what repeats: the plural day itself, or the word after "every" or
    // "each".
    std::size_t k = plural_days ? i : i + 1;
    std::string interval;
    if (low(k) == "other") interval = ";INTERVAL=2", ++k;
    if (low(k) == "day") return w.rrule = "FREQ=DAILY" + interval, k + 1 - i;
    if (low(k) == "morning" || low(k) == "afternoon" || low(k) == "evening" || low(k) == "night") {
      // Counts only the words before the part of day. "every morning" uses up "every" here, and
      // the scan then comes to "morning", where part_of_day() adds the hours.
      return w.rrule = "FREQ=DAILY" + interval, k - i;
    }
    if (low(k) == "weekday" || low(k) == "weekdays") {
      w.rrule = "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR";
      // The first occurrence must fall on a working day itself, so from a Saturday or Sunday it
      // moves on to Monday.
      if (!w.day) {
        w.day = today_;
        while (weekday_index(*w.day) > 4) *w.day += date::days{1};
      }
      return k + 1 - i;
    }
    if (low(k) == "week") return w.rrule = "FREQ=WEEKLY" + interval, k + 1 - i;
    if (low(k) == "month") return w.rrule = "FREQ=MONTHLY" + interval, k + 1 - i;
    if (low(k) == "year") return w.rrule = "FREQ=YEARLY" + interval, k + 1 - i;
    static const std::array<std::string_view, 7> kCodes{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    std::vector<int> days;
    // Collects a run of days. Commas are blanks by now, so "Monday, Wednesday and Friday" is three
    // days with one "and"; the "and" is passed over when another day follows, and otherwise left
    // for the rest of the text.
    while (auto d = weekday_of(low(k))) {
      days.push_back(*d);
      ++k;
      if ((low(k) == "and" || low(k) == "&") && weekday_of(low(k + 1))) ++k;
    }
    if (days.empty()) return 0;
    // Puts the codes in week order however they were said: "every Friday and Monday" gives
    // BYDAY=MO,FR.
    std::ranges::sort(days);
    std::string byday;
    for (auto d : days) byday += (byday.empty() ? "" : ",") + std::string(kCodes[d]);
    w.rrule = "FREQ=WEEKLY" + interval + ";BYDAY=" + byday;
    // The first occurrence: the first of those days from today.
    if (!w.day) {
      // Seven steps meet each weekday once, so with one day or more in the list a match is
      // certain. On Wednesday 6 January 2027, "every Monday and Friday" passes Wednesday and
      // Thursday and starts on Friday the 8th.
      for (int ahead = 0; ahead < 7; ++ahead) {
        if (std::ranges::find(days, weekday_index(today_ + date::days{ahead})) != days.end()) {
          w.day = today_ + date::days{ahead};
          break;
        }
      }
    }
    return k - i;
  }

  // Reads phrases that name a stretch of days or a weekday relative to the week. day is the first
  // day and range_to the first day after the stretch, so an end is the Monday after a week, or the
  // first of the following month.
  std::size_t named_range(std::size_t i, When &w) {
    const auto &a = low(i);
    if (a == "rest" && low(i + 1) == "of" && low(i + 2) == "the" && low(i + 3) == "week") {
      w.day = today_;
      // From today to the Monday after: on Wednesday 6 January 2027 this week's Monday is the 4th,
      // so the range ends before the 11th.
      w.range_to = today_ - date::days{weekday_index(today_)} + date::days{7};
      return 4;
    }
    const bool next = a == "next" || a == "coming" || a == "following";
    // "my week", "my weekend": this one.
    if (a == "my" && (low(i + 1) == "week" || low(i + 1) == "weekend")) {
      if (low(i + 1) == "weekend") return weekend(0, w), 2;
      const Days monday = today_ - date::days{weekday_index(today_)};
      w.day = today_;
      w.range_to = monday + date::days{7};
      return 2;
    }
    if (a != "this" && !next && a != "last") {
      if (a == "weekend") return weekend(0, w), 1;
      return 0;
    }
    const auto &b = low(i + 1);
    const Days monday = today_ - date::days{weekday_index(today_)};
    if (b == "week" && a != "last" && a != "my") {
      std::size_t k = i + 2;
      if (low(k) == "on") ++k;
      if (auto d = weekday_of(low(k))) {
        // "next week on Friday" counts from this week's Monday: on Wednesday 6 January 2027 that
        // is the 4th plus 4 plus 7 days, the 15th.
        w.day = monday + date::days{*d + (a == "this" ? 0 : 7)};
        return k + 1 - i;
      }
    }
    if (b == "week") {
      // "this week" begins today, since the days before have passed, but it ends with the calendar
      // week. The other two begin on a Monday and run seven days: "last week" on Wednesday 6
      // January 2027 is 28 December up to, not including, 4 January.
      Days from = a == "this" ? today_ : a == "last" ? monday - date::days{7} : monday + date::days{7};
      w.day = from;
      w.range_to = (a == "this" ? monday : from) + date::days{7};
      return 2;
    }
    if (b == "weekend") return weekend(next ? 1 : 0, w), 2;
    if (b == "month") {
      auto ymd = date::year_month_day(today_);
      // Steps by month from the first, not from today: the 31st plus one month could be a date
      // that does not exist. The sum is made on the year and month together, so December goes on
      // to January of the following year.
      auto first = date::year_month_day{ymd.year() / ymd.month() / 1};
      if (next) first = date::year_month_day{(first.year() / first.month() + date::months{1}) / 1};
      Days from = next ? Days(first) : today_;
      auto after = date::year_month_day{(first.year() / first.month() + date::months{1}) / 1};
      w.day = from;
      w.range_to = Days(after);
      return 2;
    }
    if (auto d = weekday_of(b)) {
      // The lead word picks the week. On Wednesday 6 January 2027, "this Friday" is the 8th, "last
      // Friday" is the 1st (Monday the 4th less 7 - 4 = 3 days) and "next Friday" is the 15th,
      // although the 8th is still to come. "this Monday" is the 4th, a day already past. "coming"
      // takes the nearest such day, today included.
      if (a == "this") {
        w.day = monday + date::days{*d};
      } else if (a == "last") {
        w.day = monday - date::days{7 - *d};
      } else if (a == "coming") {
        w.day = today_ + date::days{(*d - weekday_index(today_) + 7) % 7};
      } else {
        w.day = monday + date::days{7 + *d};
      }
      return 2;
    }
    // "the next 3 days", "next few days"
    if (next) {
      // Today counts as the first of the days: on the 6th, "next 3 days" covers the 6th, 7th and
      // 8th and ends before the 9th. "few" is 3 through word_number().
      if (auto n = word_number(b); n && (low(i + 2) == "days" || low(i + 2) == "day")) {
        w.day = today_;
        w.range_to = today_ + date::days{*n};
        return 3;
      }
    }
    if (a == "this" && is_part(i + 1)) return 0; // "this afternoon": the part of day reads it
    return 0;
  }

  // "between Monday and Wednesday next week", "from Tuesday to Thursday".
  std::size_t day_range(std::size_t i, When &w) {
    // Needs a weekday on both sides. "from 9 to 11" also begins with "from" but fails at the first
    // day, takes nothing, and is left to time_span().
    if (low(i) != "between" && low(i) != "from") return 0;
    std::size_t k = i + 1;
    auto first = weekday_of(low(k));
    if (!first) return 0;
    ++k;
    if (low(k) != "and" && low(k) != "to" && low(k) != "through" && low(k) != "until" && low(k) != "till") return 0;
    auto last = weekday_of(low(++k));
    if (!last) return 0;
    ++k;
    const Days monday = today_ - date::days{weekday_index(today_)};
    // Without a week named, the range begins on the next such day, today included.
    Days from = today_ + date::days{(*first - weekday_index(today_) + 7) % 7};
    if ((low(k) == "next" || low(k) == "this") && low(k + 1) == "week") {
      from = monday + date::days{*first + (low(k) == "next" ? 7 : 0)};
      k += 2;
    }
    w.day = from;
    // The inner sum is the days from first to last, wrapped round the week, and the 1 makes the
    // last day part of the range. Tuesday to Thursday gives 2 + 1 = 3 days; Friday to Monday gives
    // (0 - 4 + 7) % 7 + 1 = 4, so it ends before Tuesday.
    w.range_to = from + date::days{(*last - *first + 7) % 7 + 1};
    return k - i;
  }

  // weeks_on is 0 for the weekend of this week and 1 for the one after. On Wednesday 6 January
  // 2027, 0 gives Saturday the 9th and 1 gives the 16th, both ending before the Monday that
  // follows.
  void weekend(int weeks_on, When &w) {
    const Days monday = today_ - date::days{weekday_index(today_)};
    Days saturday = monday + date::days{5 + 7 * weeks_on};
    if (weeks_on == 0 && weekday_index(today_) == 6) saturday = today_; // Sunday: what is left of it
    w.day = saturday;
    w.range_to = monday + date::days{7 + 7 * weeks_on};
  }

  // A weekday alone means the nearest one from today, and today itself counts: on a Wednesday,
  // "Wednesday" is the same day. A week or a date said after it overrides that.
  std::size_t weekday(std::size_t i, When &w) {
    auto d = weekday_of(low(i));
    if (!d) return 0;
    const Days monday = today_ - date::days{weekday_index(today_)};
    // "Wednesday next week", "Friday this week".
    if ((low(i + 1) == "next" || low(i + 1) == "this") && low(i + 2) == "week") {
      w.day = monday + date::days{*d + (low(i + 1) == "next" ? 7 : 0)};
      return 3;
    }
    w.day = today_ + date::days{(*d - weekday_index(today_) + 7) % 7};
    // "Thursday the 14th", "Thursday 14th", "Thursday January 14": the date says which.
    std::size_t k = i + 1;
    if (low(k) == "the") ++k;
    // A plain number after a weekday may be an hour, as in "Thursday 3 to 4pm", so a date must
    // show itself by a month, by an ending such as "14th", or by "the" before it.
    if (k < to_ && !used_[k] && (day_number(low(k)) || month_of(low(k))) &&
        (month_of(low(k)) || !is_digits(low(k)) || low(k - 1) == "the")) {
      // Read into a When of its own, so that the nearest weekday set above stands if the date
      // turns out not to exist. When it does exist the date wins, even where it falls on another
      // weekday.
      When dated;
      std::size_t n = calendar_date(k, dated);
      // calendar_date() takes an ordinal without a month only after "the"; this covers "Thursday
      // 14th".
      if (!n && day_number(low(k))) n = nth_of_month(k, dated);
      if (n) {
        w.day = dated.day;
        return k + n - i;
      }
    }
    return 1;
  }

  // "January 14", "14 January", "14th of January", "the 14th", "2027-01-14", "1/14".
  std::size_t calendar_date(std::size_t i, When &w) {
    const auto &a = low(i);
    auto ymd_today = date::year_month_day(today_);
    // Places a month and day in this year, or in the next when it has passed: on 6 January 2027,
    // "January 5" is 5 January 2028, while the 6th is still today. Both tests with ok() are
    // needed, the first for days such as 31 April, the second because 29 February may be missing
    // from the following year.
    auto pick = [&](unsigned month, int day) -> std::optional<Days> {
      auto year = ymd_today.year();
      date::year_month_day ymd{year / date::month{month} / date::day{static_cast<unsigned>(day)}};
      if (!ymd.ok()) return std::nullopt;
      if (Days(ymd) < today_) ymd = date::year_month_day{(year + date::years{1}) / date::month{month} / ymd.day()};
      if (!ymd.ok()) return std::nullopt;
      return Days(ymd);
    };
    if (auto day = calendar::parse_date(a)) return w.day = *day, 1;
    if (auto slash = a.find('/'); slash != std::string::npos && slash > 0) {
      // The month stands first, as in "1/14". pick() refuses a month above 12, so "14/1" is left
      // unread here.
      auto m = a.substr(0, slash), d = a.substr(slash + 1);
      if (is_digits(m) && is_digits(d) && m.size() <= 2 && d.size() <= 2) {
        if (auto day = pick(std::atoi(m.c_str()), std::atoi(d.c_str()))) return w.day = *day, 1;
      }
    }
    if (auto m = month_of(a)) {
      if (auto d = day_number(low(i + 1))) {
        if (auto day = pick(*m, *d)) return w.day = *day, 2;
      }
      // A month without a day beside it takes nothing, so "march" or "may" in a title stays a
      // word.
      return 0;
    }
    if (auto d = day_number(a)) {
      std::size_t k = i + 1;
      if (low(k) == "of") ++k;
      if (auto m = month_of(low(k))) {
        if (auto day = pick(*m, *d)) return w.day = *day, k + 1 - i;
      }
      // Only a number with its ending counts here, so "the 14th" is a date but the number in "the
      // 3 reviews" is not.
      if (i > 0 && low(i - 1) == "the" && !is_digits(a)) return nth_of_month(i, w);
    }
    return 0;
  }

  // "the 14th": this month, or the next when it has passed.
  std::size_t nth_of_month(std::size_t i, When &w) const {
    auto d = day_number(low(i));
    if (!d) return 0;
    auto ymd_today = date::year_month_day(today_);
    auto ymd = date::year_month_day{ymd_today.year() / ymd_today.month() / date::day{(unsigned)*d}};
    // Moves on by one month once the day has passed: on 6 January, "the 5th" is 5 February. A day
    // this month lacks, such as the 31st in April, is not moved; it fails the test below and
    // nothing is read.
    if (ymd.ok() && Days(ymd) < today_) {
      auto next = ymd_today.year() / ymd_today.month() + date::months{1};
      ymd = date::year_month_day{next / date::day{(unsigned)*d}};
    }
    if (!ymd.ok()) return 0;
    w.day = Days(ymd);
    return 1;
  }

  // A number of minutes at i: "30 minutes", "an hour", "half an hour",
  // "1.5 hours", "an hour and a half", "90min", "2h". Answers tokens used.
  std::size_t amount(std::size_t i, int &minutes) const {
    // Shared by in_amount(), duration_after_for() and shift(), which decide what the length means.
    // The fixed phrases come first because "a" would otherwise count as 1 and then find "half" or
    // "quarter" where a unit must stand.
    const auto &a = low(i);
    if (a == "half" && (low(i + 1) == "an" || low(i + 1) == "a") && low(i + 2) == "hour") return minutes = 30, 3;
    if (a == "a" && low(i + 1) == "half" && low(i + 2) == "hour") return minutes = 30, 3;
    if (a == "a" && low(i + 1) == "quarter" && low(i + 2) == "hour") return minutes = 15, 3;
    if (a == "a" && low(i + 1) == "couple" && low(i + 2) == "of" && low(i + 3) == "hours") return minutes = 120, 4;
    // "90min", "2h", "45m"
    std::size_t digits = 0;
    while (digits < a.size() && (std::isdigit((unsigned char)a[digits]) || a[digits] == '.')) ++digits;
    // Number and unit in one word: "90min" gives 90 and "1.5h" gives 90. In "3pm" the rest is
    // "pm", which is no unit, so a clock time falls through and is refused further down.
    if (digits > 0 && digits < a.size()) {
      if (auto unit = unit_minutes(a.substr(digits))) {
        return minutes = static_cast<int>(std::lround(std::atof(a.substr(0, digits).c_str()) * *unit)), 1;
      }
    }
    double count = 0;
    if (auto n = word_number(a)) {
      count = *n;
    } else if (digits == a.size() && digits > 0 && a.find('.') != std::string::npos) {
      count = std::atof(a.c_str());
    } else {
      return 0;
    }
    auto unit = unit_minutes(low(i + 1));
    if (!unit) return 0;
    // Rounding keeps a product that lands a hair below a whole number from losing a minute.
    minutes = static_cast<int>(std::lround(count * *unit));
    std::size_t used = 2;
    // The half is half an hour, so it is added to hours alone: "an hour and a half" is 60 + 30
    // over five words.
    if (low(i + 2) == "and" && low(i + 3) == "a" && low(i + 4) == "half" && *unit == 60) {
      minutes += 30;
      used = 5;
    } else if (low(i + 2) == "and") {
      int more = 0;
      // Reads a second amount by calling itself: "1 hour and 30 minutes" gives 60 + 30 and 3 + 2
      // words. If no amount follows the "and", it is not counted and stays in the text.
      if (auto n = amount(i + 3, more)) minutes += more, used = 3 + n;
    }
    return used;
  }

  std::size_t in_amount(std::size_t i, When &w) {
    if (low(i) != "in") return 0;
    // Days and weeks set the day and leave the hour open, unlike minutes and hours, which name an
    // exact moment below.
    if (auto n = word_number(low(i + 1)); n && (low(i + 2) == "days" || low(i + 2) == "day")) {
      return w.day = today_ + date::days{*n}, 3;
    }
    if (auto n = word_number(low(i + 1)); n && (low(i + 2) == "weeks" || low(i + 2) == "week")) {
      return w.day = today_ + date::days{7 * *n}, 3;
    }
    int minutes = 0;
    if (auto n = amount(i + 1, minutes)) {
      // "in 20 minutes": a moment from now, on the minute.
      auto at = date::floor<std::chrono::minutes>(clock_.now) + std::chrono::minutes{minutes};
      // The minutes are added in UTC before going to wall time, so the wait is true elapsed time
      // even across a clock change. Day and minute both come from the result: at 23:50, "in 20
      // minutes" is tomorrow at minute 10.
      auto wall = date::floor<std::chrono::minutes>(calendar::to_wall(date::sys_seconds(at), clock_.zone));
      w.day = date::floor<date::days>(wall);
      w.minute = static_cast<int>((wall - date::floor<date::days>(wall)).count());
      return n + 1;
    }
    return 0;
  }

  std::size_t duration_after_for(std::size_t i, When &w) {
    if (low(i) != "for" && low(i) != "lasting") return 0;
    int minutes = 0;
    // "for 0 minutes" takes nothing, so a duration from here is above zero.
    if (auto n = amount(i + 1, minutes); n && minutes > 0) return w.duration = minutes, n + 1;
    return 0;
  }

  // "30 minutes later", "an hour earlier", "by 30 minutes", "back an hour".
  std::size_t shift(std::size_t i, When &w) {
    // Tells a move from a length. With "by", "back", "later" or "earlier" around it, an amount
    // becomes a signed shift in minutes, negative for earlier: "by 30 minutes" is 30 and "an hour
    // earlier" is -60. An amount standing alone becomes the duration.
    std::size_t k = i;
    int sign = 1;
    if (low(k) == "by" || low(k) == "back") ++k;
    if (low(k) == "forward" || low(k) == "earlier") sign = -1, ++k;
    int minutes = 0;
    auto n = amount(k, minutes);
    if (!n) return 0;
    k += n;
    if (low(k) == "later" || low(k) == "back") {
      ++k;
    } else if (low(k) == "earlier" || low(k) == "forward" || low(k) == "sooner") {
      sign = -1, ++k;
    } else if (low(i) != "by" && low(i) != "back" && sign > 0) {
      // A bare amount is a duration ("a 30 minute call"); only "by …" shifts.
      if (!w.duration) return w.duration = minutes, k - i;
      return 0;
    }
    w.shift = sign * minutes;
    return k - i;
  }

  // One time of day as clock_at() reads it, in minutes from midnight, with the number of tokens it
  // took. bare marks a guessed half of the day, which time_span() and finish() may still change by
  // 720 minutes; other times stand as said.
  struct Clocked {
    int minute = 0;
    std::size_t used = 0;
    bool bare = false; // no am/pm and no 24-hour form
  };
  // A time of day at i. Bare hours ("at 3") only when `bare_ok`.
  std::optional<Clocked> clock_at(std::size_t i, bool bare_ok) const {
    const auto &a = low(i);
    if (a == "noon" || a == "midday") return Clocked{12 * 60, 1};
    // Midnight is the start of the day, not its end. time_span() puts it right as an end: "10pm to
    // midnight" has 0 after 1320 and becomes 1440.
    if (a == "midnight") return Clocked{0, 1};
    if ((a == "half" && low(i + 1) == "past") || (a == "quarter" && (low(i + 1) == "past" || low(i + 1) == "to"))) {
      // "quarter to" counts back from the hour named: "quarter to 9" is 540 - 15 = 525, or 8:45.
      const int offset = a == "half" ? 30 : low(i + 1) == "past" ? 15 : -15;
      std::string hour_word = low(i + 2);
      std::string meridiem;
      for (std::string_view tail : {"am", "pm"}) {
        // Parts "half past 3pm" into the hour and its half of the day, so that word_number() gets
        // "3".
        if (hour_word.size() > 2 && hour_word.ends_with(tail)) meridiem = tail, hour_word.resize(hour_word.size() - 2);
      }
      std::size_t used = 3;
      if (meridiem.empty() && (low(i + 3) == "am" || low(i + 3) == "pm")) meridiem = low(i + 3), used = 4;
      if (auto h = word_number(hour_word); h && *h >= 1 && *h <= 12) {
        if (meridiem.empty()) return Clocked{hour_guess(*h) + offset, used, true};
        return Clocked{(*h % 12 + (meridiem == "pm" ? 12 : 0)) * 60 + offset, used};
      }
    }
    std::string s = a;
    std::string meridiem;
    for (std::string_view tail : {"am", "pm", "a", "p"}) {
      // The digit before the ending keeps words such as "spa" or "pizza" from being cut. Just the
      // first letter is kept in meridiem, which makes "3p" and "3pm" alike.
      if (s.size() > tail.size() && s.ends_with(tail) && std::isdigit((unsigned char)s[s.size() - tail.size() - 1])) {
        meridiem = tail.substr(0, 1);
        s.resize(s.size() - tail.size());
        break;
      }
    }
    std::size_t used = 1;
    if (meridiem.empty() && (low(i + 1) == "am" || low(i + 1) == "pm")) meridiem = low(i + 1).substr(0, 1), used = 2;
    // The hour stays bare, but the second token counted here lets it pass the test further down
    // that turns away lone numbers.
    if (meridiem.empty() && low(i + 1) == "o'clock") used = 2;
    int hour = -1, minute = 0;
    bool colon = false;
    if (auto c = s.find(':'); c != std::string::npos) {
      auto h = s.substr(0, c), m = s.substr(c + 1);
      // The minutes need two digits and the hour one or two, so a ratio such as "3:1" is no time.
      if (!is_digits(h) || !is_digits(m) || h.size() > 2 || m.size() != 2) return std::nullopt;
      hour = std::atoi(h.c_str());
      minute = std::atoi(m.c_str());
      colon = true;
    } else if (is_digits(s) && s.size() <= 2) {
      hour = std::atoi(s.c_str());
    } else if (auto n = word_number(s); n && *n >= 1 && *n <= 12 && a != "a" && a != "an" && bare_ok) {
      hour = *n;
    } else {
      return std::nullopt;
    }
    if (minute > 59) return std::nullopt;
    if (!meridiem.empty()) {
      if (hour < 1 || hour > 12) return std::nullopt;
      // The remainder turns 12 into 0 before the afternoon is added: "12am" is 0, "12pm" is 720
      // and "3pm" is 900.
      return Clocked{(hour % 12 + (meridiem == "p" ? 12 : 0)) * 60 + minute, used};
    }
    // These spellings can only be the 24-hour clock, so they are not bare. The leading zero makes
    // the difference: "06:30" is 390, while "6:30" goes on to the guess and becomes 18:30.
    if (colon && hour <= 23 && (hour == 0 || hour >= 13 || (s.size() == 5 && s[0] == '0'))) {
      return Clocked{hour * 60 + minute, used};
    }
    // A number by itself may be a count, so it needs a lead word, a colon or "o'clock" to be an
    // hour.
    if ((!bare_ok && !colon && used == 1) || hour < 1 || hour > 23) return std::nullopt;
    if (hour >= 13) return Clocked{hour * 60 + minute, used};
    return Clocked{hour_guess(hour) + minute, used, true};
  }

  // Guesses by the usual waking day, in minutes: 1 to 6 are afternoon, 7 to 11 morning, and 12 is
  // noon. "at 3" is 900 and "at 9" is 540.
  static int hour_guess(int hour) {
    if (hour == 12) return 12 * 60;
    return (hour <= 6 ? hour + 12 : hour) * 60;
  }

  std::size_t time_span(std::size_t i, When &w) {
    std::size_t k = i;
    const bool lead = low(k) == "from" || low(k) == "between";
    if (lead) ++k;
    // "2 to 3pm" needs no "from": the second time's am/pm tells it is a span.
    auto first = clock_at(k, true);
    if (!first) return 0;
    k += first->used;
    if (low(k) != "to" && low(k) != "and" && low(k) != "until" && low(k) != "till" && low(k) != "-") return 0;
    // Outside "between" and "from", "and" joins two things and does not make a span.
    if (low(k) == "and" && !lead) return 0;
    auto second = clock_at(k + 1, true);
    if (!second) return 0;
    // Two bare hours make a span after "from" or right after a day ("tomorrow 9 to 11:30").
    if (!lead && first->bare && second->bare && !(i > 0 && used_[i - 1] && low(i - 1) != "at")) return 0;
    int start = first->minute, end = second->minute;
    // "2 to 4pm": the first takes the second's half of the day; "11 to 1": noon lies between.
    if (first->bare) {
      // Tries the start in the same half of the day as the end and keeps it if it still comes
      // first. "9 to 11pm" has start 540 and end 1380; 540 + 720 = 1260 comes before 1380, so it
      // begins at 21:00. For "11 to 1pm" the trial gives 1380, past the end at 780, and the start
      // stays at 11:00.
      int as_second = (start % 720) + (end >= 720 ? 720 : 0);
      if (as_second < end) start = as_second;
    }
    // A guessed end gives way first: "2pm to 8" has end 480 and becomes 1200, 20:00. An end that
    // still does not come after the start belongs to the next day, so "10pm to 1am" ends at 60 +
    // 1440 = 1500. end_minute can therefore exceed 1440.
    if (second->bare && end <= start) end += 720;
    if (end <= start) end += 1440;
    w.minute = start;
    w.end_minute = end;
    // One stated half of the day settles both ends, so finish() may move the span only when
    // neither had one.
    bare_ = first->bare && second->bare;
    return k + 1 + second->used - i;
  }

  std::size_t time_at(std::size_t i, When &w) {
    std::size_t k = i;
    bool lead = low(k) == "at" || low(k) == "@" || low(k) == "around" || low(k) == "by";
    if (lead) ++k;
    auto found = clock_at(k, lead);
    if (!found) {
      // "until 5", "till 4pm": an end when a start is known.
      if ((low(i) == "until" || low(i) == "till" || low(i) == "to") && w.minute) {
        if (auto end = clock_at(i + 1, true)) {
          // A bare end not after the start is taken twelve hours later: "7pm till 9" has start
          // 1140 and end 540, which becomes 1260, 21:00.
          w.end_minute = end->minute <= *w.minute && end->bare ? end->minute + 720 : end->minute;
          return 1 + end->used;
        }
      }
      return 0;
    }
    // "for 2 hours" is no time; "at 3 people" neither.
    if (unit_minutes(low(k + found->used))) return 0;
    w.minute = found->minute;
    bare_ = found->bare;
    return k - i + found->used;
  }

  std::size_t part_of_day(std::size_t i, When &w) {
    const auto &a = low(i);
    std::size_t used = 1;
    // "movie night", "parents evening": after a word that is no time, the
    // part of day ends a name.
    if (i > 0 && !used_[i - 1] && a != "lunchtime" && !kNameLeads.contains(low(i - 1))) return 0;
    // "this" gives the day as well as the hours, but a day read earlier stays. The words after it
    // are read by the same method, and the two tokens count as one expression.
    if (a == "this" && is_part(i + 1)) {
      if (!w.day) w.day = today_;
      return part_of_day(i + 1, w) ? 2 : 0;
    }
    if (a == "morning") {
      w.part_of_day = MinuteSpan{8 * 60, 12 * 60};
    } else if (a == "afternoon") {
      w.part_of_day = MinuteSpan{12 * 60, 17 * 60};
    } else if (a == "evening" || a == "night") {
      w.part_of_day = MinuteSpan{17 * 60, 21 * 60};
      evening_ = true;
    } else if (a == "lunchtime") {
      w.part_of_day = MinuteSpan{12 * 60, 14 * 60};
    } else {
      return 0;
    }
    // scan() walks back over "the" but not over "in", so "in the evening" flags its lead words
    // here and they do not end up in a title.
    if (i > 0 && (low(i - 1) == "in" || low(i - 1) == "the") && !used_[i - 1]) {
      used_[i - 1] = true;
      if (i > 1 && low(i - 2) == "in" && low(i - 1) == "the") used_[i - 2] = true;
    }
    return used;
  }

  void finish(When &w) {
    // "at 8 tonight", "7 in the evening": the bare hour is in the evening.
    if (w.minute && bare_ && w.part_of_day) {
      // The bare hour takes the half of the day the part lies in ("6 in the morning" is 6 AM).
      const auto part = *w.part_of_day;
      // A guess before the part moves on twelve hours if that lies inside it: "at 8 tonight" has
      // 480, below 1020, and 1200 is below 1440, so it is 20:00.
      if (*w.minute < part.from && *w.minute + 720 < part.to) *w.minute += 720;
      if (*w.minute >= 720 && *w.minute - 720 >= part.from && *w.minute - 720 < part.to) *w.minute -= 720;
      // "6 in the morning" was guessed as 1080. Its true 360 lies before the morning's start at
      // 480, so the test above misses it, and a part that ends by noon pulls it back here.
      if (part.to <= 12 * 60 && *w.minute >= 12 * 60) *w.minute -= 720;
      // The end follows a start that was moved past it. "from 7 to 9 in the evening" has 420 and
      // 540; the start becomes 1140, so the end becomes 1260.
      if (w.end_minute && *w.end_minute < *w.minute) *w.end_minute += 720;
    }
    // Two of start, end and duration give the third: "at 3 for 2 hours" is 900 and 120, so the end
    // is 1020. A duration said outright is not overwritten.
    if (w.minute && w.end_minute && !w.duration) w.duration = *w.end_minute - *w.minute;
    if (w.minute && w.duration && !w.end_minute) w.end_minute = *w.minute + *w.duration;
  }

  std::vector<Token> &t_;
  std::vector<bool> &used_;
  const Clock &clock_;
  Days today_;
  std::size_t to_ = 0;
  // Whether the time last read by time_span() or time_at() was a guess; finish() leaves other
  // times alone.
  bool bare_ = false;
  bool evening_ = false;
};

// Matches whole words at the start: "add" fits "add lunch" but not "address book". The text must
// have single blanks between its words, as joined_low() makes it.
bool starts(const std::string &text, std::initializer_list<std::string_view> heads) {
  for (auto head : heads) {
    if (text == head || (text.starts_with(head) && text.size() > head.size() && text[head.size()] == ' ')) return true;
  }
  return false;
}

bool has_word(const std::vector<Token> &tokens, std::initializer_list<std::string_view> words) {
  for (const auto &t : tokens) {
    for (auto w : words) {
      if (t.low == w) return true;
    }
  }
  return false;
}

// Words that carry no name at the edge of a title: "event called Yoga" leaves "Yoga".
const std::set<std::string, std::less<>> kEdgeWords{"a",    "an",    "the", "on",    "at",     "for",  "with",   "and",
                                                    "to",   "in",    "my",  "of",    "me",     "from", "please", "some",
                                                    "that", "about", "is",  "event", "called", "named"};

// The words left unused, with the edge words trimmed.
std::string leftover(const std::vector<Token> &tokens, const std::vector<bool> &used, std::size_t from, std::size_t to,
                     bool keep_case = true) {
  // Joins the unread words from `from` up to `to`, closing the gaps where times were taken out.
  // Edge words go from the two ends alone, so "Lunch with Ana" keeps its "with". Titles are built
  // from raw and targets, which are compared, from low. If nothing but edge words is left, the
  // result is empty.
  std::vector<std::size_t> kept;
  for (std::size_t i = from; i < to; ++i) {
    if (!used[i]) kept.push_back(i);
  }
  while (!kept.empty() && kEdgeWords.contains(tokens[kept.front()].low)) kept.erase(kept.begin());
  while (!kept.empty() && kEdgeWords.contains(tokens[kept.back()].low)) kept.pop_back();
  std::string out;
  for (auto i : kept) out += (out.empty() ? "" : " ") + (keep_case ? tokens[i].raw : tokens[i].low);
  return out;
}

std::string capitalised(std::string s) {
  if (!s.empty() && std::islower(static_cast<unsigned char>(s[0]))) s[0] = static_cast<char>(std::toupper(s[0]));
  return s;
}

// A rough test: something before the '@' and a dot somewhere after it.
bool is_email(std::string_view w) {
  auto at = w.find('@');
  return at != std::string_view::npos && at > 0 && w.find('.', at) != std::string_view::npos;
}

// "with Ana and Ben": the names, their words marked used in `names_used`.
void read_people(const std::vector<Token> &tokens, std::vector<bool> &used, std::size_t from, std::size_t to,
                 Request &r, std::vector<bool> &names) {
  // Addresses are taken first, so the loop for names below does not list one as a person.
  for (std::size_t i = from; i < to; ++i) {
    if (!used[i] && is_email(tokens[i].low)) {
      r.emails.push_back(tokens[i].low);
      used[i] = true;
    }
  }
  // The names stay unflagged in `used`, so the title still reads "Lunch with Ana" while people
  // holds "Ana". Each word counts as a person of its own: "with Ana Smith" gives two entries.
  for (std::size_t i = from; i + 1 < to; ++i) {
    if (tokens[i].low != "with" || used[i]) continue;
    std::size_t k = i + 1;
    while (k < to && !used[k]) {
      const auto &w = tokens[k].low;
      if (w == "and" || w == "&") {
        ++k;
        continue;
      }
      // These words open a new phrase, as in "with Ana about budgets", so the names end before
      // them.
      if (w == "at" || w == "in" || w == "for" || w == "on" || w == "about" || w == "to" || w == "from" || w == "re" ||
          w == "regarding") {
        break;
      }
      if (w != "the" && w != "my") {
        r.people.push_back(capitalised(tokens[k].raw));
        names[k] = true;
      }
      ++k;
    }
  }
}

// "at Cafe Luna", "in room 4": a place, until the next word that is spoken for.
void read_place(const std::vector<Token> &tokens, std::vector<bool> &used, std::size_t from, std::size_t to,
                Request &r) {
  // Must run after the times are scanned: "at 3pm" is flagged by then, so what still follows an
  // "at" is a place. The first place found is kept, and its words and the "at" or "in" are
  // flagged: "Lunch at Cafe Luna" leaves the title "Lunch".
  for (std::size_t i = from; i + 1 < to; ++i) {
    const auto &w = tokens[i].low;
    if (used[i] || (w != "at" && w != "in" && w != "@")) continue;
    std::size_t k = i + 1;
    if (used[k]) continue;
    std::string place;
    while (k < to && !used[k] && tokens[k].low != "with" && tokens[k].low != "for" && tokens[k].low != "on" &&
           tokens[k].low != "to") {
      place += (place.empty() ? "" : " ") + tokens[k].raw;
      ++k;
    }
    if (place.empty() || place == "the" || place == "my") continue;
    r.place = place;
    for (std::size_t m = i; m < k; ++m) used[m] = true;
    return;
  }
}

// Gives the number counted from 1, or -1 for "last", from the first word that fits.
std::optional<int> ordinal_of(const std::vector<Token> &tokens) {
  static const std::array<std::string_view, 6> kOrdinals{"first", "second", "third", "fourth", "fifth", "sixth"};
  for (const auto &t : tokens) {
    for (std::size_t n = 0; n < kOrdinals.size(); ++n) {
      if (t.low == kOrdinals[n] || t.low == std::to_string(n + 1) + (n == 0   ? "st"
                                                                     : n == 1 ? "nd"
                                                                     : n == 2 ? "rd"
                                                                              : "th")) {
        return static_cast<int>(n + 1);
      }
    }
    if (t.low == "last") return -1;
  }
  // A plain digit is believed in a reply of three words at most, such as "option 2"; in a longer
  // one it may be an hour or a count.
  if (tokens.size() <= 3) {
    for (const auto &t : tokens) {
      if (is_digits(t.low) && t.low.size() == 1) return std::atoi(t.low.c_str());
    }
  }
  return std::nullopt;
}

// The words a request may open with that carry no meaning of their own.
std::size_t skip_courtesy(const std::vector<Token> &t) {
  static const std::set<std::string, std::less<>> kSingle{"please", "hey", "hi",  "ok", "okay", "plumdial", "so",
                                                          "also",   "and", "now", "oh", "um",   "actually", "then"};
  // Goes on until nothing matches, so openings may be stacked: "hey can you please" is four words.
  // The result can equal the number of tokens when there is nothing but courtesy.
  std::size_t i = 0;
  while (i < t.size()) {
    if (kSingle.contains(t[i].low)) {
      ++i;
    } else if (i + 1 < t.size() &&
               (t[i].low == "can" || t[i].low == "could" || t[i].low == "would" || t[i].low == "will" ||
                t[i].low == "shall") &&
               (t[i + 1].low == "you" || t[i + 1].low == "we")) {
      i += 2;
    } else if (i + 2 < t.size() && t[i].low == "i" && (t[i + 1].low == "want" || t[i + 1].low == "need") &&
               t[i + 2].low == "to") {
      i += 3;
    } else if (i + 3 < t.size() && t[i].low == "i'd" && t[i + 1].low == "like" && t[i + 2].low == "to") {
      i += 3;
    } else if (t[i].low == "let's" || t[i].low == "lets") {
      ++i;
    } else {
      break;
    }
  }
  return i;
}

// The plain form of a verb in the past ("bought" → "buy", "called" →
// "call"), or nothing when the word is no such verb.
std::optional<std::string> base_of_past(std::string_view w) {
  static const std::array<std::pair<std::string_view, std::string_view>, 20> kIrregular{
      {{"bought", "buy"}, {"sent", "send"}, {"paid", "pay"},   {"wrote", "write"},   {"did", "do"},
       {"done", "do"},    {"made", "make"}, {"got", "get"},    {"took", "take"},     {"sold", "sell"},
       {"met", "meet"},   {"told", "tell"}, {"found", "find"}, {"brought", "bring"}, {"gave", "give"},
       {"rang", "ring"},  {"read", "read"}, {"fed", "feed"},   {"ran", "run"},       {"went", "go"}}};
  for (const auto &[past, base] : kIrregular) {
    if (w == past) return std::string(base);
  }
  static const std::set<std::string, std::less<>> kNotVerbs{"need", "bed", "red", "wed", "shed", "seed", "feed"};
  if (w.size() > 4 && w.ends_with("ed") && !kNotVerbs.contains(w)) {
    // Cuts the "ed": "called" gives "call", and "stopped" gives "stopp", which loses one of its
    // doubled letters below.
    std::string stem(w.substr(0, w.size() - 2));
    // "stopped" → "stop"; "called" and "missed" keep their double letter.
    if (stem.size() > 2 && stem.back() == stem[stem.size() - 2] && stem.back() != 'l' && stem.back() != 's')
      stem.pop_back();
    return stem;
  }
  return std::nullopt;
}

// The words from `from` on, joined by one blank each, which the matching of openings and their
// word count rely on.
std::string joined_low(const std::vector<Token> &t, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < t.size(); ++i) out += (out.empty() ? "" : " ") + t[i].low;
  return out;
}

// Marks the first `n` words of the request from `at` as read.
void use(std::vector<bool> &used, std::size_t at, std::size_t n) {
  for (std::size_t i = at; i < at + n && i < used.size(); ++i) used[i] = true;
}

// The position of the word that splits "move X to Y" and "rename X to Y":
// for a move the last "to" whose right side is a time, for a rename the first.
std::optional<std::size_t> split_at(const std::vector<Token> &t, std::size_t from, bool last,
                                    std::initializer_list<std::string_view> words) {
  // Finds the word and nothing more. Whether a time follows it is for read_request() to test,
  // which scans the right side of a move and gives the position up when that comes back empty.
  std::optional<std::size_t> found;
  for (std::size_t i = from; i < t.size(); ++i) {
    for (auto w : words) {
      if (t[i].low == w) {
        found = i;
        if (!last) return found;
      }
    }
  }
  return found;
}

} // namespace

std::string_view intent_name(Intent intent) {
  // No default, so that a compiler can warn when an Intent is added without a name. The return
  // after the switch serves values outside the list.
  switch (intent) {
  case Intent::Unknown: return "unknown";
  case Intent::Agenda: return "agenda";
  case Intent::FreeTime: return "free-time";
  case Intent::NextWith: return "next-with";
  case Intent::Create: return "create";
  case Intent::Move: return "move";
  case Intent::Rename: return "rename";
  case Intent::Cancel: return "cancel";
  case Intent::Answer: return "answer";
  case Intent::AddTask: return "add-task";
  case Intent::CompleteTask: return "complete-task";
  case Intent::ListTasks: return "list-tasks";
  case Intent::Pick: return "pick";
  case Intent::Adjust: return "adjust";
  case Intent::Confirm: return "confirm";
  }
  return "unknown";
}

// The date on the wall in the user's zone, not in UTC: at 23:30 UTC it is already the next day in
// Berlin.
Days Clock::today() const { return date::floor<date::days>(calendar::to_wall(now, zone)); }

// Minutes since the last midnight by the wall clock, 0 to 1439, with seconds cut off.
int Clock::minute_now() const {
  auto wall = calendar::to_wall(now, zone);
  return static_cast<int>(date::floor<std::chrono::minutes>(wall - date::floor<date::days>(wall)).count());
}

// Reads a text that is a time and nothing else; words that are no time are passed over without a
// report. read_request() also uses it to read a bare hour again with "at" in front.
When read_when(std::string_view text, const Clock &clock) {
  auto tokens = tokenize(text);
  std::vector<bool> used(tokens.size(), false);
  return Scanner(tokens, used, clock).scan(0, tokens.size());
}

// Tries the rules from top to bottom and returns from the first that fits, so a new rule must
// stand before a broader one that shares its opening. A rule usually flags its command words, then
// scans the times, then collects the title or target; collecting before scanning would leave "at
// 3pm" in the name.
Request read_request(std::string_view text, const Clock &clock) {
  auto t = tokenize(text);
  std::vector<bool> used(t.size(), false);
  Request r;
  const std::size_t s = skip_courtesy(t);
  use(used, 0, s);
  const std::string head = joined_low(t, s);
  const bool question = text.find('?') != std::string_view::npos;
  // "could you push the review to 4:30?": a request worded as a question.
  const bool polite = std::ranges::any_of(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(s),
                                          [](const Token &w) { return w.low == "you" || w.low == "we"; });
  // Shares t and used with everything below, so what it reads disappears from leftover().
  Scanner scanner(t, used, clock);

  auto scan_all = [&](std::size_t from) { return scanner.scan(from, t.size()); };
  auto opens = [&](std::initializer_list<std::string_view> heads) { return starts(head, heads); };
  // Keeps a request such as "could you push the review to 4:30?" away from the agenda rule, which
  // otherwise takes any question.
  const bool asked_to_act =
      polite || opens({"schedule", "move", "cancel", "push", "delete", "rename", "reschedule", "add", "book", "shift"});
  auto head_words = [&](std::initializer_list<std::string_view> heads) -> std::size_t {
    // Answers the number of words in the opening that fits, its blanks plus one, or 0. The first
    // fit wins, so the order in a list counts: "push back" before "push" flags both words.
    for (auto h : heads) {
      if (starts(head, {h})) return static_cast<std::size_t>(std::ranges::count(h, ' ') + 1);
    }
    return 0;
  };

  // Follow-ups first: they are short and would read as anything else.
  if (opens({"the first", "the second", "the third", "the fourth", "the fifth", "the last", "first one", "second one",
             "third one", "number", "option", "the 1st", "the 2nd", "the 3rd"}) ||
      (t.size() - s == 1 && is_digits(t[s].low) && t[s].low.size() == 1)) {
    r.intent = Intent::Pick;
    r.ordinal = ordinal_of(t);
    return r;
  }
  if (std::size_t n = head_words({"make it", "make that", "change it to", "actually make it", "move it to", "move it",
                                  "push it", "change that to", "no make it"})) {
    use(used, s, n);
    r.intent = Intent::Adjust;
    r.when = scan_all(s + n);
    // "make it Lunch with Ben": a new title when nothing else was said; "make
    // it 8", "make it 9:30": a bare hour is a time, never a title.
    if (r.when.empty()) {
      auto rest = leftover(t, used, s, t.size());
      // scan() does not take a lone number for an hour, so "make it 8" comes back empty. It is
      // read again as "at 8" and gives 8:00; a number that is no hour, such as 45, makes the
      // request unknown instead of a title.
      if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0])) && rest.find(' ') == std::string::npos) {
        r.when = read_when("at " + rest, clock);
        if (r.when.empty()) r.intent = Intent::Unknown;
      } else {
        r.title = rest;
      }
    }
    return r;
  }
  if (opens({"yes", "yep", "yeah", "sure", "do it", "go ahead", "confirm"}) && t.size() - s <= 3) {
    // At most three words get here, so "yes" in front of a full request does not swallow it.
    r.intent = Intent::Confirm;
    return r;
  }

  // "make the review start at 4", "have standup begin at 9:30": a move.
  if (opens({"make", "have", "let"})) {
    for (std::size_t i = s + 1; i + 1 < t.size(); ++i) {
      if (t[i].low != "start" && t[i].low != "begin" && t[i].low != "starts" && t[i].low != "begins") continue;
      use(used, s, 1);
      // Only what follows the verb is the new time. If there is none, the loop ends and the later
      // rules get their turn.
      r.when = scanner.scan(i + 1, t.size());
      if (r.when.empty()) break;
      use(used, i, 1);
      r.intent = Intent::Move;
      r.target = leftover(t, used, s + 1, i, false);
      return r;
    }
  }

  // Tasks.
  // "buy milk is done", "the invoice is finished".
  if (t.size() >= s + 3 && !question && (t[t.size() - 2].low == "is" || t[t.size() - 2].low == "are") &&
      (t.back().low == "done" || t.back().low == "finished" || t.back().low == "complete" ||
       t.back().low == "completed")) {
    r.intent = Intent::CompleteTask;
    // The last two words are the report, so the target stops before them: "buy milk is done" looks
    // for "buy milk".
    r.target = leftover(t, used, s, t.size() - 2, false);
    return r;
  }
  // "I need to pay the rent, add it to my tasks": the thing to do comes first.
  for (std::size_t i = s + 1; i + 3 < t.size(); ++i) {
    if ((t[i].low == "add" || t[i].low == "put") && t[i + 1].low == "it" &&
        (t[i + 2].low == "to" || t[i + 2].low == "on") && t[i + 3].low == "my") {
      use(used, i, t.size() - i);
      r.intent = Intent::AddTask;
      r.when = scanner.scan(s, i);
      r.title = capitalised(leftover(t, used, s, i));
      return r;
    }
  }
  // "I sent the invoice", "I've bought the milk, mark it done": done, said as a fact.
  if (!question && t.size() > s + 2 && (t[s].low == "i" || t[s].low == "i've" || t[s].low == "ive")) {
    // v moves to the verb, past "have", "already" or "just".
    std::size_t v = s + 1;
    if (t[s].low == "i" && (t[v].low == "have" || t[v].low == "already" || t[v].low == "just")) ++v;
    if (v < t.size() && (t[v].low == "already" || t[v].low == "just")) ++v;
    // "I finished the report": the verb says done, the rest names the task (read below).
    const bool done_verb =
        v < t.size() && (t[v].low == "finished" || t[v].low == "completed" || t[v].low == "did" || t[v].low == "done");
    if (v < t.size() && !done_verb) {
      if (auto base = base_of_past(t[v].low)) {
        std::vector<bool> probe = used;
        When when = Scanner(t, probe, clock).scan(v + 1, t.size());
        if (when.empty()) {
          std::size_t end = t.size();
          // Stops before "mark it done" or "tick that off", which is no part of the task's name.
          for (std::size_t i = v + 1; i + 1 < t.size(); ++i) {
            if ((t[i].low == "mark" || t[i].low == "tick" || t[i].low == "check") &&
                (t[i + 1].low == "it" || t[i + 1].low == "that")) {
              end = i;
              break;
            }
          }
          r.intent = Intent::CompleteTask;
          r.target = *base;
          auto rest = leftover(t, used, v + 1, end, false);
          if (!rest.empty()) r.target += " " + rest;
          return r;
        }
      }
    }
  }
  if (std::size_t n =
          head_words({"remind me to", "remind me about", "remember to", "don't let me forget to", "set a reminder to",
                      "set a reminder for", "set a reminder", "add a reminder to", "remind me"})) {
    use(used, s, n);
    r.reminder = true;
    r.when = scan_all(s + n);
    r.title = capitalised(leftover(t, used, s, t.size()));
    // With an hour or a day it becomes an event, 15 minutes long unless a length was given;
    // otherwise it becomes a task.
    r.intent = (r.when.minute || r.when.day) ? Intent::Create : Intent::AddTask;
    if (r.intent == Intent::Create && !r.when.duration) r.when.duration = 15;
    return r;
  }
  const bool mentions_tasks = has_word(t, {"task", "tasks", "todo", "to-do", "todos", "to-dos", "list"});
  if (std::size_t n = head_words({"mark", "tick off", "check off", "complete", "finish", "finished", "i finished",
                                  "i've finished", "i did", "i've done", "done with", "i'm done with", "cross off"})) {
    // "mark" needs a word such as "done" in the request, while the other openings say it
    // themselves.
    const bool done_words = has_word(t, {"done", "complete", "completed", "finished", "off"}) || !opens({"mark"});
    if (done_words && (mentions_tasks || !opens({"finish"}) || true)) {
      use(used, s, n);
      for (std::size_t i = s; i < t.size(); ++i) {
        const auto &w = t[i].low;
        if (w == "as" || w == "done" || w == "complete" || w == "completed" || w == "finished" || w == "task" ||
            w == "off" || w == "list" || w == "tasks" || w == "todo" || w == "to-do")
          used[i] = true;
      }
      r.intent = Intent::CompleteTask;
      r.target = leftover(t, used, s, t.size(), false);
      return r;
    }
  }
  if (opens({"what do i need to do", "what do i still need to do", "what else do i need to do", "what's left to do",
             "what is left to do", "what do i have to do"}) ||
      (mentions_tasks && opens({"what's on my", "what is on my", "whats on my"}))) {
    r.intent = Intent::ListTasks;
    return r;
  }
  // These openings are general, so a word such as "tasks" or "list" has to be there too. The test
  // stands before the agenda rule, which takes whatever begins with "what" or "show".
  if (mentions_tasks && (opens({"what are my", "what's on my", "show my", "show me my", "list my", "my tasks",
                                "my to-do", "what tasks", "which tasks", "what do i need to do", "tasks", "my todo",
                                "show tasks", "list tasks", "what's left", "what is on my", "what is left"}))) {
    r.intent = Intent::ListTasks;
    return r;
  }
  if (std::size_t n = head_words({"add a task to", "add a task", "add task", "new task", "create a task to",
                                  "create a task", "task", "todo", "to-do", "add a to-do", "add to-do", "add a todo",
                                  "put on my list", "i need to remember to"})) {
    use(used, s, n);
    r.intent = Intent::AddTask;
  } else if (mentions_tasks && opens({"add", "put"})) {
    use(used, s, 1);
    r.intent = Intent::AddTask;
  }
  if (r.intent == Intent::AddTask) {
    // "… to my tasks", "… on my to-do list": the words after the thing to do.
    for (std::size_t i = s; i < t.size(); ++i) {
      const auto &w = t[i].low;
      if ((w == "to" || w == "on") && i + 1 < t.size() &&
          (t[i + 1].low == "my" || t[i + 1].low == "the" || t[i + 1].low == "tasks" || t[i + 1].low == "list")) {
        // The tail is cut only if nothing but list words runs to the end: in "add milk to my
        // shopping list" the word "shopping" keeps it, while "add buy milk to my to-do list" loses
        // it and leaves "Buy milk".
        bool rest_is_list = true;
        for (std::size_t k = i + 1; k < t.size(); ++k) {
          const auto &x = t[k].low;
          if (x != "my" && x != "the" && x != "task" && x != "tasks" && x != "list" && x != "to-do" && x != "todo")
            rest_is_list = false;
        }
        if (rest_is_list) use(used, i, t.size() - i);
      }
    }
    r.when = scan_all(s);
    r.title = capitalised(leftover(t, used, s, t.size()));
    return r;
  }

  // Questions.
  if (opens({"when is my next", "when's my next", "whens my next", "when do i next", "when do i see", "when do i meet",
             "when am i seeing", "when am i meeting", "when will i see", "next meeting with", "my next meeting with",
             "when's the next", "when is the next", "what's my next", "what is my next"})) {
    r.intent = Intent::NextWith;
    std::vector<bool> names(t.size(), false);
    // "next meeting with Ana" names people after "with". The two fallbacks below are for when that
    // finds nobody: the words after "see" or "meet", then the words after "next" as the name of an
    // event.
    read_people(t, used, s, t.size(), r, names);
    if (r.people.empty()) {
      // "when do I see Ana": the name follows the verb.
      for (std::size_t i = s; i + 1 < t.size(); ++i) {
        if (t[i].low == "see" || t[i].low == "meet" || t[i].low == "seeing" || t[i].low == "meeting") {
          for (std::size_t k = i + 1; k < t.size(); ++k) {
            if (t[k].low != "next" && t[k].low != "again" && t[k].low != "and" && t[k].low != "with")
              r.people.push_back(capitalised(t[k].raw));
          }
          break;
        }
      }
    }
    if (r.people.empty()) {
      // "when is my next dentist appointment": the words after "next".
      for (std::size_t i = s; i < t.size(); ++i) {
        if (t[i].low == "next") {
          use(used, s, i + 1 - s);
          r.target = leftover(t, used, s, t.size(), false);
          break;
        }
      }
    }
    return r;
  }
  // "when's the offsite?", "when is my dentist appointment": the next of that event.
  if (std::size_t n = head_words({"when's the", "when is the", "when's my", "when is my", "whens the", "whens my"})) {
    // With nothing left after the opening, the intent is set back to unknown and the rules below
    // go on with these words flagged.
    use(used, s, n);
    r.intent = Intent::NextWith;
    r.target = leftover(t, used, s, t.size(), false);
    if (!r.target.empty()) return r;
    r.intent = Intent::Unknown;
  }
  const bool free_words = has_word(t, {"free", "available", "busy", "open", "slot", "slots", "gap", "gaps"}) ||
                          head.find("find time") != std::string::npos ||
                          head.find("find a time") != std::string::npos || head.find("have time") != std::string::npos;
  if (opens({"find me", "find time", "find a", "find an", "find some", "find space"})) {
    r.intent = Intent::FreeTime;
    // The scan covers the day or range to search as well as a length, as in "find 30 minutes
    // tomorrow".
    r.when = scan_all(s);
    return r;
  }
  // Stands before the agenda rule because "am i", "do i have" and "is there" open both kinds of
  // question. The opening or the question mark is needed so that "schedule an open house" is not a
  // search.
  if (free_words && (question || opens({"am i", "when am i", "find", "when can i", "do i have", "is there", "are there",
                                        "when", "what time", "show me", "any", "check", "is my", "how free"}))) {
    r.intent = Intent::FreeTime;
    r.when = scan_all(s);
    return r;
  }
  if (opens({"what",           "what's",      "whats",     "what is",      "show",     "list",
             "tell me",        "do i have",   "anything",  "agenda",       "how does", "how's",
             "hows",           "how is",      "how busy",  "give me",      "read me",  "who am i",
             "what do i have", "my schedule", "my agenda", "schedule for", "am i",     "is there",
             "are there",      "any"}) ||
      (question && !asked_to_act)) {
    r.intent = Intent::Agenda;
    r.when = scan_all(s);
    std::vector<bool> names(t.size(), false);
    // After the scan, so that words of a time are flagged and end a list of names: "with Ana
    // tomorrow" gives "Ana".
    read_people(t, used, s, t.size(), r, names);
    return r;
  }

  // Changes to an event that exists.
  // "change yoga's name to Pilates": the owner of the name is the event.
  if (opens({"change", "update"})) {
    for (std::size_t i = s + 2; i + 2 < t.size(); ++i) {
      // Looks at raw, since tokenize() has taken the "'s" off low.
      if ((t[i].low == "name" || t[i].low == "title") && t[i + 1].low == "to" && t[i - 1].raw.ends_with("'s")) {
        r.intent = Intent::Rename;
        use(used, s, 1);
        use(used, i, 2);
        r.target = leftover(t, used, s + 1, i, false);
        r.title = capitalised(leftover(t, used, i + 2, t.size()));
        return r;
      }
    }
  }
  if (std::size_t n = head_words({"rename", "retitle", "change the title of", "change the name of",
                                  "change the title for", "update the title of"})) {
    use(used, s, n);
    r.intent = Intent::Rename;
    // Splits at the first such word, so the new name may hold another: "rename standup to Road to
    // launch" gives "Road to launch".
    auto at = split_at(t, s + n, false, {"to", "as", "into"});
    if (!at) return r.intent = Intent::Unknown, r;
    // Times left of the split tell which event is meant: "rename my 3pm meeting to Review" looks
    // for "meeting" at 15:00. The right side is not scanned, so a time in the new name stays part
    // of it.
    r.target_when = scanner.scan(s + n, *at);
    r.target = leftover(t, used, s + n, *at, false);
    use(used, *at, 1);
    r.title = capitalised(leftover(t, used, *at + 1, t.size()));
    // "rename it to …", "rename that to …": the event just touched.
    if ((r.target.empty() || r.target == "it" || r.target == "this") && r.target_when.empty()) {
      // "that" is trimmed as an edge word and leaves the target empty, while "it" and "this" are
      // not and are tested by name.
      r.intent = Intent::Adjust;
      r.target.clear();
    }
    return r;
  }
  if (std::size_t n = head_words(
          {"tentatively accept", "accept",        "decline",      "reject",        "say yes to",   "say no to",
           "say maybe to",       "rsvp yes to",   "rsvp no to",   "rsvp maybe to", "rsvp yes for", "rsvp no for",
           "i'll attend",        "i will attend", "i can't make", "i cannot make", "turn down",    "maybe to",
           "i'll go to",         "i will go to",  "i'll be at",   "i can't go to", "i won't make", "i can't attend"})) {
    const auto first = t[s].low;
    // Tests for a maybe first, then for a refusal, and takes the rest as acceptance: "rsvp no to
    // standup" holds " no " and is declined, "i'll be at" is accepted.
    r.response = first == "tentatively" || head.find("maybe") != std::string::npos ? "tentative"
                 : first == "decline" || first == "reject" || first == "turn" ||
                         head.find(" no ") != std::string::npos || head.find("can't") != std::string::npos ||
                         head.find("cannot") != std::string::npos || head.find("won't") != std::string::npos
                     ? "declined"
                     : "accepted";
    use(used, s, n);
    for (std::size_t i = s + n; i < t.size(); ++i) {
      const auto &w = t[i].low;
      // "I can't make the offsite, decline it": the second verb says it again.
      if (w == "invitation" || w == "invite" || w == "invites" || w == "rsvp" || w == "decline" || w == "accept" ||
          w == "it" || w == "please")
        used[i] = true;
    }
    r.intent = Intent::Answer;
    // The time picks out the event and is no new time, so it goes to target_when: "decline the 3pm
    // review" gives 15:00 and "review". Cancelling below works the same way.
    r.target_when = scanner.scan(s + n, t.size());
    r.target = leftover(t, used, s + n, t.size(), false);
    return r;
  }
  if (std::size_t n = head_words(
          {"cancel", "delete", "remove", "drop", "scrap", "call off", "clear", "get rid of", "kill", "erase"})) {
    use(used, s, n);
    r.intent = Intent::Cancel;
    r.target_when = scanner.scan(s + n, t.size());
    r.target = leftover(t, used, s + n, t.size(), false);
    return r;
  }
  if (std::size_t n = head_words({"move", "reschedule", "push back", "push", "shift", "bump", "postpone", "delay",
                                  "bring forward", "bring", "change the time of", "put off", "change"})) {
    use(used, s, n);
    r.intent = Intent::Move;
    for (std::size_t i = s; i < t.size(); ++i) {
      // Flagged to keep these words out of the event's name. shift() still sees them after an
      // amount, because low() does not look at the flags, so "30 minutes later" is read in full.
      if (t[i].low == "forward" || t[i].low == "earlier" || t[i].low == "later") used[i] = true;
    }
    if (opens({"push back", "postpone", "delay", "put off"}) || (opens({"push"}) && has_word(t, {"back"}))) {
      for (std::size_t i = s; i < t.size(); ++i) {
        if (t[i].low == "back") used[i] = true;
      }
    }
    // The last "to" counts, since the event's own name may hold one: in "move the talk to Ben to
    // 4pm" the target is "talk to ben".
    auto at = split_at(t, s + n, true, {"to", "until", "till"});
    if (at) {
      // "from Tuesday to Wednesday": what stands after "from" names the event's day.
      auto from = split_at(t, s + n, true, {"from"});
      std::size_t target_end = *at;
      r.when = scanner.scan(*at + 1, t.size());
      // "move standup to 10": after "to", a bare hour is the new time.
      if (r.when.empty() && *at + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[*at + 1].low[0])) &&
          !used[*at + 1]) {
        std::string rest;
        for (std::size_t i = *at + 1; i < t.size(); ++i) rest += " " + t[i].low;
        // scan() takes no bare hour without a lead word, so "move standup to 10" is read again as
        // "at 10". The flags in read_when() are its own, so the words are flagged here.
        r.when = read_when("at" + rest, clock);
        if (!r.when.empty()) use(used, *at + 1, t.size() - *at - 1);
      }
      if (r.when.empty()) {
        // No time on the right means that "to" was no split; the whole phrase is then read as a
        // relative move below.
        at.reset();
      } else {
        use(used, *at, 1);
        if (from && *from < *at) {
          // "move lunch from Tuesday to Wednesday": Tuesday finds the event, and the name ends
          // before "from".
          r.target_when = scanner.scan(*from + 1, target_end);
          use(used, *from, 1);
          target_end = *from;
        } else {
          // "move my 3pm to 4pm": a time left of the split belongs to the event being moved.
          r.target_when = scanner.scan(s + n, target_end);
        }
        r.target = leftover(t, used, s + n, target_end, false);
      }
    }
    if (!at) {
      // "push standup back an hour", "move my 3pm 30 minutes later".
      auto rest = scanner.scan(s + n, t.size());
      // "move my 3pm 30 minutes later" comes back with a shift of 30. In "push standup back an
      // hour" the "back" is already flagged, so the hour arrives as a duration, and for the verbs
      // of putting off it counts as a shift of 60.
      r.when.shift = rest.shift                                                           ? rest.shift
                     : rest.duration && (opens({"push", "postpone", "delay", "put off"})) ? rest.duration
                                                                                          : std::nullopt;
      // shift() may have made the amount negative already, so the sign is set through the absolute
      // value; merely turning it would send an "earlier" later.
      if (r.when.shift && (opens({"bring"}) || has_word(t, {"earlier", "forward", "sooner"})))
        r.when.shift = -std::abs(*r.when.shift);
      // What else was read says which event is meant. The shift and the duration describe the
      // change, so they are taken out of it.
      r.target_when = rest;
      r.target_when.shift.reset();
      r.target_when.duration.reset();
      r.target = leftover(t, used, s + n, t.size(), false);
      if (!r.when.shift) r.intent = opens({"change"}) ? Intent::Unknown : Intent::Move;
    }
    return r;
  }

  // A new event.
  std::size_t n = head_words({"schedule a",
                              "schedule an",
                              "schedule",
                              "add an event",
                              "add a",
                              "add an",
                              "add",
                              "create an event",
                              "create a",
                              "create an",
                              "create",
                              "book a",
                              "book an",
                              "book",
                              "set up a",
                              "set up an",
                              "set up",
                              "put a",
                              "put an",
                              "put",
                              "plan a",
                              "plan an",
                              "plan",
                              "arrange a",
                              "arrange",
                              "new event",
                              "block",
                              "block out",
                              "make an appointment for",
                              "i have a",
                              "i have an",
                              "i've got a",
                              "there's a",
                              "organize a",
                              "organise a",
                              "invite"});
  // First the times, then the people, then the place: read_place() would take "at 3pm" for a place
  // if it were not flagged by now.
  r.when = scan_all(s + n);
  // Without an opening verb a time is enough to make an event, as in "Lunch with Ana tomorrow at
  // 1".
  if (n == 0 && r.when.empty()) return r; // nothing to go on: asked back by the planner
  use(used, s, n);
  r.intent = Intent::Create;
  std::vector<bool> names(t.size(), false);
  read_people(t, used, s + n, t.size(), r, names);
  read_place(t, used, s + n, t.size(), r);
  // "… on my calendar": where it goes, not what it is.
  for (std::size_t i = s + n; i + 1 < t.size(); ++i) {
    // Cut after the place is read and before the title is built, so "put lunch tomorrow on my
    // calendar" is called "Lunch".
    if ((t[i].low == "on" || t[i].low == "to" || t[i].low == "in") && (t[i + 1].low == "my" || t[i + 1].low == "the")) {
      if (i + 2 < t.size() && (t[i + 2].low == "calendar" || t[i + 2].low == "schedule")) use(used, i, 3);
    }
  }
  r.title = capitalised(leftover(t, used, s + n, t.size()));
  // "find …", "when …", "is …": a question or search, never a new event's name.
  static const std::set<std::string, std::less<>> kNotTitles{"find", "when", "what", "where", "how",  "why",  "who",
                                                             "is",   "are",  "am",   "do",    "does", "which"};
  // t[s] exists when n is 0: the return above has left unless a time was found, and that takes at
  // least one word from s on.
  if (kNotTitles.contains(lower(r.title.substr(0, r.title.find(' ')))) || (n == 0 && kNotTitles.contains(t[s].low))) {
    r.intent = Intent::Unknown;
  }
  return r;
}

} // namespace plumdial::assistant
