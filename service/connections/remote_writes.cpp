#include "connections/remote_writes.hpp"

#include <algorithm>
#include <map>

#include "auth/crypto.hpp"
#include "common/log.hpp"
#include "connections/ics_export.hpp"
#include "connections/sync.hpp"
#include "connections/texts.hpp"

namespace plumdial::connections {

namespace {

// One event's content after the change, and where it lives now.
struct EventAfter {
  std::vector<calendar::EventRecord> before; // as the mirror holds it now
  std::vector<calendar::EventRecord> rows;
  std::optional<storage::RemoteResource> resource;
};

// One write to the server that went through, and how to undo it.
struct DoneWrite {
  const EventAfter *event;
  std::string uid;
  Written written;  // for a deletion: where the resource was
  bool deleted = false;
};

// The text two copies of an event would have once read back the same way;
// the stamp of the moment of writing is not part of what the event is.
std::string comparable(const std::vector<calendar::EventRecord> &rows) {
  std::string text = write_ics(rows);
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, 8, "DTSTAMP:") != 0) out.append(text, at, end - at);
    at = end;
  }
  return out;
}

std::optional<std::string> comparable(const std::string &ics, const std::string &calendar_id) {
  auto read = resource_rows({{}, {}, ics}, calendar_id);
  if (!read) return std::nullopt;
  return comparable(read->second);
}

} // namespace

