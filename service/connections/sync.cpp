#include "connections/sync.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "calendar/ics_import.hpp"
#include "common/log.hpp"
#include "connections/multistatus.hpp"

namespace plumdial::connections {

namespace {

Failure storage_failure(const Error &error) { return {FailureKind::Refused, "the store failed: " + error.message}; }

} // namespace

std::optional<std::pair<std::string, std::vector<calendar::EventRecord>>>
resource_rows(const FetchedResource &resource, const std::string &calendar_id) {
  auto read = calendar::read_ics(resource.ics);
  // Text that isn't iCalendar, or an event in it that can't be read: taking
  // the rest would drop that event (or the whole resource) from the mirror
  // as if it had been deleted there.
  if (!read.calendar || !read.skipped.empty()) return std::nullopt;
  std::string uid;
  for (const auto &e : read.events) {
    if (!e.uid.empty()) {
      uid = e.uid;
      break;
    }
  }
  // An event without a UID still needs one to be written back: its URL.
  if (uid.empty() && !read.events.empty()) uid = resource.url;
  std::vector<calendar::EventRecord> rows;
  std::set<std::string> seen;
  for (auto &e : read.events) {
    if (e.uid.empty()) e.uid = uid; // an override the importer detached from its missing series
    if (e.uid != uid || !seen.insert(e.recurrence_id).second) continue;
    e.calendar_id = calendar_id;
    e.id.clear();
    rows.push_back(std::move(e));
  }
  return std::pair{uid, std::move(rows)};
}

namespace {

// Holds the account's lock for one store step, when the sync isn't
// running under it already.
class StoreStep {
public:
  explicit StoreStep(std::timed_mutex *lock) : lock_(lock) {
    if (lock_) lock_->lock();
  }
  ~StoreStep() {
    if (lock_) lock_->unlock();
  }
  StoreStep(const StoreStep &) = delete;
  StoreStep &operator=(const StoreStep &) = delete;

private:
  std::timed_mutex *lock_;
};

bool past(const SyncBounds &bounds) { return std::chrono::steady_clock::now() >= bounds.deadline; }

Failure timed_out() { return {FailureKind::TimedOut, "the sync ran past its deadline"}; }

// url → etag of the calendar's resources as the store holds them.
Result<std::map<std::string, std::string>> etags(storage::RemoteCalendarStore &store, const std::string &account_id,
                                                 const std::string &calendar_id) {
  auto rows = store.remote_resources(account_id, calendar_id);
  if (!rows) return rows.error();
  std::map<std::string, std::string> found;
  for (const auto &r : *rows) found[r.url] = r.etag;
  return found;
}

Outcome<void> sync_calendar(storage::RemoteCalendarStore &store, const std::string &account_id,
                            const storage::RemoteCalendar &stored, const RemoteCalendarInfo &current,
                            Connector &connector, const SyncBounds &bounds, std::vector<std::string> &asked_after) {
  std::vector<KnownResource> known;
  std::map<std::string, std::string> known_etags;
  {
    StoreStep step(bounds.lock);
    auto known_rows = store.remote_resources(account_id, stored.calendar_id);
    if (!known_rows) return storage_failure(known_rows.error());
    for (const auto &r : *known_rows) {
      known.push_back({r.url, r.etag, r.made_here});
      known_etags[r.url] = r.etag;
      if (r.made_here) asked_after.push_back(r.url);
    }
  }
  RemoteCalendarInfo as_stored{stored.url,         stored.name, stored.color,
                               stored.access_role, stored.ctag, stored.sync_token};
  auto changes = connector.changes(as_stored, current, known);
  if (const auto *failed = failure_of(changes)) return *failed;
  auto &found = std::get<CalendarChanges>(changes);

  StoreStep step(bounds.lock);
  // A write of ours may have changed a resource while the server was asked:
  // the answer may predate it, and the write already put its result here.
  auto now_etags = etags(store, account_id, stored.calendar_id);
  if (!now_etags) return storage_failure(now_etags.error());
  auto written_meanwhile = [&](const std::string &url) {
    auto before = known_etags.find(url);
    auto after = now_etags->find(url);
    const bool was = before != known_etags.end(), is = after != now_etags->end();
    if (!was || !is) return was != is;
    return before->second != after->second;
  };
  bool raced = false;
  // Changed before removed: an event whose resource was renamed arrives
  // under its new name first and keeps its ids; the old name then holds
  // nothing more to forget.
  std::optional<Failure> unreadable;
  for (const auto &resource : found.changed) {
    if (written_meanwhile(resource.url)) {
      raced = true;
      continue;
    }
    auto read = resource_rows(resource, stored.calendar_id);
    if (!read) {
      // What we mirrored of it stays, and so do the calendar's tokens: the
      // next sync asks for this resource again.
      log_line("couldn’t read the iCalendar text of " + resource.url);
      unreadable = Failure{FailureKind::Unreadable, "an event's iCalendar text can’t be read: " + resource.url};
      continue;
    }
    auto &[uid, rows] = *read;
    if (auto done = store.mirror_resource(account_id, stored.calendar_id, {resource.url, uid, resource.etag}, rows);
        !done) {
      return storage_failure(done.error());
    }
  }
  for (const auto &url : found.removed) {
    if (written_meanwhile(url)) {
      raced = true;
      continue;
    }
    if (auto done = store.forget_resource(account_id, stored.calendar_id, url); !done)
      return storage_failure(done.error());
  }
  if (unreadable) return *unreadable;
  if (raced) {
    // The tokens stay, so the next sync asks again, and a resource made here
    // stays newer than them.
    asked_after.clear();
    return {};
  }
  if (auto done = store.save_sync_state(account_id, stored.calendar_id, found.sync_token, current.ctag); !done) {
    return storage_failure(done.error());
  }
  return {};
}

} // namespace

std::string calendar_id_for(const std::string &url) {
  auto id = last_segment(url);
  return id.empty() ? std::string("calendar") : id;
}

Outcome<void> sync_account(storage::RemoteCalendarStore &store, const storage::RemoteAccount &account,
                           Connector &connector, const SyncBounds &bounds) {
  auto listed = connector.calendars(account.home_url);
  if (const auto *failed = failure_of(listed)) return *failed;
  if (past(bounds)) return timed_out();

  std::vector<std::pair<storage::RemoteCalendar, RemoteCalendarInfo>> to_sync;
  // A server may list any number of calendars; past the cap, the ones
  // mirrored already are kept first, so the calendars shown don't change
  // from one sync to the next.
  std::optional<Failure> first;
  {
    StoreStep step(bounds.lock);
    auto before = store.remote_calendars(account.account_id);
    if (!before) return storage_failure(before.error());
    std::map<std::string, storage::RemoteCalendar> stored;
    for (auto &c : *before) stored[c.calendar_id] = std::move(c);
    std::set<std::string> stored_urls;
    for (const auto &[id, c] : stored) stored_urls.insert(c.url);
    auto &infos = std::get<std::vector<RemoteCalendarInfo>>(listed);
    if (infos.size() > storage::kMaxCalendarsPerAccount) {
      std::stable_partition(infos.begin(), infos.end(),
                            [&](const RemoteCalendarInfo &info) { return stored_urls.contains(info.url); });
      first = Failure{FailureKind::TooMany, "the account lists " + std::to_string(infos.size()) + " calendars"};
      infos.resize(storage::kMaxCalendarsPerAccount);
    }

    std::set<std::string> present;
    for (const auto &info : infos) {
      std::string id = calendar_id_for(info.url);
      for (int n = 2; present.contains(id); ++n) id = calendar_id_for(info.url) + "-" + std::to_string(n);
      present.insert(id);
      storage::RemoteCalendar record{id, info.url, info.name, info.color, info.access_role, {}, {}};
      if (auto old = stored.find(id); old != stored.end() && old->second.url == info.url) {
        record.sync_token = old->second.sync_token;
        record.ctag = old->second.ctag;
      }
      if (auto done = store.save_remote_calendar(account.account_id, record); !done) {
        return storage_failure(done.error());
      }
      to_sync.emplace_back(std::move(record), info);
    }
    for (const auto &[id, calendar] : stored) {
      if (present.contains(id)) continue;
      if (auto done = store.remove_remote_calendar(account.account_id, id); !done) return storage_failure(done.error());
    }
  }
  // A calendar that can't be read, or is too large, doesn't keep the
  // others from syncing; without a login or an answer none would.
  std::vector<std::pair<std::string, std::vector<std::string>>> asked_after;
  for (const auto &[record, info] : to_sync) {
    if (past(bounds)) return timed_out();
    asked_after.emplace_back(record.calendar_id, std::vector<std::string>{});
    auto synced = sync_calendar(store, account.account_id, record, info, connector, bounds, asked_after.back().second);
    if (synced) continue;
    const auto &failed = synced.error();
    if (failed.kind == FailureKind::Unauthorized || failed.kind == FailureKind::Unreachable) return failed;
    if (!first || first->kind == FailureKind::TooMany) first = failed;
  }
  if (first && first->kind != FailureKind::TooMany) return *first;
  // Every resource made here that the sync asked after by name is covered
  // by the tokens it kept; those made since still wait for the next sync.
  StoreStep step(bounds.lock);
  for (const auto &[calendar_id, urls] : asked_after) {
    if (urls.empty()) continue;
    if (auto done = store.settle_resources(account.account_id, calendar_id, urls); !done) {
      return storage_failure(done.error());
    }
  }
  if (first) return *first;
  return {};
}

} // namespace plumdial::connections
