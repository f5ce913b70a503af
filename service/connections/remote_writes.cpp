#include "connections/remote_writes.hpp"

#include <algorithm>
#include <map>

#include "auth/crypto.hpp"
#include "common/log.hpp"
#include "connections/ics_export.hpp"

namespace plumdial::connections {

namespace {

// One event's content after the change, and where it lives now.
struct EventAfter {
  std::vector<calendar::EventRecord> rows;
  std::optional<storage::RemoteResource> resource;
};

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

  std::lock_guard lock(syncer_.account_lock(account->account_id));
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
  std::vector<storage::RemoteResource> written;
  std::vector<std::string> deleted;
  for (auto &[uid, after] : order) {
    std::optional<KnownResource> existing;
    if (after->resource) existing = KnownResource{after->resource->url, after->resource->etag};
    if (after->rows.empty()) {
      if (!existing) continue;
      auto removed = connector->remove(*existing);
      if (const auto *failed = failure_of(removed)) {
        if (failed->kind == FailureKind::Conflict && written.empty() && deleted.empty()) {
          syncer_.sync_locked(*account);
          return storage::WriteOutcome::Conflict;
        }
        return Error{failed->detail};
      }
      deleted.push_back(existing->url);
      continue;
    }
    auto put = connector->put(calendar->url, existing, auth::crypto::random_uuid(), write_ics(after->rows));
    if (const auto *failed = failure_of(put)) {
      if (failed->kind == FailureKind::Conflict && written.empty() && deleted.empty()) {
        syncer_.sync_locked(*account);
        return storage::WriteOutcome::Conflict;
      }
      return Error{failed->detail};
    }
    const auto &done = std::get<Written>(put);
    written.push_back({done.url, uid, done.etag});
  }

  auto mirrored = local_.write_events(user_id, account_id, calendar_id, change);
  if (!mirrored) return mirrored.error();
  for (const auto &r : written) {
    if (auto saved = remote_.save_resource(account_id, calendar_id, r); !saved) return saved.error();
  }
  for (const auto &url : deleted) {
    if (auto dropped = remote_.drop_resource(account_id, calendar_id, url); !dropped) return dropped.error();
  }
  return *mirrored;
}

} // namespace plumdial::connections
