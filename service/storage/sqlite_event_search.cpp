// The event search on the trigram index. The user's words reach SQLite only
// as bound values: each long word as one quoted FTS5 string, each short one as
// an escaped LIKE pattern, so nothing typed is read as query syntax.
#include "storage/sqlite_event_rows.hpp"
#include "storage/sqlite_store.hpp"

namespace plumdial::storage {

namespace {

// The first `count` characters of a UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

} // namespace

Result<std::vector<SearchHit>> SqliteStore::search_events(std::string_view user_id,
                                                          const calendar::search::Terms &terms,
                                                          std::string_view near_day, std::size_t limit) {
  namespace search = calendar::search;
  if (terms.words.empty() || limit == 0) return std::vector<SearchHit>{};
  std::string phrases;
  std::vector<std::string> patterns;
  // Words the query below doesn't settle on its own: checked on each row.
  std::vector<std::string> checked_after;
  for (std::size_t i = 0; i < terms.words.size(); ++i) {
    const auto &word = terms.words[i];
    if (i >= search::kIndexedWords) {
      checked_after.push_back(word);
      continue;
    }
    const auto length = search::characters(word);
    if (length < search::kTrigram) {
      patterns.push_back(search::like_pattern(word));
      continue;
    }
    if (length > search::kIndexedPrefix) checked_after.push_back(word);
    if (!phrases.empty()) phrases += ' ';
    phrases += search::fts_phrase(first_characters(word, search::kIndexedPrefix));
  }

  // The keys of the hits the limit keeps, from the index and its row table
  // alone; only those events are then read in full. The index drives the join
  // (CROSS JOIN keeps this order) when there are words for it.
  std::string keys = phrases.empty() ? " FROM calendar_event_search_rows r WHERE 1"
                                     : " FROM calendar_event_search s"
                                       " CROSS JOIN calendar_event_search_rows r ON r.rowid = s.rowid"
                                       " WHERE calendar_event_search MATCH ?5";
  int next = phrases.empty() ? 5 : 6; // ?1 user, ?2 folded query, ?3 limit, ?4 day
  keys += " AND r.account_id IN (SELECT id FROM calendar_accounts WHERE user_id = ?1) AND r.cancelled = 0";
  // A short word is looked for in all the event's words joined by spaces: a
  // word holds no space, so it is never found across two of them.
  for (std::size_t i = 0; i < patterns.size(); ++i)
    keys += " AND r.words LIKE ?" + std::to_string(next++) + " ESCAPE '\\'";
  // The order the ranking will give, as near as the row table tells it, so
  // that the limit drops the hits ranked last: titles that are or begin with
  // the query (lower() folds ASCII as the ranking does), the series (where
  // their occurrences fall is known only once expanded), then the rest by
  // their first day's distance from the day.
  keys += " ORDER BY r.title_key = ?2 DESC, substr(r.title_key, 1, length(?2)) = ?2 DESC, r.series DESC,"
          " abs(r.start_day - julianday(?4)) LIMIT ?3";
  const std::string sql = std::string("SELECT ") + kEventColumns +
                          ", e.account_id FROM (SELECT r.account_id, r.calendar_id, r.id" + keys +
                          ") k CROSS JOIN calendar_events e ON e.account_id = k.account_id"
                          " AND e.calendar_id = k.calendar_id AND e.id = k.id";

  auto lease = reader();
  if (!lease) return lease.error();
  auto statement = (*lease)->db.prepare(sql);
  if (!statement) return statement.error();
  statement->bind(1, user_id).bind(2, terms.query).bind(3, static_cast<std::int64_t>(limit)).bind(4, near_day);
  next = 5;
  if (!phrases.empty()) statement->bind(next++, phrases);
  for (const auto &pattern : patterns) statement->bind(next++, pattern);

  std::vector<SearchHit> hits;
  auto done = sqlite::for_each_row(*statement, [&](const sqlite::Row &row) {
    SearchHit hit{row.text(kEventColumnCount), read_event(row)};
    if (!checked_after.empty() && !search::matches(checked_after, hit.event)) return;
    hits.push_back(std::move(hit));
  });
  if (!done) return done.error();
  return hits;
}

} // namespace plumdial::storage
