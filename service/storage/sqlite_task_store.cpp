// The task part of the SQLite store.
//
// Rows carry a position that only grows: merges never reorder held tasks, so
// a kept task keeps its position, a new one gets the next, and a change
// writes only the rows it touches instead of rewriting the whole list.
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "storage/sqlite_store.hpp"
#include "tasks/merge.hpp"

namespace plumdial::storage {

namespace {

// Wall-clock time in whole seconds, stored as updated_at.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// read_tasks picks the columns by index, so their order here must match it.
constexpr const char *kSelectTasks =
    "SELECT id, title, done, task_group FROM tasks WHERE user_id = ?1 ORDER BY position";
// A user with no tasks yields 0, so the first task gets position 1.
constexpr const char *kSelectLastPosition = "SELECT COALESCE(MAX(position), 0) FROM tasks WHERE user_id = ?1";
constexpr const char *kSelectDeletions = "SELECT id FROM task_deletions WHERE user_id = ?1";
constexpr const char *kInsertTask = "INSERT INTO tasks (user_id, id, position, title, done, task_group, updated_at)"
                                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char *kUpdateTask =
    "UPDATE tasks SET title = ?3, done = ?4, task_group = ?5, updated_at = ?6 WHERE user_id = ?1 AND id = ?2";
constexpr const char *kDeleteTask = "DELETE FROM tasks WHERE user_id = ?1 AND id = ?2";
// A deletion already remembered keeps its row and its seq, so repeating it doesn't make it count
// as newer when pruning.
constexpr const char *kRememberDeletion =
    "INSERT INTO task_deletions (user_id, id) VALUES (?1, ?2) ON CONFLICT (user_id, id) DO NOTHING";
constexpr const char *kForgetDeletion = "DELETE FROM task_deletions WHERE user_id = ?1 AND id = ?2";
// Keeps the user's newest deletions: everything at or below the seq of the
// first one past the bound goes.
constexpr const char *kPruneDeletions =
    "DELETE FROM task_deletions WHERE user_id = ?1 AND seq <= (SELECT seq FROM task_deletions"
    " WHERE user_id = ?1 ORDER BY seq DESC LIMIT 1 OFFSET ?2)";

Result<std::vector<tasks::Task>> read_tasks(sqlite::Statement &select, std::string_view user_id) {
  return sqlite::rows(select.bind(1, user_id), [](const sqlite::Row &row) {
    // The column's CHECK admits only the two names.
    return tasks::Task{row.text(0), row.text(1), row.integer(2) != 0,
                       tasks::parse_group(row.text(3)).value_or(tasks::TaskGroup::Today)};
  });
}

} // namespace

// Reads on the writing connection, whose cached statements are shared; the lock therefore has to
// last until the rows are read.
Result<std::vector<tasks::Task>> SqliteStore::task_list(std::string_view user_id) {
  std::lock_guard lock(mutex_);
  auto select = statement(kSelectTasks);
  if (!select) return select.error();
  return read_tasks(**select, user_id);
}

Result<std::variant<std::vector<tasks::Task>, tasks::Invalid>>
SqliteStore::change_tasks(std::string_view user_id, const tasks::TaskChange &change) {
  // Held to the end, across reading, merging and writing. Declared before the transaction, it is
  // released after the transaction object is gone.
  std::lock_guard lock(mutex_);
  // Takes SQLite's write lock before the first read, so no other connection can change the tasks
  // between the list read here and the rows written from it.
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();

  auto select = statement(kSelectTasks);
  if (!select) return select.error();
  auto held = read_tasks(**select, user_id);
  if (!held) return held.error();

  // Only an import consults past deletions.
  std::unordered_set<std::string> deleted_before;
  if (change.importing) {
    auto deletions = statement(kSelectDeletions);
    if (!deletions) return deletions.error();
    auto read = sqlite::for_each_row((*deletions)->bind(1, user_id),
                                     [&](const sqlite::Row &row) { deleted_before.insert(row.text(0)); });
    if (!read) return read.error();
  }

  // The merge works in memory on what was read. An Invalid result returns before any row is
  // written, and the caller gets it as a successful Result holding the other alternative.
  auto merged = tasks::merge_task_change(*held, deleted_before, change);
  if (std::holds_alternative<tasks::Invalid>(merged)) return merged;
  // A reference into merged, which has to stay in place until the final return.
  const auto &result = std::get<std::vector<tasks::Task>>(merged);

  std::int64_t position = 0;
  {
    auto last = statement(kSelectLastPosition);
    if (!last) return last.error();
    auto found = sqlite::first_row((*last)->bind(1, user_id), sqlite::first_integer);
    if (!found) return found.error();
    // New tasks count up from here in result order: with held positions 1, 2 and 5, two new tasks
    // get 6 and 7. Gaps left by removed tasks aren't filled.
    position = found->value_or(0);
  }

  // Keys and pointers refer into held, which must not change while this map is in use.
  std::unordered_map<std::string_view, const tasks::Task *> before;
  for (const auto &task : *held) before.emplace(task.id, &task);
  const auto now = unix_now();
  auto insert = statement(kInsertTask);
  if (!insert) return insert.error();
  auto update = statement(kUpdateTask);
  if (!update) return update.error();
  auto forget = statement(kForgetDeletion);
  if (!forget) return forget.error();
  // Compares the merged list with the held one by id. With A and B held and a result of A, an
  // edited B and a new C, A costs no write, B gets an update and C an insert.
  for (const auto &task : result) {
    const auto found = before.find(task.id);
    const std::int64_t done = task.done ? 1 : 0;
    if (found == before.end()) {
      // The position advances only for inserts.
      if (auto written = (*insert)
                             ->bind(1, user_id)
                             .bind(2, task.id)
                             .bind(3, ++position)
                             .bind(4, task.title)
                             .bind(5, done)
                             .bind(6, tasks::group_name(task.group))
                             .bind(7, now)
                             .run();
          !written) {
        return written.error();
      }
      // A re-created task is no longer deleted.
      if (auto forgotten = (*forget)->bind(1, user_id).bind(2, task.id).run(); !forgotten) return forgotten.error();
    } else if (*found->second != task) {
      // Position is left out of the update, so an edited task stays where it was in the list.
      if (auto written = (*update)
                             ->bind(1, user_id)
                             .bind(2, task.id)
                             .bind(3, task.title)
                             .bind(4, done)
                             .bind(5, tasks::group_name(task.group))
                             .bind(6, now)
                             .run();
          !written) {
        return written.error();
      }
    }
  }

  // Views into the ids of result, used to find held tasks the merge dropped.
  std::unordered_set<std::string_view> kept;
  for (const auto &task : result) kept.insert(task.id);
  bool removed_any = false;
  auto remove = statement(kDeleteTask);
  if (!remove) return remove.error();
  auto remember = statement(kRememberDeletion);
  if (!remember) return remember.error();
  for (const auto &task : *held) {
    if (kept.contains(task.id)) continue;
    removed_any = true;
    // The row's removal and the record of its deletion share one transaction, so a later import
    // can't see one without the other.
    if (auto done = (*remove)->bind(1, user_id).bind(2, task.id).run(); !done) return done.error();
    if (auto done = (*remember)->bind(1, user_id).bind(2, task.id).run(); !done) return done.error();
  }
  // The remembered deletions grow only when a task was removed, so otherwise there is nothing new
  // to trim.
  if (removed_any) {
    auto prune = statement(kPruneDeletions);
    if (!prune) return prune.error();
    // The bound is the OFFSET that skips the newest rows. With a bound of 3 and seqs 10 to 14, it
    // skips 14, 13 and 12, finds 11, and deletes 11 and 10. With 3 rows or fewer the subquery
    // gives NULL, which matches nothing.
    if (auto done = (*prune)->bind(1, user_id).bind(2, static_cast<std::int64_t>(kRememberedTaskDeletions)).run();
        !done) {
      return done.error();
    }
  }

  // The merged list is handed back only once the commit succeeds, so a caller never receives tasks
  // that weren't stored. It is returned as computed, without reading the table again.
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return merged;
}

} // namespace plumdial::storage
