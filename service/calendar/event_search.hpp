// Finding events by their words: how a typed query becomes the words every
// found event holds, how those words reach the index as literal text (never
// as query syntax), what counts as a match, and how the found occurrences
// are ranked. Pure: the store finds candidates, the endpoint reads them.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

// The occurrence of the event that starts nearest to `anchor`: the event's
// own for a single event, the nearest of a series (without the overridden
// ones). Nothing when it has none or can't be read.
std::optional<Occurrence> nearest_occurrence(const EventRecord &event, Instant anchor, const date::time_zone *floating,
                                             const std::set<std::string> &overridden);
// The start of an occurrence: an all-day one at midnight in `floating`.
Instant start_of(const Occurrence &occurrence, const date::time_zone *floating);

} // namespace plumdial::calendar::search
