#include "connections/remote_writes.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "common/crypto.hpp"
#include "common/log.hpp"
#include "connections/account_names.hpp"
#include "connections/ics_export.hpp"
#include "connections/sync.hpp"
#include "connections/texts.hpp"
#include "connections/web_client.hpp"

namespace plumdial::connections {

namespace {

using storage::JournalEntry;
using storage::JournalStep;

// How long the user is told about a waiting change that met another one.
constexpr std::int64_t kNoticeSeconds = 24 * 60 * 60;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One event's content after the change, and where it lives now.
struct EventAfter {
  std::vector<calendar::EventRecord> before; // as the mirror holds it now
  std::vector<calendar::EventRecord> rows;
  std::optional<storage::RemoteResource> resource;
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

// The name a new resource gets: its UID where that is a safe file name, so
// that sending it again lands on the same resource; else a digest of it.
std::string name_for(const std::string &uid) {
  const bool plain = !uid.empty() && uid.size() <= 200 && std::ranges::all_of(uid, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  return plain ? uid : crypto::to_hex(crypto::sha256(uid));
}

std::string resource_url(const Connector &connector, const std::string &calendar_url, const std::string &uid) {
  return connector.new_resource_url(calendar_url, name_for(uid));
}

std::string title_in(const std::string &ics, const std::string &calendar_id) {
  auto read = resource_rows({{}, {}, ics}, calendar_id);
  if (!read || read->second.empty()) return "Event";
  for (const auto &row : read->second) {
    if (row.recurrence_id.empty() && !row.title.empty()) return row.title;
  }
  return read->second.front().title.empty() ? "Event" : read->second.front().title;
}

// The same event under a UID of its own: our side of a change that met
// another one on the server, kept beside the server's.
std::optional<std::pair<std::string, std::string>> copy_with_new_uid(const std::string &ics,
                                                                     const std::string &calendar_id) {
  auto read = resource_rows({{}, {}, ics}, calendar_id);
  if (!read) return std::nullopt;
  const std::string uid = crypto::random_uuid();
  for (auto &row : read->second) row.uid = uid;
  return std::pair{uid, write_ics(read->second)};
}

// What one write came to.
struct StepOutcome {
  enum class Kind { Done, Conflict, Unreachable, Refused } kind;
  std::string detail = {};
  // Done: where the resource is and its etag; the server's text when the
  // answer named no etag and it was read back.
  std::string url = {};
  std::string etag = {};
  std::optional<std::string> read_back = {};
  // Conflict: the server still holds a resource there (else it is gone).
  bool still_there = false;
  // The provider can't read one resource back, so a conflict can't be looked into.
  bool unread = false;
};

// Whether the server's copy is exactly the text we sent (the same UID, the
// same content once both are read the same way).
bool holds_ours(const FetchedResource &theirs, const JournalStep &step, const std::string &calendar_id) {
  auto read = resource_rows(theirs, calendar_id);
  if (!read || read->first != step.uid) return false;
  return comparable(read->second) == comparable(step.ics, calendar_id);
}

// Sends one write, so that sending it a second time does no harm: a lost
// answer, or a 412 where our own earlier attempt got through, is settled by
// reading the resource back.
StepOutcome run_step(Connector &connector, const std::string &calendar_url, const std::string &calendar_id,
                     const JournalStep &step) {
  using Kind = StepOutcome::Kind;
  bool offered = true;
  auto read = [&](const std::string &url) -> std::optional<std::optional<FetchedResource>> {
    auto got = connector.read(url);
    if (const auto *f = failure_of(got)) {
      if (f->kind == FailureKind::Refused) offered = false;
      return std::nullopt;
    }
    return std::get<std::optional<FetchedResource>>(std::move(got));
  };
  auto failed_as = [](const Failure &f) {
    switch (f.kind) {
    case FailureKind::Unreachable: return Kind::Unreachable;
    case FailureKind::Conflict: return Kind::Conflict;
    default: return Kind::Refused;
    }
  };

  if (step.kind == JournalStep::Kind::Remove) {
    auto removed = connector.remove({step.url, step.expect_etag});
    const auto *f = failure_of(removed);
    if (!f) return {Kind::Done, {}, step.url, {}};
    const auto kind = failed_as(*f);
    if (kind == Kind::Refused) return {kind, f->detail};
    auto there = read(step.url);
    if (!there) return {kind, f->detail, {}, {}, {}, true, !offered};
    if (!*there) {
      // Gone after a lost answer: removed by this write. Gone where a 412
      // or 404 answered: deleted there, or moved to another name, which only
      // a sync can tell apart.
      if (kind == Kind::Unreachable) return {Kind::Done, {}, step.url, {}};
      return {Kind::Conflict, f->detail, {}, {}, {}, false};
    }
    if (kind == Kind::Unreachable && (*there)->etag == step.expect_etag) return {Kind::Unreachable, f->detail};
    return {Kind::Conflict, f->detail, {}, {}, {}, true};
  }

  const bool create = step.kind == JournalStep::Kind::Create;
  std::optional<KnownResource> existing;
  if (!create) existing = KnownResource{step.url, step.expect_etag};
  auto put = connector.put(calendar_url, existing, create ? name_for(step.uid) : std::string(), step.ics);
  if (!failure_of(put)) {
    auto &written = std::get<Written>(put);
    return {Kind::Done, {}, written.url, written.etag, written.read_back};
  }
  const Failure f = *failure_of(put);
  const auto kind = failed_as(f);
  if (kind == Kind::Refused) return {kind, f.detail};
  auto there = read(step.url);
  if (!there && !offered && create && kind == Kind::Conflict) {
    // A provider that refuses a second event of our UID and can't read one
    // back holds the first attempt; the sync finds where.
    return {Kind::Done, {}, {}, {}};
  }
  if (!there) return {kind, f.detail, {}, {}, {}, kind == Kind::Conflict, !offered};
  if (*there && holds_ours(**there, step, calendar_id)) return {Kind::Done, {}, step.url, (*there)->etag};
  if (kind == Kind::Unreachable) return {Kind::Unreachable, f.detail};
  if (create && *there) {
    // Our UID under our name, but other content: an earlier attempt of the
    // same create (saved again since). Ours is the newer wish.
    auto held = resource_rows(**there, calendar_id);
    if (held && held->first == step.uid && !(*there)->etag.empty()) {
      JournalStep over = step;
      over.kind = JournalStep::Kind::Update;
      over.expect_etag = (*there)->etag;
      return run_step(connector, calendar_url, calendar_id, over);
    }
  }
  return {Kind::Conflict, f.detail, {}, {}, {}, there->has_value()};
}

} // namespace

std::string id_for_request(std::string_view user_id, std::string_view account_id, std::string_view calendar_id,
                           std::string_view request_id) {
  std::string key;
  for (auto part : {user_id, account_id, calendar_id, request_id}) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
  }
  // Shaped like a version 4 UUID, as the ids of events made here are.
  std::string hex = crypto::to_hex(crypto::sha256(key)).substr(0, 32);
  hex[12] = '4';
  hex[16] = "89ab"[(hex[16] - '0') & 3];
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
         hex.substr(20);
}

Result<std::optional<calendar::EventRecord>> RemoteWritingStore::event_by_request(std::string_view user_id,
                                                                                  std::string_view account_id,
                                                                                  std::string_view calendar_id,
                                                                                  std::string_view request_id) {
  auto found = local_.event_by_request(user_id, account_id, calendar_id, request_id);
  if (!found || *found || request_id.empty()) return found;
  auto rows = local_.events_with_uid(user_id, account_id, calendar_id,
                                     id_for_request(user_id, account_id, calendar_id, request_id));
  if (!rows) return rows.error();
  for (auto &row : *rows) {
    if (row.recurrence_id.empty()) return std::optional<calendar::EventRecord>{std::move(row)};
  }
  return std::optional<calendar::EventRecord>{};
}

RemoteWritingStore::~RemoteWritingStore() {
  std::unique_lock flights(flights_mutex_);
  flights_ended_.wait(flights, [this] { return in_flight_ == 0; });
}

struct RemoteWritingStore::WriteState {
  std::mutex mutex;
  std::optional<Result<storage::WriteOutcome>> result;
  bool sending = false;   // the write has begun to reach the server
  bool abandoned = false; // the window was answered before it began
};

Result<storage::WriteOutcome> RemoteWritingStore::write_events(std::string_view user_id, std::string_view account_id,
                                                               std::string_view calendar_id,
                                                               const storage::EventWrite &change) {
  auto accounts = remote_.remote_accounts(user_id);
  if (!accounts) return accounts.error();
  if (std::ranges::none_of(*accounts, [&](const auto &a) { return a.account_id == account_id; })) {
    return local_.write_events(user_id, account_id, calendar_id, change);
  }
  // The window waits for the write up to its deadline, no longer. A write
  // that hasn't begun by then never does; one sent goes on to its end (it
  // is in the journal, so a stop of the service doesn't lose it either),
  // and a retry of a create finds the event it makes.
  auto state = std::make_shared<WriteState>();
  const auto deadline = std::chrono::steady_clock::now() + syncer_.write_deadline();
  {
    std::lock_guard flights(flights_mutex_);
    ++in_flight_;
  }
  // Counts the write until its thread is done with it (or it never runs).
  std::shared_ptr<void> flight(nullptr, [this](void *) {
    std::lock_guard flights(flights_mutex_);
    --in_flight_;
    flights_ended_.notify_all();
  });
  auto work = [this, state, deadline, flight = std::move(flight), user = std::string(user_id),
               account = std::string(account_id), calendar = std::string(calendar_id), change] {
    auto written = write_remote(user, account, calendar, change, deadline, *state);
    std::lock_guard lock(state->mutex);
    state->result = std::move(written);
  };
  syncer_.run_bounded(std::move(work), syncer_.write_deadline());
  std::lock_guard lock(state->mutex);
  if (state->result) return std::move(*state->result);
  if (state->sending) return Error{std::string(texts::kChangeStillSending)};
  state->abandoned = true;
  return Error{std::string(texts::kAccountBusy)};
}

Result<storage::WriteOutcome>
RemoteWritingStore::write_remote(const std::string &user_id, const std::string &account_id,
                                 const std::string &calendar_id, const storage::EventWrite &change,
                                 std::chrono::steady_clock::time_point deadline, WriteState &state) {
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
  if (!lock.try_lock_until(deadline)) return Error{std::string(texts::kAccountBusy)};
  {
    std::lock_guard begun(state.mutex);
    if (state.abandoned) return Error{std::string(texts::kAccountBusy)};
    state.sending = true;
  }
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

  auto connector = syncer_.connector_for(*account);
  if (!connector) return Error{"the account's password can’t be unsealed"};
  // Earlier changes go first; while they still wait, this one waits behind
  // them, sent in its turn.
  auto held_before = journal_.entries(account_id);
  if (!held_before) return held_before.error();
  const bool waiting = !send_waiting(*account, *connector);
  // What was sent (and any copy kept beside another) reaches the mirror by a sync.
  if (!held_before->empty()) syncer_.queue(*account);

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
  for (const auto &id : change.remove) {
    auto row = local_.event(user_id, account_id, calendar_id, id);
    if (!row) return row.error();
    if (!*row) continue;
    if (auto read = touch((*row)->uid); !read) return read.error();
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
  // Resources a waiting change writes: this change follows that one there,
  // guarded by the etag that one will have got.
  std::map<std::string, std::string> waiting_url;
  if (waiting) {
    auto held = journal_.entries(account_id);
    if (!held) return held.error();
    for (const auto &e : *held) {
      if (e.calendar_id != calendar_id) continue;
      for (const auto &s : e.steps) waiting_url[s.uid] = s.url;
    }
  }

  // New resources first, then changed ones, then removals: cut short at any
  // point, the server holds an event twice rather than lose one.
  JournalEntry entry{0, std::string(account_id), std::string(calendar_id), waiting, {}, now_seconds()};
  for (const auto pass : {JournalStep::Kind::Create, JournalStep::Kind::Update, JournalStep::Kind::Remove}) {
    for (const auto &[uid, after] : touched) {
      JournalStep step;
      step.uid = uid;
      step.before_ics = after.before.empty() ? std::string() : write_ics(after.before);
      const auto follows = waiting_url.find(uid);
      const bool known = after.resource || follows != waiting_url.end();
      if (after.rows.empty()) {
        if (!known) continue; // never reached the server
        step.kind = JournalStep::Kind::Remove;
      } else {
        step.kind = known ? JournalStep::Kind::Update : JournalStep::Kind::Create;
        step.ics = write_ics(after.rows);
      }
      if (step.kind != pass) continue;
      if (follows != waiting_url.end()) {
        step.url = follows->second;
        step.chained = true;
      } else if (after.resource) {
        step.url = after.resource->url;
        step.expect_etag = after.resource->etag;
      } else {
        step.url = resource_url(*connector, calendar->url, uid);
      }
      entry.steps.push_back(std::move(step));
    }
  }
  auto begun = journal_.begin(entry);
  if (!begun) return begun.error();
  entry.id = *begun;

  // The change reaches the mirror, and the records say where each event now
  // lives and with which etag.
  std::map<std::size_t, std::optional<std::string>> read_backs;
  auto mirror = [&]() -> Result<storage::WriteOutcome> {
    auto mirrored = local_.write_events(user_id, account_id, calendar_id, change);
    if (!mirrored) return mirrored.error();
    for (std::size_t i = 0; i < entry.steps.size(); ++i) {
      const auto &step = entry.steps[i];
      if (!step.done) continue;
      if (step.kind == JournalStep::Kind::Remove) {
        if (auto dropped = remote_.drop_resource(account_id, calendar_id, step.url); !dropped) return dropped.error();
        continue;
      }
      // The calendar's sync token is older than a resource we just made, and
      // the changes since it may never mention it, even once it is deleted
      // there: the next sync asks after it by name.
      if (step.url.empty()) continue; // where it landed comes with the next sync
      const bool made_here = step.kind == JournalStep::Kind::Create;
      const storage::RemoteResource record{step.url, step.uid, step.etag, made_here};
      // Read back because the server named no etag: the mirror shows the
      // server's copy unless it is ours, only written out differently.
      if (auto back = read_backs.find(i); back != read_backs.end() && back->second) {
        const auto &text = *back->second;
        auto theirs = comparable(text, calendar->calendar_id);
        if (!theirs || theirs != comparable(step.ics, calendar->calendar_id)) {
          auto read = resource_rows({step.url, step.etag, text}, calendar->calendar_id);
          if (read) {
            const storage::RemoteResource theirs_record{step.url, read->first, step.etag, made_here};
            if (auto saved = remote_.mirror_resource(account_id, calendar_id, theirs_record, read->second); !saved) {
              return saved.error();
            }
          } else if (auto saved = remote_.save_resource(account_id, calendar_id, {step.url, step.uid, {}, made_here});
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
  };
  // Kept for later: in the mirror now, on the server once it answers.
  auto keep_waiting = [&]() -> Result<storage::WriteOutcome> {
    entry.waiting = true;
    for (auto &step : entry.steps) step.in_mirror = true;
    if (auto saved = journal_.save(entry); !saved) return saved.error();
    auto mirrored = mirror();
    if (!mirrored || *mirrored != storage::WriteOutcome::Written) {
      // Not in the mirror: nothing may be sent later on its behalf.
      if (auto dropped = journal_.finish(entry.id); !dropped)
        log_line("couldn’t drop a change: " + dropped.error().message);
    }
    return mirrored;
  };
  if (waiting) return keep_waiting();

  // A change the server refuses in part is undone there, so that it is all
  // or nothing on both sides (guarded by the etags the writes got). Undoing
  // writes again: what of it can't reach the server waits like any change,
  // so a new series written before its old one was cut is removed later
  // rather than left twice.
  auto undo = [&] {
    JournalEntry back{0, entry.account_id, entry.calendar_id, true, {}, now_seconds()};
    for (auto it = entry.steps.rbegin(); it != entry.steps.rend(); ++it) {
      if (!it->done) continue;
      JournalStep step;
      step.uid = it->uid;
      if (it->kind == JournalStep::Kind::Create) {
        step = {JournalStep::Kind::Remove, it->uid, it->url, it->etag, false, {}, it->ics, false, false, {}};
      } else if (it->kind == JournalStep::Kind::Update) {
        step = {
            JournalStep::Kind::Update, it->uid, it->url, it->etag, false, it->before_ics, it->ics, false, false, {}};
      } else {
        step = {JournalStep::Kind::Create,
                it->uid,
                resource_url(*connector, calendar->url, it->uid),
                {},
                false,
                it->before_ics,
                {},
                false,
                false,
                {}};
      }
      if (!back.steps.empty()) {
        back.steps.push_back(std::move(step));
        continue;
      }
      auto outcome = run_step(*connector, calendar->url, calendar->calendar_id, step);
      if (outcome.kind == StepOutcome::Kind::Unreachable) {
        back.steps.push_back(std::move(step));
      } else if (outcome.kind != StepOutcome::Kind::Done) {
        log_line("couldn’t undo a write to " + it->url + ": " + outcome.detail);
      }
    }
    if (back.steps.empty()) return;
    if (auto kept = journal_.begin(back); !kept) log_line("couldn’t keep an undo for later: " + kept.error().message);
  };
  for (std::size_t i = 0; i < entry.steps.size(); ++i) {
    auto &step = entry.steps[i];
    auto outcome = run_step(*connector, calendar->url, calendar->calendar_id, step);
    if (outcome.kind == StepOutcome::Kind::Done) {
      step.done = true;
      step.url = outcome.url;
      step.etag = outcome.etag;
      read_backs[i] = outcome.read_back;
      if (auto saved = journal_.save(entry); !saved) return saved.error();
      continue;
    }
    if (outcome.kind == StepOutcome::Kind::Unreachable) {
      log_line("the server of account " + account->account_id +
               " can’t be reached; the change waits: " + outcome.detail);
      return keep_waiting();
    }
    undo();
    if (auto dropped = journal_.finish(entry.id); !dropped) return dropped.error();
    // So the mirror shows what the server holds; a failure is the feed's to say.
    (void)syncer_.sync_locked(*account);
    if (outcome.kind == StepOutcome::Kind::Conflict) return storage::WriteOutcome::Conflict;
    return Error{outcome.detail};
  }
  auto mirrored = mirror();
  if (!mirrored) return mirrored.error();
  if (auto finished = journal_.finish(entry.id); !finished) return finished.error();
  return *mirrored;
}

Outcome<void> RemoteWritingStore::send_waiting(const storage::RemoteAccount &account, Connector &connector) {
  auto entries = journal_.entries(account.account_id);
  if (!entries) return Failure{FailureKind::Refused, "reading the changes to send: " + entries.error().message};
  if (entries->empty()) return {};
  auto calendars = remote_.remote_calendars(account.account_id);
  if (!calendars) return Failure{FailureKind::Refused, calendars.error().message};
  const auto server = server_name(account);
  auto notice = [&](const std::string &text) {
    if (auto added = journal_.add_notice(account.account_id, text, now_seconds()); !added) {
      log_line("couldn’t keep a notice: " + added.error().message);
    }
  };

  // The etags writes of this round got, for the changes that follow them.
  std::map<std::string, std::string> sent_etags;
  for (auto &entry : *entries) {
    const storage::RemoteCalendar *calendar = nullptr;
    for (const auto &c : *calendars) {
      if (c.calendar_id == entry.calendar_id) calendar = &c;
    }
    if (!calendar) {
      // The calendar is gone from the server and from here: nothing to send to.
      if (auto dropped = journal_.finish(entry.id); !dropped) log_line(dropped.error().message);
      continue;
    }
    for (std::size_t i = 0; i < entry.steps.size(); ++i) {
      auto &step = entry.steps[i];
      if (step.done) continue;
      if (step.chained) {
        // Guarded by the etag the earlier change of this resource got.
        auto records = remote_.remote_resources(account.account_id, entry.calendar_id);
        if (!records) return Failure{FailureKind::Refused, records.error().message};
        auto record = std::ranges::find_if(*records, [&](const auto &r) { return r.url == step.url; });
        if (auto sent = sent_etags.find(step.url); sent != sent_etags.end() && record != records->end()) {
          record->etag = sent->second;
        }
        if (record == records->end()) {
          if (step.kind == JournalStep::Kind::Remove) {
            step.done = true;
            continue;
          }
          step.kind = JournalStep::Kind::Create;
        } else {
          step.kind = step.kind == JournalStep::Kind::Remove ? step.kind : JournalStep::Kind::Update;
          step.expect_etag = record->etag;
        }
        step.chained = false;
      }
      auto outcome = run_step(connector, calendar->url, calendar->calendar_id, step);
      using Kind = StepOutcome::Kind;
      if (outcome.kind == Kind::Unreachable) {
        if (auto saved = journal_.save(entry); !saved) log_line(saved.error().message);
        return Failure{FailureKind::Unreachable, outcome.detail};
      }
      if (outcome.kind == Kind::Conflict && outcome.unread) {
        // Nothing to compare with: the sync that follows shows the provider's copy.
        log_line("a change cut short met a newer copy at " + step.url + "; the provider's copy stays");
        step.done = true;
        if (auto saved = journal_.save(entry); !saved) log_line(saved.error().message);
        continue;
      }
      if (outcome.kind == Kind::Conflict) {
        const auto title =
            title_in(step.kind == JournalStep::Kind::Remove ? step.before_ics : step.ics, calendar->calendar_id);
        if (step.kind == JournalStep::Kind::Remove) {
          // Changed there since: the changed copy stays, and the sync brings
          // it back. Gone from there: deleted there too (or moved, and the
          // sync finds it under its new name).
          if (outcome.still_there) notice(texts::changed_copy_kept(title, server));
          step.done = true;
        } else if (step.kind == JournalStep::Kind::Update && !outcome.still_there) {
          // Deleted there meanwhile: ours is made again, where a new resource
          // of its UID lands (where a lost answer is looked for).
          step.kind = JournalStep::Kind::Create;
          step.url = resource_url(connector, calendar->url, step.uid);
          --i;
        } else if (auto copy = copy_with_new_uid(step.ics, calendar->calendar_id)) {
          // Both are kept: theirs where it is, ours beside it as a new event.
          if (step.kind == JournalStep::Kind::Update) notice(texts::both_versions_kept(title, server));
          log_line("a waiting change met a newer copy at " + step.url + "; ours is kept beside it as " + copy->first);
          step.kind = JournalStep::Kind::Create;
          step.in_mirror = false;
          step.uid = copy->first;
          step.ics = std::move(copy->second);
          step.url = resource_url(connector, calendar->url, step.uid);
          --i;
        } else {
          log_line("a waiting change can’t be read again; dropped the write to " + step.url);
          step.done = true;
        }
        if (auto saved = journal_.save(entry); !saved) log_line(saved.error().message);
        continue;
      }
      if (outcome.kind == Kind::Refused) {
        log_line("the server refused a waiting change to " + step.url + ": " + outcome.detail);
        step.done = true;
        if (auto saved = journal_.save(entry); !saved) log_line(saved.error().message);
        continue;
      }
      step.done = true;
      step.url = outcome.url;
      step.etag = outcome.etag;
      sent_etags[step.url] = step.etag;
      Result<void> recorded;
      if (step.url.empty()) {
        // Where it landed comes with the sync that follows.
      } else if (step.kind == JournalStep::Kind::Remove) {
        recorded = remote_.drop_resource(account.account_id, entry.calendar_id, step.url);
      } else {
        // Without an etag kept, the sync that follows reads the resource back.
        recorded = remote_.save_resource(
            account.account_id, entry.calendar_id,
            {step.url, step.uid, step.in_mirror ? step.etag : std::string(), step.kind == JournalStep::Kind::Create});
      }
      if (!recorded) log_line("couldn’t record a sent change: " + recorded.error().message);
      if (auto saved = journal_.save(entry); !saved) log_line(saved.error().message);
    }
    if (auto finished = journal_.finish(entry.id); !finished) log_line(finished.error().message);
  }
  return {};
}

std::vector<std::string> RemoteWritingStore::feed_errors(std::string_view user_id, std::vector<std::string> errors) {
  auto accounts = remote_.remote_accounts(user_id);
  if (!accounts) return errors;
  for (const auto &account : *accounts) {
    auto entries = journal_.entries(account.account_id);
    if (entries && !entries->empty()) {
      // The sync fails for the same reason; one sentence says both.
      std::erase(errors, texts::sync_failed(account.email));
      errors.push_back(texts::changes_waiting(server_name(account), entries->size()));
    }
    if (auto notices = journal_.notices(account.account_id, now_seconds() - kNoticeSeconds)) {
      errors.insert(errors.end(), notices->begin(), notices->end());
    }
  }
  return errors;
}

std::vector<std::string> RemoteWritingStore::accounts_with_changes() {
  std::set<std::string> ids;
  if (auto entries = journal_.entries(std::nullopt)) {
    for (const auto &e : *entries) ids.insert(e.account_id);
  }
  return {ids.begin(), ids.end()};
}

} // namespace plumdial::connections
