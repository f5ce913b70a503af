// Finding events by their words: how a typed query becomes the words every
// found event holds, how those words reach the index as literal text (never
// as query syntax), what counts as a match, and how the found occurrences
// are ranked. Pure: the store finds candidates, the endpoint reads them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "calendar/model.hpp"
#include "calendar/recurrence.hpp"

namespace plumdial::calendar::search {

// ASCII letters lower-cased, everything else as it is. The index folds the
// case of every script; this fold serves the checks made outside it.
std::string fold(std::string_view text);
// How many characters (UTF-8 code points) the text holds.
std::size_t characters(std::string_view text);

// The words of a query: split at runs of white space, folded, each once,
// longest first (the longest words narrow a search the most).
struct Terms {
  std::string query; // the whole query, trimmed, inner white space single, folded
  std::vector<std::string> words;
};
Terms terms_of(std::string_view query);

// The trigram index finds runs of three characters or more: shorter words
// are matched with LIKE. Words past kIndexedPrefix characters are looked up
// by their start and checked whole afterwards, and at most kIndexedWords words
// go to the store; the others are checked on what it finds.
inline constexpr std::size_t kTrigram = 3;
inline constexpr std::size_t kIndexedPrefix = 48;
inline constexpr std::size_t kIndexedWords = 8;

// A word as one FTS5 string: in double quotes with inner quotes doubled, so
// that AND, NEAR(, *, - and column filters are only characters.
std::string fts_phrase(std::string_view word);
// A word as a LIKE pattern with '\' as the escape: % and _ are only characters.
std::string like_pattern(std::string_view word);

// The text an event's guests are searched in: each guest's address and name,
// all joined by spaces (the index builds the same text).
std::string guest_text(const EventRecord &event);
// Whether every word is in the title, location, description or guests.
bool matches(const std::vector<std::string> &words, const EventRecord &event);

// 0 when the title is the query, 1 when it begins with it, 2 otherwise.
int title_rank(const Terms &terms, std::string_view title);

// Where the store's order puts a hit: by its title's rank, then within each
// rank every series before the single events, and those by how many whole
// days their stored first day lies from the day searched around (nothing when
// that can't be read: those come first).
struct Place {
  int title_rank = 2;
  bool series = false;
  std::optional<std::int64_t> days;
};

// The best `count` hits met so far by rank, distance and id, to tell when no
// hit still to come in the store's order can be among them: a common word's
// thousands of candidates are then never read in full.
class Leaders {
public:
  explicit Leaders(std::size_t count) : count_(count) {}
  void add(int title_rank, std::chrono::seconds distance, const std::string &id);
  // Whether `next` and every hit after it rank after all the kept ones.
  bool settled(const Place &next) const;

  // A single event starts less than a day of wall clock after its first
  // day's midnight, and the offsets of its zone and the day's (the oldest
  // local mean times included) differ by under 32 hours: it is never nearer
  // than its whole days less this.
  static constexpr std::chrono::hours kDaySlack{72};

private:
  using Key = std::tuple<int, std::chrono::seconds, std::string>;
  std::size_t count_;
  std::priority_queue<Key> kept_; // the last of the kept on top
};

// The occurrence of the event that starts nearest to `anchor`: the event's
// own for a single event, the nearest of a series (without the overridden
// ones). Nothing when it has none or can't be read.
std::optional<Occurrence> nearest_occurrence(const EventRecord &event, Instant anchor, const date::time_zone *floating,
                                             const std::set<std::string> &overridden);
// The start of an occurrence: an all-day one at midnight in `floating`.
Instant start_of(const Occurrence &occurrence, const date::time_zone *floating);

} // namespace plumdial::calendar::search
