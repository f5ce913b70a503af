// The calendar store as the event change route sees it: local calendars are
// written as they are; a change to a mirrored calendar goes to its server
// first and reaches the mirror only once the server took it.
//
// Each event (one UID: a single event, or a series with its overrides) is one
// remote resource. A change is turned into the new content of every event it
// touches, and each is written with If-Match of the etag our copy came from —
// never one read later, which would overwrite a change we haven't seen. A
// server that answers 412 has a newer copy: nothing is written locally, the
// account is synced so the mirror shows the newer copy, and the change
// reports a conflict (the change route answers 409, or plans again from the
// fresh rows when the client sent no etag). A change of several events that
// the server takes only in part is undone there, so that it is all or
// nothing on both sides. A write answered without an etag is read back, and
// the mirror shows what the server holds.
#pragma once

#include "connections/syncer.hpp"
#include "storage/calendar_store.hpp"
#include "storage/remote_calendar_store.hpp"

namespace plumdial::connections {

class RemoteWritingStore final : public storage::CalendarStore {
public:
  RemoteWritingStore(storage::CalendarStore &local, storage::RemoteCalendarStore &remote, Syncer &syncer)
      : local_(local), remote_(remote), syncer_(syncer) {}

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
  Result<std::optional<calendar::EventRecord>> event_by_request(std::string_view user_id, std::string_view account_id,
                                                                std::string_view calendar_id,
                                                                std::string_view request_id) override {
    return local_.event_by_request(user_id, account_id, calendar_id, request_id);
  }
  Result<storage::WriteOutcome> write_events(std::string_view user_id, std::string_view account_id,
                                             std::string_view calendar_id, const storage::EventWrite &change) override;
  Result<std::size_t> event_count(std::string_view user_id) override { return local_.event_count(user_id); }
  Result<std::int64_t> calendar_generation() override { return local_.calendar_generation(); }
  Result<std::int64_t> user_generation(std::string_view user_id) override { return local_.user_generation(user_id); }

private:
  storage::CalendarStore &local_;
  storage::RemoteCalendarStore &remote_;
  Syncer &syncer_;
};

} // namespace plumdial::connections
