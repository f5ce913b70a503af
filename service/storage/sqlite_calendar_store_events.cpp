// The calendar store's changes to events, written in groups under the write
// lock, each checked against the versions it was computed from.
#include "storage/sqlite_event_rows.hpp"
#include "storage/sqlite_store.hpp"

namespace plumdial::storage {

namespace {

constexpr const char *kOwnsCalendar = "SELECT 1 FROM calendars c JOIN calendar_accounts a ON a.id = c.account_id"
                                      " WHERE a.user_id = ?1 AND c.account_id = ?2 AND c.id = ?3";
constexpr const char *kSelectVersion =
    "SELECT version FROM calendar_events WHERE account_id = ?1 AND calendar_id = ?2 AND id = ?3";
constexpr const char *kDeleteEvent =
    "DELETE FROM calendar_events WHERE account_id = ?1 AND calendar_id = ?2 AND id = ?3";

} // namespace

Result<bool> SqliteStore::owns_calendar(std::string_view user_id, std::string_view account_id,
                                        std::string_view calendar_id) {
  auto owns = statement(kOwnsCalendar);
  if (!owns) return owns.error();
  return sqlite::has_row((*owns)->bind(1, user_id).bind(2, account_id).bind(3, calendar_id));
}

// Changes are written in groups: each in a savepoint of its own, so it is
// applied whole or not at all and a refused one leaves the others be, and the
// group in one transaction, so that one sync to disk answers them all. With
// synchronous = FULL every commit waits for the disk; one commit per change
// made concurrent changes queue for the disk one at a time.
//
// The first change to arrive while no group is being written leads: it takes
// every change queued so far, writes them, hands out the outcomes, and
// leads again if more arrived meanwhile and no one else took over.
struct SqliteStore::QueuedWrite {
  std::string_view user_id, account_id, calendar_id;
  const EventWrite *change;
  std::optional<Result<WriteOutcome>> outcome;
};

Result<WriteOutcome> SqliteStore::write_events(std::string_view user_id, std::string_view account_id,
                                               std::string_view calendar_id, const EventWrite &change) {
  QueuedWrite mine{user_id, account_id, calendar_id, &change, std::nullopt};
  std::unique_lock queue(queue_mutex_);
  queued_.push_back(&mine);
  while (!mine.outcome) {
    if (leading_) {
      written_.wait(queue);
      continue;
    }
    leading_ = true;
    auto group = std::move(queued_);
    queued_.clear();
    queue.unlock();
    auto outcomes = write_group(group);
    queue.lock();
    for (std::size_t i = 0; i < group.size(); ++i) group[i]->outcome = std::move(outcomes[i]);
    leading_ = false;
    written_.notify_all();
  }
  return std::move(*mine.outcome);
}

std::vector<Result<WriteOutcome>> SqliteStore::write_group(const std::vector<QueuedWrite *> &group) {
  std::lock_guard lock(mutex_);
  std::vector<Result<WriteOutcome>> outcomes;
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) {
    outcomes.assign(group.size(), Result<WriteOutcome>(transaction.error()));
    return outcomes;
  }
  for (const auto *write : group) {
    if (auto saved = db_.exec("SAVEPOINT one_change"); !saved) {
      outcomes.emplace_back(saved.error());
      continue;
    }
    auto outcome = write_one(write->user_id, write->account_id, write->calendar_id, *write->change);
    if (!outcome || *outcome != WriteOutcome::Written) {
      if (auto undone = db_.exec("ROLLBACK TO one_change"); !undone) {
        // The transaction can't be trusted any more: none of the group is written.
        outcomes.assign(group.size(), Result<WriteOutcome>(undone.error()));
        return outcomes;
      }
    }
    if (auto released = db_.exec("RELEASE one_change"); !released) {
      outcomes.assign(group.size(), Result<WriteOutcome>(released.error()));
      return outcomes;
    }
    outcomes.push_back(std::move(outcome));
  }
  if (auto committed = transaction->commit(); !committed) {
    for (auto &outcome : outcomes) {
      if (outcome && *outcome == WriteOutcome::Written) outcome = Result<WriteOutcome>(committed.error());
    }
  }
  return outcomes;
}

Result<WriteOutcome> SqliteStore::write_one(std::string_view user_id, std::string_view account_id,
                                            std::string_view calendar_id, const EventWrite &change) {
  auto owns = owns_calendar(user_id, account_id, calendar_id);
  if (!owns) return owns.error();
  if (!*owns) return WriteOutcome::NoCalendar;
  // The versions are checked under the write lock, so a change computed from
  // rows another writer has since replaced is refused, never half applied.
  for (const auto &[id, version] : change.expect) {
    auto select = statement(kSelectVersion);
    if (!select) return select.error();
    auto stored =
        sqlite::first_row((*select)->bind(1, account_id).bind(2, calendar_id).bind(3, id), sqlite::first_integer);
    if (!stored) return stored.error();
    if (*stored != version) return WriteOutcome::Conflict;
  }
  const auto now = unix_now();
  for (const auto &id : change.remove) {
    auto remove = statement(kDeleteEvent);
    if (!remove) return remove.error();
    if (auto done = (*remove)->bind(1, account_id).bind(2, calendar_id).bind(3, id).run(); !done) return done.error();
  }
  for (const auto &e : change.put) {
    auto upsert = statement(kUpsertEvent);
    if (!upsert) return upsert.error();
    if (auto done = put_event(**upsert, account_id, calendar_id, e, now); !done) return done.error();
  }
  return WriteOutcome::Written;
}

} // namespace plumdial::storage
