/*
 * Turns typed text into folded words, writes them as literal index strings, checks events against
 * them and orders the hits. terms_of folds what matches and title_rank later compare, so words
 * from elsewhere must be folded before they are passed in. Leaders holds state between calls: hits
 * are added one by one, and settled then judges the next place against the worst hit kept.
 * nearest_occurrence and start_of work on one event and keep nothing.
 */
#include "calendar/event_search.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>

#include "calendar/zones.hpp"

namespace plumdial::calendar::search {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool contains(std::string_view text, std::string_view word) { return fold(text).find(word) != std::string::npos; }

} // namespace

std::string fold(std::string_view text) {
  std::string out(text);
  for (auto &c : out) {
    // Bytes of a multi-byte UTF-8 character are all 0x80 or above, so this range can't touch them
    // and the length stays the same.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Terms terms_of(std::string_view query) {
  Terms terms;
  std::size_t i = 0;
  while (i < query.size()) {
    while (i < query.size() && is_space(query[i])) ++i;
    std::size_t j = i;
    while (j < query.size() && !is_space(query[j])) ++j;
    // Trailing white space leaves an empty word at the end of the query, which is skipped here.
    if (j > i) {
      auto word = fold(query.substr(i, j - i));
      if (!terms.query.empty()) terms.query += ' ';
      terms.query += word;
      // The word is moved from last, after the whole query has taken its copy: a repeated word
      // stays in `query` but enters `words` once.
      if (std::ranges::find(terms.words, word) == terms.words.end()) terms.words.push_back(std::move(word));
    }
    i = j;
  }
  // Stable, so words of equal length keep the order they were typed in.
  std::ranges::stable_sort(terms.words,
                           [](const std::string &a, const std::string &b) { return characters(a) > characters(b); });
  return terms;
}

std::string fts_phrase(std::string_view word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string like_pattern(std::string_view word) {
  std::string out = "%";
  for (char c : word) {
    // The backslash is escaped too, or a typed one would take away the meaning of the character
    // after it.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

std::string guest_text(const EventRecord &event) {
  std::string out;
  for (std::size_t i = 0; i < event.attendees.size(); ++i) {
    if (i) out += ' ';
    out += event.attendees[i].email + ' ' + event.attendees[i].display_name;
  }
  return out;
}

bool matches(const std::vector<std::string> &words, const EventRecord &event) {
  // The fields stay apart, so that no word matches across the end of one and the start of the
  // next. An empty word list matches every event.
  const std::array<std::string, 4> fields{fold(event.title), fold(event.location), fold(event.description),
                                          fold(guest_text(event))};
  return std::ranges::all_of(words, [&](const std::string &word) {
    return std::ranges::any_of(fields, [&](const std::string &field) { return contains(field, word); });
  });
}

int title_rank(const Terms &terms, std::string_view title) {
  const auto folded = fold(title);
  if (folded == terms.query) return 0;
  if (folded.starts_with(terms.query)) return 1;
  return 2;
}

void Leaders::add(int title_rank, std::chrono::seconds distance, const std::string &id) {
  if (count_ == 0) return;
  Key key{title_rank, distance, id};
  if (kept_.size() == count_) {
    // A full heap takes a hit only if it ranks before the worst one kept; an equal key is dropped.
    if (!(key < kept_.top())) return;
    kept_.pop();
  }
  kept_.push(std::move(key));
}

bool Leaders::settled(const Place &next) const {
  if (count_ == 0) return true;
  if (kept_.size() < count_) return false;
  const auto &[rank, distance, id] = kept_.top();
  // Hits arrive by rank, so a worse rank here means that every later one is worse too.
  if (next.title_rank != rank) return next.title_rank > rank;
  // A series may have an occurrence anywhere; after it come single events
  // of the same rank, and those further away still.
  if (next.series || !next.days) return false;
  // With 30 hours as the worst kept distance, 5 days give 120 - 72 = 48 and settle it; 4 days give
  // 24 and don't. Equality doesn't settle, since the id could still decide.
  return std::chrono::days{*next.days} - kDaySlack > distance;
}

Instant start_of(const Occurrence &occurrence, const date::time_zone *floating) {
  if (!occurrence.all_day) return occurrence.start;
  return to_utc(Wall{occurrence.start_day.time_since_epoch()}, floating);
}

std::optional<Occurrence> nearest_occurrence(const EventRecord &event, Instant anchor, const date::time_zone *floating,
                                             const std::set<std::string> &overridden) {
  const Days day{date::floor<date::days>(anchor).time_since_epoch()};
  // A single event is found in one wide window; a series in growing ones
  // around the anchor, so that a dense one is walked only near it (every
  // walk stops after a bounded number of dates).
  constexpr std::array kSeriesRadii{8, 62, 400, 4000, 40000};
  constexpr std::array kSingleRadius{40000};
  const bool series = is_series(event);
  const auto radii = series ? std::span<const int>(kSeriesRadii) : std::span<const int>(kSingleRadius);
  for (int radius : radii) {
    auto found =
        expand_bounded(event, window_of_days(day - date::days{radius}, day + date::days{radius}), floating, overridden);
    // A failed expansion ends the search; no wider window is tried.
    if (!found) return std::nullopt;
    if (found->occurrences.empty()) continue;
    const auto distance = [&](const Occurrence &o) {
      const auto start = start_of(o, floating);
      return start < anchor ? anchor - start : start - anchor;
    };
    return *std::ranges::min_element(found->occurrences, {}, distance);
  }
  return std::nullopt;
}

} // namespace plumdial::calendar::search
