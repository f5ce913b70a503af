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

// One event a search found, by its keys. One text for the whole program: a
// reader keeps its statement by the text's address.
const std::string &select_search_hit() {
  static const std::string sql = std::string("SELECT ") + kEventColumns +
                                 " FROM calendar_events e WHERE e.account_id = ?1 AND e.calendar_id = ?2 AND e.id = ?3";
  return sql;
}

} // namespace

Result<void> SqliteStore::each_search_hit(std::string_view user_id, const calendar::search::Terms &terms,
                                          std::string_view near_day, std::size_t limit,
                                          const std::function<bool(SearchHit &&)> &take) {
  namespace search = calendar::search;
  if (terms.words.empty() || limit == 0) return {};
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

  // The keys of the hits the limit keeps, in their order, from the index and
  // its row table alone; each event is read in full only when asked for. The
  // index drives the join (CROSS JOIN keeps this order) when there are words
  // for it; otherwise the row table is read straight through: a quarter of
  // the cost of looking up each of the user's rows from the account index,
  // even with other users' rows read as well.
  std::string sql = "SELECT r.account_id, r.calendar_id, r.id,"
                    // As the ranking compares titles: byte for byte, ASCII folded.
                    " CASE WHEN r.title_key = ?2 THEN 0 WHEN substr(CAST(r.title_key AS BLOB), 1,"
                    " length(CAST(?2 AS BLOB))) = CAST(?2 AS BLOB) THEN 1 ELSE 2 END AS title_rank,"
                    " r.series, abs(r.start_day - julianday(?4)) AS days";
  sql += phrases.empty() ? " FROM calendar_event_search_rows r NOT INDEXED WHERE 1"
                         : " FROM calendar_event_search s"
                           " CROSS JOIN calendar_event_search_rows r ON r.rowid = s.rowid"
                           " WHERE calendar_event_search MATCH ?5";
  int next = phrases.empty() ? 5 : 6; // ?1 user, ?2 folded query, ?3 limit, ?4 day
  sql += " AND r.account_id IN (SELECT id FROM calendar_accounts WHERE user_id = ?1) AND r.cancelled = 0";
  // A short word is looked for in all the event's words joined by spaces: a
  // word holds no space, so it is never found across two of them.
  for (std::size_t i = 0; i < patterns.size(); ++i)
    sql += " AND r.words LIKE ?" + std::to_string(next++) + " ESCAPE '\\'";
  // The order the ranking will give, as near as the row table tells it, so
  // that the limit drops the hits ranked last: titles that are or begin with
  // the query, the series (where their occurrences fall is known only once
  // expanded), then the rest by their first day's distance from the day.
  // Ties go by the order the rows are met in (the index's rowids, or the
  // events' keys), spelled out so that which of them the limit keeps doesn't
  // hang on the plan.
  sql += " ORDER BY title_rank, r.series DESC, days";
  sql += phrases.empty() ? ", r.account_id, r.calendar_id, r.id" : ", r.rowid";
  sql += " LIMIT ?3";

  auto lease = reader();
  if (!lease) return lease.error();
  auto keys = (*lease)->db.prepare(sql);
  if (!keys) return keys.error();
  auto read = (*lease)->statement(select_search_hit().c_str());
  if (!read) return read.error();
  keys->bind(1, user_id).bind(2, terms.query).bind(3, static_cast<std::int64_t>(limit)).bind(4, near_day);
  next = 5;
  if (!phrases.empty()) keys->bind(next++, phrases);
  for (const auto &pattern : patterns) keys->bind(next++, pattern);

  sqlite::Using reset(*keys);
  while (true) {
    auto stepped = keys->step();
    if (!stepped) return stepped.error();
    if (!*stepped) return {};
    SearchHit hit{keys->text(0), {}, {}};
    hit.place.title_rank = static_cast<int>(keys->integer(3));
    hit.place.series = keys->integer(4) != 0;
    // Whole days apart (both are midnights); a day that can't be read is nothing.
    if (!keys->is_null(5)) hit.place.days = keys->integer(5);
    // Read in the same snapshot the keys statement holds open.
    auto event =
        sqlite::first_row((*read)->bind(1, hit.account_id).bind(2, keys->text(1)).bind(3, keys->text(2)), read_event);
    if (!event) return event.error();
    if (!*event) continue;
    hit.event = std::move(**event);
    if (!checked_after.empty() && !search::matches(checked_after, hit.event)) continue;
    if (!take(std::move(hit))) return {};
  }
}

} // namespace plumdial::storage
