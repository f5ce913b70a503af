// The calendar store as the event change route sees it: local calendars are
// written as they are; a change to a mirrored calendar goes to its server
// first and reaches the mirror once the server took it — or, when the
// server can't be reached, at once, with the change kept to be sent later.
//
// Each event (one UID: a single event, or a series with its overrides) is one
// remote resource. A change is turned into the new content of every event it
// touches, and each is written with If-Match of the etag our copy came from —
// never one read later, which would overwrite a change we haven't seen. A
// server that answers 412 has a newer copy: nothing is written locally, the
// account is synced so the mirror shows the newer copy, and the change
// reports a conflict (the change route answers 409, or plans again from the
// fresh rows when the client sent no etag).
//
// Nothing is lost or doubled between requests: the writes a change needs are
// kept in the journal before the first one leaves, new resources first (a
// split series' new part before the old part is cut short, so an
// interruption leaves a range twice, never a hole), and each is marked done
// as it is answered. A write whose answer is lost is read back: the server's
// copy holding exactly what we sent means it was stored. A new resource is
// named after its UID, and a create's UID after its requestId, so sending it
// again finds the first one (If-None-Match: *; at Google, a 409 for the id
// the name gives) rather than making a second.
// What is left of a change — after a stop of the service, or while its
// server can't be reached — is sent before the account's next sync; a write
// that then meets a newer copy keeps both and says so in the feed.
//
// The window waits for a write no longer than the write deadline: one that
// hasn't reached its server by then never does (the account was busy), and
// one sent goes on without the window, so a retry of a create finds the
// event it made rather than making a second.
#pragma once

#include <condition_variable>
#include <mutex>

#include "connections/syncer.hpp"
#include "storage/calendar_store.hpp"
#include "storage/remote_calendar_store.hpp"
#include "storage/remote_journal.hpp"

namespace plumdial::connections {

class RemoteWritingStore final : public storage::CalendarStore {
public:
  RemoteWritingStore(storage::CalendarStore &local, storage::RemoteCalendarStore &remote,
                     storage::RemoteJournal &journal, Syncer &syncer)
      : local_(local), remote_(remote), journal_(journal), syncer_(syncer) {}
  // Waits for the writes that outlived their windows' requests.
  ~RemoteWritingStore() override;
  RemoteWritingStore(const RemoteWritingStore &) = delete;
  RemoteWritingStore &operator=(const RemoteWritingStore &) = delete;

  Result<calendar::AccountRecord> ensure_local_account(std::string_view user_id, std::string_view email) override {
    return local_.ensure_local_account(user_id, email);
  }
  Result<std::vector<calendar::AccountRecord>> accounts(std::string_view user_id) override {
    return local_.accounts(user_id);
  }
  Result<std::vector<calendar::CalendarRecord>> calendars(std::string_view user_id) override {
    return local_.calendars(user_id);
  }
  Result<std::vector<calendar::EventRecord>> events_near(std::string_view user_id, std::string_view account_id,
                                                         std::string_view calendar_id, std::string_view first_day,
                                                         std::string_view end_day) override {
    return local_.events_near(user_id, account_id, calendar_id, first_day, end_day);
  }
  Result<storage::EventChanges> event_changes(std::string_view user_id, std::string_view account_id,
                                              std::string_view calendar_id, std::int64_t since,
                                              std::size_t limit) override {
    return local_.event_changes(user_id, account_id, calendar_id, since, limit);
  }
  Result<std::vector<calendar::EventRecord>> events_near_among(std::string_view user_id, std::string_view account_id,
                                                               std::string_view calendar_id, std::string_view first_day,
                                                               std::string_view end_day,
                                                               const std::vector<std::string> &ids) override {
    return local_.events_near_among(user_id, account_id, calendar_id, first_day, end_day, ids);
  }
  Result<std::vector<std::string>> add_events(std::string_view user_id, std::string_view account_id,
                                              std::string_view calendar_id,
                                              const std::vector<calendar::EventRecord> &events) override {
    return local_.add_events(user_id, account_id, calendar_id, events);
  }
  Result<std::optional<calendar::EventRecord>> event(std::string_view user_id, std::string_view account_id,
                                                     std::string_view calendar_id, std::string_view id) override {
    return local_.event(user_id, account_id, calendar_id, id);
  }
  Result<std::vector<calendar::EventRecord>> events_with_uid(std::string_view user_id, std::string_view account_id,
                                                             std::string_view calendar_id,
                                                             std::string_view uid) override {
    return local_.events_with_uid(user_id, account_id, calendar_id, uid);
  }
  // A create that reached its server but not the mirror (the service was
  // stopped in between) is found by the UID its requestId gives.
  Result<std::optional<calendar::EventRecord>> event_by_request(std::string_view user_id, std::string_view account_id,
                                                                std::string_view calendar_id,
                                                                std::string_view request_id) override;
  Result<storage::WriteOutcome> write_events(std::string_view user_id, std::string_view account_id,
                                             std::string_view calendar_id, const storage::EventWrite &change) override;
  Result<std::size_t> event_count(std::string_view user_id) override { return local_.event_count(user_id); }
  Result<std::int64_t> calendar_generation() override { return local_.calendar_generation(); }
  Result<std::int64_t> user_generation(std::string_view user_id) override { return local_.user_generation(user_id); }

  // Sends what is left of the account's changes, oldest first; for the
  // syncer, before each sync of the account, with its lock held. A failure
  // while some still wait for the server: the sync would show the server's
  // copy over changes it hasn't got yet.
  Outcome<void> send_waiting(const storage::RemoteAccount &account, Connector &connector);
  // The feed's errors, with what the user's accounts have waiting and what
  // happened to changes that met another one on the server.
  std::vector<std::string> feed_errors(std::string_view user_id, std::vector<std::string> errors);
  // The accounts with changes in the journal: to be synced (so sent) at start.
  std::vector<std::string> accounts_with_changes();

private:
  struct WriteState;
  // The write of a change to a remote calendar, on a thread of its own.
  Result<storage::WriteOutcome> write_remote(const std::string &user_id, const std::string &account_id,
                                             const std::string &calendar_id, const storage::EventWrite &change,
                                             std::chrono::steady_clock::time_point deadline, WriteState &state);

  storage::CalendarStore &local_;
  storage::RemoteCalendarStore &remote_;
  storage::RemoteJournal &journal_;
  Syncer &syncer_;

  std::mutex flights_mutex_;
  std::condition_variable flights_ended_;
  int in_flight_ = 0; // writes on threads of their own
};

// The id, and the UID, of the event a create with this requestId makes: the
// same for every retry of it, and for no other user's, account's or calendar's.
std::string id_for_request(std::string_view user_id, std::string_view account_id, std::string_view calendar_id,
                           std::string_view request_id);

} // namespace plumdial::connections
