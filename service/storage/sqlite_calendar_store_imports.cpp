// Events that come into a calendar from elsewhere: a file's import, in
// batches, and a server's copy of one resource, mirrored whole.
#include <algorithm>
#include <map>

#include "common/crypto.hpp"
#include "storage/sqlite_event_rows.hpp"
#include "storage/sqlite_store.hpp"

namespace plumdial::storage {

// A large import is written in batches, each its own transaction: between
// them the write lock is free, so other users' changes wait for one batch at
// most, and each commit keeps the write-ahead log (which every reader
// searches) small.
Result<std::vector<std::string>> SqliteStore::add_events(std::string_view user_id, std::string_view account_id,
                                                         std::string_view calendar_id,
                                                         const std::vector<calendar::EventRecord> &events) {
  std::vector<std::string> ids;
  ids.reserve(events.size());
  const auto now = unix_now();
  std::size_t next = 0;
  do {
    if (next > 0) mutex_.let_waiters_in();
    std::lock_guard lock(mutex_);
    auto transaction = sqlite::Transaction::begin_immediate(db_);
    if (!transaction) return transaction.error();
    // Asked anew each batch: the calendar may have gone meanwhile.
    auto owns = owns_calendar(user_id, account_id, calendar_id);
    if (!owns) return owns.error();
    if (!*owns) return Error{"no such calendar for this user"};
    auto insert = statement(kInsertEvent);
    if (!insert) return insert.error();
    const std::size_t end = std::min(events.size(), next + kImportBatch);
    for (; next < end; ++next) {
      const auto &e = events[next];
      const std::string id = e.id.empty() ? crypto::random_uuid() : e.id;
      auto &s = **insert;
      s.bind(1, account_id).bind(2, calendar_id).bind(3, id);
      bind_event(s, e, id, now);
      if (auto done = s.run(); !done) return done.error();
      ids.push_back(sqlite3_changes(db_.handle()) == 1 ? id : std::string());
    }
    if (auto committed = transaction->commit(); !committed) return committed.error();
  } while (next < events.size());
  return ids;
}

// The rest of the mirror's bookkeeping is in sqlite_remote_calendar_store.cpp.
Result<void> SqliteStore::mirror_resource(std::string_view account_id, std::string_view calendar_id,
                                          const RemoteResource &resource,
                                          const std::vector<calendar::EventRecord> &events) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  std::vector<std::string> uids;
  {
    auto select = statement("SELECT uid FROM remote_resources WHERE account_id = ?1 AND calendar_id = ?2 AND url = ?3");
    if (!select) return select.error();
    auto stored = sqlite::first_row((*select)->bind(1, account_id).bind(2, calendar_id).bind(3, resource.url),
                                    sqlite::first_text);
    if (!stored) return stored.error();
    if (*stored && !(*stored)->empty()) uids.push_back(std::move(**stored));
  }
  if (!resource.uid.empty() && (uids.empty() || uids.front() != resource.uid)) uids.push_back(resource.uid);

  // Rows that stay keep their id and move on a version.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::int64_t>> kept;
  for (const auto &uid : uids) {
    auto select = statement("SELECT id, recurrence_id, version FROM calendar_events"
                            " WHERE account_id = ?1 AND calendar_id = ?2 AND uid = ?3");
    if (!select) return select.error();
    auto read = sqlite::for_each_row((*select)->bind(1, account_id).bind(2, calendar_id).bind(3, uid),
                                     [&](const sqlite::Row &row) {
                                       kept[{uid, row.text(1)}] = {row.text(0), row.integer(2)};
                                     });
    if (!read) return read.error();
    auto remove = statement("DELETE FROM calendar_events WHERE account_id = ?1 AND calendar_id = ?2 AND uid = ?3");
    if (!remove) return remove.error();
    if (auto done = (*remove)->bind(1, account_id).bind(2, calendar_id).bind(3, uid).run(); !done) return done.error();
  }
  // A uid lives in one resource: a copy that moved drops its old record.
  if (!resource.uid.empty()) {
    auto others = statement("DELETE FROM remote_resources WHERE account_id = ?1 AND calendar_id = ?2 AND uid = ?3"
                            " AND url <> ?4");
    if (!others) return others.error();
    if (auto done =
            (*others)->bind(1, account_id).bind(2, calendar_id).bind(3, resource.uid).bind(4, resource.url).run();
        !done) {
      return done.error();
    }
  }
  const auto now = unix_now();
  for (auto e : events) {
    auto found = kept.find({e.uid, e.recurrence_id});
    if (found != kept.end()) {
      e.id = found->second.first;
      e.version = found->second.second + 1;
    } else {
      e.id = crypto::random_uuid();
      e.version = 1;
    }
    auto upsert = statement(kUpsertEvent);
    if (!upsert) return upsert.error();
    if (auto done = put_event(**upsert, account_id, calendar_id, e, now); !done) return done.error();
  }
  if (auto done = record_resource(account_id, calendar_id, resource); !done) return done.error();
  return transaction->commit();
}

} // namespace plumdial::storage