Result<storage::WriteOutcome> RemoteWritingStore::write_events(std::string_view user_id, std::string_view account_id,
                                                              std::string_view calendar_id,
                                                              const storage::EventWrite &change) {
  auto accounts = remote_.remote_accounts(user_id);
  if (!accounts) return accounts.error();
  const storage::RemoteAccount *account = nullptr;
  for (const auto &a : *accounts) {
    if (a.account_id == account_id) account = &a;
  }
  if (!account) return local_.write_events(user_id, account_id, calendar_id, change);

  // A sync holds the lock only for its store steps, so this waits long only
  // behind another write stuck on a slow server.
  std::unique_lock lock(syncer_.account_lock(account->account_id), std::defer_lock);
  if (!lock.try_lock_for(syncer_.write_deadline())) return Error{std::string(texts::kAccountBusy)};
  auto calendars = remote_.remote_calendars(account_id);
  if (!calendars) return calendars.error();
  const storage::RemoteCalendar *calendar = nullptr;
  for (const auto &c : *calendars) {
    if (c.calendar_id == calendar_id) calendar = &c;
  }
  if (!calendar) return storage::WriteOutcome::NoCalendar;

  // The rows the plan was computed from must still be the mirror's.
  for (const auto &[id, version] : change.expect) {
    auto row = local_.event(user_id, account_id, calendar_id, id);
    if (!row) return row.error();
    if (!*row || (*row)->version != version) return storage::WriteOutcome::Conflict;
  }

  // Every event the change touches, with all its rows as they will be.
  std::map<std::string, EventAfter> touched;
  auto touch = [&](const std::string &uid) -> Result<void> {
    if (touched.contains(uid)) return {};
    auto rows = local_.events_with_uid(user_id, account_id, calendar_id, uid);
    if (!rows) return rows.error();
    touched[uid].before = *rows;
    touched[uid].rows = std::move(*rows);
    return {};
  };
  std::map<std::string, std::string> uid_of_id;
  for (const auto &id : change.remove) {
    auto row = local_.event(user_id, account_id, calendar_id, id);
    if (!row) return row.error();
    if (!*row) continue;
    if (auto read = touch((*row)->uid); !read) return read.error();
    uid_of_id[id] = (*row)->uid;
  }
  for (const auto &put : change.put) {
    // A new row gets its id as its uid when the plan leaves the uid empty,
    // as the store does.
    if (auto read = touch(put.uid.empty() ? put.id : put.uid); !read) return read.error();
  }
  for (auto &[uid, after] : touched) {
    std::erase_if(after.rows, [&](const calendar::EventRecord &row) {
      if (std::ranges::find(change.remove, row.id) != change.remove.end()) return true;
      return std::ranges::any_of(change.put, [&](const auto &put) { return put.id == row.id; });
    });
  }
  for (const auto &put : change.put) {
    auto row = put;
    if (row.uid.empty()) row.uid = row.id;
    touched[row.uid].rows.push_back(std::move(row));
  }
  auto resources = remote_.remote_resources(account_id, calendar_id);
  if (!resources) return resources.error();
  for (const auto &r : *resources) {
    if (auto found = touched.find(r.uid); found != touched.end() && !r.uid.empty()) found->second.resource = r;
  }

  auto connector = syncer_.connector_for(*account);
  if (!connector) return Error{"the account's password can’t be unsealed"};

  // Resources that exist first: they are the ones that can meet a newer
  // copy, and a refusal there must leave nothing written anywhere.
  std::vector<std::pair<std::string, EventAfter *>> order;
  for (auto &[uid, after] : touched) {
    if (after.resource) order.emplace_back(uid, &after);
  }
  for (auto &[uid, after] : touched) {
    if (!after.resource) order.emplace_back(uid, &after);
  }
  std::vector<DoneWrite> done;
  // A change of several events is all or nothing on the server too: when a
  // later write fails, the earlier ones are undone (guarded by the etags
  // they got), and a sync then shows what the server holds.
  auto undo = [&] {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      std::optional<Failure> failed;
      if (it->deleted) {
        auto restored = connector->put(calendar->url, std::nullopt, auth::crypto::random_uuid(), write_ics(it->event->before));
        if (const auto *f = failure_of(restored)) failed = *f;
      } else if (it->event->resource) {
        auto restored = connector->put(calendar->url, KnownResource{it->written.url, it->written.etag}, {},
                                       write_ics(it->event->before));
        if (const auto *f = failure_of(restored)) failed = *f;
      } else {
        auto removed = connector->remove({it->written.url, it->written.etag});
        if (const auto *f = failure_of(removed)) failed = *f;
      }
      if (failed) log_line("couldn’t undo a write to " + it->written.url + ": " + failed->detail);
    }
    syncer_.sync_locked(*account);
  };
  for (auto &[uid, after] : order) {
    std::optional<KnownResource> existing;
    if (after->resource) existing = KnownResource{after->resource->url, after->resource->etag};
    std::optional<Failure> failed;
    if (after->rows.empty()) {
      if (!existing) continue;
      auto removed = connector->remove(*existing);
      if (const auto *f = failure_of(removed)) {
        failed = *f;
      } else {
        done.push_back({after, uid, {existing->url, existing->etag, std::nullopt}, true});
      }
    } else {
      auto put = connector->put(calendar->url, existing, auth::crypto::random_uuid(), write_ics(after->rows));
      if (const auto *f = failure_of(put)) {
        failed = *f;
      } else {
        done.push_back({after, uid, std::get<Written>(put), false});
      }
    }
    if (failed) {
      if (done.empty() && failed->kind == FailureKind::Conflict) {
        syncer_.sync_locked(*account);
      } else if (!done.empty()) {
        undo();
      }
      if (failed->kind == FailureKind::Conflict) return storage::WriteOutcome::Conflict;
      return Error{failed->detail};
    }
  }

  auto mirrored = local_.write_events(user_id, account_id, calendar_id, change);
  if (!mirrored) return mirrored.error();
  for (const auto &d : done) {
    if (d.deleted) {
      if (auto dropped = remote_.drop_resource(account_id, calendar_id, d.written.url); !dropped) return dropped.error();
      continue;
    }
    // The calendar's sync token is older than a resource we just made, and
    // the changes since it may never mention it, even once it is deleted
    // there: the next sync asks after it by name.
    const bool made_here = !d.event->resource;
    const storage::RemoteResource record{d.written.url, d.uid, d.written.etag, made_here};
    // Read back because the server named no etag: the mirror shows the
    // server's copy unless it is ours, only written out differently.
    if (d.written.read_back) {
      auto theirs = comparable(*d.written.read_back, calendar->calendar_id);
      auto ours = comparable(write_ics(d.event->rows), calendar->calendar_id);
      if (!theirs || theirs != ours) {
        auto read = resource_rows({d.written.url, d.written.etag, *d.written.read_back}, calendar->calendar_id);
        if (read) {
          const storage::RemoteResource theirs_record{d.written.url, read->first, d.written.etag, made_here};
          if (auto saved = remote_.mirror_resource(account_id, calendar_id, theirs_record, read->second); !saved) {
            return saved.error();
          }
        } else if (auto saved = remote_.save_resource(account_id, calendar_id, {d.written.url, d.uid, {}, made_here});
                   !saved) {
          // Unreadable: no etag kept, so the next write waits for a sync.
          return saved.error();
        }
        continue;
      }
    }
    if (auto saved = remote_.save_resource(account_id, calendar_id, record); !saved) return saved.error();
  }
  return *mirrored;
}

} // namespace plumdial::connections
