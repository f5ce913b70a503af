// The Store on one SQLite file in the data directory, in WAL mode so readers
// never wait for the writer: the calendar's reads run on connections of
// their own, beside the one that writes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/auth_store.hpp"
#include "storage/booking_store.hpp"
#include "storage/calendar_store.hpp"
#include "storage/meeting_store.hpp"
#include "storage/event_search_store.hpp"
#include "storage/remote_calendar_store.hpp"
#include "storage/sqlite.hpp"
#include "storage/store.hpp"
#include "storage/task_store.hpp"

namespace plumdial::storage {

inline constexpr std::string_view kDatabaseFileName = "plumdial.sqlite3";

class SqliteStore final : public Store,
                          public AuthStore,
                          public CalendarStore,
                          public EventSearchStore,
                          public TaskStore,
                          public RemoteCalendarStore,
                          public MeetingStore,
                          public BookingStore {
public:
  // Opens the file, creating it if missing, and brings its schema up to date.
  // A file from a newer plumdial-service, or one that isn't Plumdial's, is
  // refused before anything is written to it.
  // A file the service can't write — its files are read-only, or the disk is
  // too full even to open it as usual — is opened for reading, with every
  // write refused for that reason (see write_refusal).
  static Result<std::unique_ptr<SqliteStore>> open(const std::filesystem::path &file);

  // Gives back the page caches of the readers not in use, for when the
  // service has gone quiet: each of up to kKeptReaders keeps its own. All but
  // kIdleReaders of them close.
  void release_idle_memory();
  static constexpr std::size_t kIdleReaders = 2;

  // Why every write is refused since the store opened, or None.
  sqlite::Refusal write_refusal() const { return refusal_; }

  Result<std::optional<std::string>> service_meta(std::string_view key) override;

  // AuthStore, in sqlite_auth_store_users.cpp, _sessions.cpp and _flows.cpp.
  Result<bool> create_user(const UserRecord &user) override;
  Result<std::optional<UserRecord>> user_by_email(std::string_view email) override;
  Result<std::optional<UserRecord>> user_by_id(std::string_view id) override;
  Result<void> update_user_metadata(std::string_view user_id, std::string_view metadata, std::int64_t now) override;
  Result<void> confirm_email(std::string_view user_id, std::int64_t now) override;
  Result<void> set_password(std::string_view user_id, std::string_view password_hash, std::string_view keep_session_id,
                            std::int64_t now) override;
  Result<UserUpdateOutcome> update_user(std::string_view user_id, const UserUpdate &update, std::int64_t now) override;
  Result<void> create_session(const SessionRecord &session, std::string_view refresh_digest, std::int64_t now) override;
  Result<bool> session_alive(std::string_view session_id, std::string_view user_id,
                             std::optional<std::int64_t> started_by) override;
  Result<RotateOutcome> rotate_refresh_token(std::string_view presented_digest, std::string_view family,
                                             std::string_view successor_digest, const RefreshRules &rules) override;
  Result<void> end_sessions(std::string_view user_id, std::string_view session_id, SignOutScope scope) override;
  Result<void> sweep_sessions(const RefreshRules &rules) override;
  Result<void> create_flow_state(const FlowStateRecord &flow) override;
  Result<std::optional<FlowStateRecord>> flow_state_by_code(std::string_view code_digest) override;
  Result<bool> take_flow_state(std::string_view id) override;
  Result<void> create_link(const LinkRecord &link) override;
  Result<std::optional<LinkRecord>> link_by_token(std::string_view token_digest) override;
  Result<bool> take_link(std::string_view token_digest) override;
  Result<std::optional<LinkRecord>> confirm_with_link(std::string_view token_digest, const FlowStateRecord &flow,
                                                      std::int64_t now) override;
  Result<bool> reset_password_with_link(std::string_view token_digest, std::string_view password_hash,
                                        std::int64_t now) override;
  Result<std::int64_t> count_event(std::string_view key, std::int64_t window_start,
                                   std::int64_t forget_before) override;
  Result<void> save_provider_tokens(std::string_view user_id, std::string_view provider,
                                    std::string_view sealed_access_token,
                                    std::optional<std::string_view> sealed_refresh_token, std::int64_t now) override;
  Result<std::optional<SealedProviderTokens>> provider_tokens(std::string_view user_id,
                                                              std::string_view provider) override;
  Result<void> record_outbox(const OutboxRecord &mail) override;

  // MeetingStore, in sqlite_meeting_store.cpp.
  Result<bool> claim_delivery(std::string_view key, std::int64_t now) override;
  Result<void> release_delivery(std::string_view key) override;

  // CalendarStore, in sqlite_calendar_store_feed_reads.cpp, _events.cpp and _imports.cpp.
  Result<calendar::AccountRecord> ensure_local_account(std::string_view user_id, std::string_view email) override;
  Result<std::vector<calendar::AccountRecord>> accounts(std::string_view user_id) override;
  Result<std::vector<calendar::CalendarRecord>> calendars(std::string_view user_id) override;
  Result<std::vector<calendar::EventRecord>> events_near(std::string_view user_id, std::string_view account_id,
                                                         std::string_view calendar_id, std::string_view first_day,
                                                         std::string_view end_day) override;
  Result<EventChanges> event_changes(std::string_view user_id, std::string_view account_id,
                                     std::string_view calendar_id, std::int64_t since, std::size_t limit) override;
  Result<std::vector<calendar::EventRecord>> events_near_among(std::string_view user_id, std::string_view account_id,
                                                               std::string_view calendar_id, std::string_view first_day,
                                                               std::string_view end_day,
                                                               const std::vector<std::string> &ids) override;
  Result<std::vector<std::string>> add_events(std::string_view user_id, std::string_view account_id,
                                              std::string_view calendar_id,
                                              const std::vector<calendar::EventRecord> &events) override;
  Result<std::optional<calendar::EventRecord>> event(std::string_view user_id, std::string_view account_id,
                                                     std::string_view calendar_id, std::string_view id) override;
  Result<std::vector<calendar::EventRecord>> events_with_uid(std::string_view user_id, std::string_view account_id,
                                                             std::string_view calendar_id,
                                                             std::string_view uid) override;
  Result<std::optional<calendar::EventRecord>> event_by_request(std::string_view user_id, std::string_view account_id,
                                                                std::string_view calendar_id,
                                                                std::string_view request_id) override;
  Result<std::size_t> event_count(std::string_view user_id) override;
  Result<WriteOutcome> write_events(std::string_view user_id, std::string_view account_id, std::string_view calendar_id,
                                    const EventWrite &change) override;
  Result<std::int64_t> calendar_generation() override;
  Result<std::int64_t> user_generation(std::string_view user_id) override;

  // EventSearchStore, in sqlite_event_search.cpp.
  Result<void> each_search_hit(std::string_view user_id, const calendar::search::Terms &terms,
                               std::string_view near_day, std::size_t limit,
                               const std::function<bool(SearchHit &&)> &take) override;

  // RemoteCalendarStore, in sqlite_remote_calendar_store.cpp (mirror_resource
  // in sqlite_calendar_store_imports.cpp).
  Result<std::string> save_remote_account(const RemoteAccount &account, std::int64_t now) override;
  Result<std::vector<RemoteAccount>> remote_accounts(std::optional<std::string_view> user_id) override;
  Result<bool> remove_account(std::string_view user_id, std::string_view account_id) override;
  Result<void> record_sync(std::string_view account_id, std::int64_t when, std::string_view error) override;
  Result<void> settle_made_here(std::string_view account_id) override;
  Result<void> settle_resources(std::string_view account_id, std::string_view calendar_id,
                                const std::vector<std::string> &urls) override;
  Result<void> mark_sync_running(std::string_view account_id, bool running) override;
  Result<void> quarantine_account(std::string_view account_id, std::string_view error) override;
  Result<void> save_remote_secret(std::string_view account_id, std::string_view sealed_secret) override;
  Result<std::vector<RemoteCalendar>> remote_calendars(std::string_view account_id) override;
  Result<void> save_remote_calendar(std::string_view account_id, const RemoteCalendar &calendar) override;
  Result<void> remove_remote_calendar(std::string_view account_id, std::string_view calendar_id) override;
  Result<void> save_sync_state(std::string_view account_id, std::string_view calendar_id, std::string_view sync_token,
                               std::string_view ctag) override;
  Result<std::vector<RemoteResource>> remote_resources(std::string_view account_id,
                                                       std::string_view calendar_id) override;
  Result<void> mirror_resource(std::string_view account_id, std::string_view calendar_id,
                               const RemoteResource &resource,
                               const std::vector<calendar::EventRecord> &events) override;
  Result<void> forget_resource(std::string_view account_id, std::string_view calendar_id,
                               std::string_view url) override;
  Result<void> save_resource(std::string_view account_id, std::string_view calendar_id,
                             const RemoteResource &resource) override;
  Result<void> drop_resource(std::string_view account_id, std::string_view calendar_id, std::string_view url) override;

  // TaskStore, in sqlite_task_store.cpp.
  Result<std::vector<tasks::Task>> task_list(std::string_view user_id) override;
  Result<std::variant<std::vector<tasks::Task>, tasks::Invalid>> change_tasks(std::string_view user_id,
                                                                              const tasks::TaskChange &change) override;

  // BookingStore, in sqlite_booking_store.cpp.
  Result<void> create_booking_link(const BookingLinkRecord &link) override;
  Result<std::vector<BookingLinkRecord>> booking_links(std::string_view user_id) override;
  Result<std::optional<BookingLinkRecord>> booking_link(std::string_view link_id) override;
  Result<bool> set_booking_link_active(std::string_view user_id, std::string_view link_id, bool active) override;
  Result<std::vector<BookingRecord>> bookings(std::string_view user_id) override;
  Result<std::optional<BookingRecord>> booking_by_token(std::string_view manage_token) override;
  Result<std::vector<BookingRecord>> calendar_bookings(std::string_view account_id, std::string_view calendar_id,
                                                       std::int64_t from, std::int64_t to) override;
  Result<std::vector<BookingRecord>> link_bookings(std::string_view link_id, std::int64_t from,
                                                   std::int64_t to) override;
  Result<BookOutcome> book(const BookingRecord &booking, const calendar::EventRecord &event,
                           const std::function<Result<bool>()> &still_free) override;
  Result<CancelOutcome> cancel_booking(std::string_view user_id, std::string_view booking_id) override;
  Result<CancelOutcome> cancel_booking_by_token(std::string_view manage_token) override;

private:
  SqliteStore(sqlite::Database db, std::filesystem::path file) : db_(std::move(db)), file_(std::move(file)) {}
  static Result<std::unique_ptr<SqliteStore>> open_for_reading(const std::filesystem::path &file, sqlite::Refusal why);

  // A connection of its own for reads. In WAL mode it sees every transaction
  // committed before its statement began, and it neither waits for the writer
  // nor holds it up: feeds are read while changes are being written and
  // synced, and many at once. Kept for reuse with its prepared statements.
  struct Reader {
    sqlite::Database db;
    std::unordered_map<const char *, sqlite::Statement> statements;
    Result<sqlite::Statement *> statement(const char *sql);
  };
  class ReaderLease {
  public:
    ReaderLease(SqliteStore &store, std::unique_ptr<Reader> reader) : store_(store), reader_(std::move(reader)) {}
    ReaderLease(ReaderLease &&) = default;
    ReaderLease(const ReaderLease &) = delete;
    ReaderLease &operator=(const ReaderLease &) = delete;
    ~ReaderLease();
    Reader *operator->() { return reader_.get(); }

  private:
    SqliteStore &store_;
    std::unique_ptr<Reader> reader_;
  };
  Result<ReaderLease> reader();

  // The prepared statement for a SQL text, prepared on first use and kept;
  // the caller holds mutex_ and resets it (sqlite::Statement::run does).
  Result<sqlite::Statement *> statement(const char *sql);
  Result<std::optional<UserRecord>> find_user(const char *sql, std::string_view key);
  Result<bool> take_one(const char *sql, std::string_view key);
  // Parts of the identity operations, for a caller that holds mutex_ inside
  // a write transaction.
  Result<void> write_password(std::string_view user_id, std::string_view password_hash,
                              std::string_view keep_session_id, std::int64_t now);
  Result<void> write_confirmation(std::string_view user_id, std::int64_t now);
  Result<void> write_flow_state(const FlowStateRecord &flow);
  Result<std::optional<LinkRecord>> take_current_link(std::string_view token_digest, LinkKind kind, std::int64_t now);
  Result<void> end_session(std::string_view session_id);
  Result<void> forget_spent_tokens(std::string_view session_id, std::int64_t spent_by);
  // Where a uid lives, as its resource says; the caller holds mutex_.
  Result<void> record_resource(std::string_view account_id, std::string_view calendar_id,
                               const RemoteResource &resource);
  // Cancels the booking the found row names, in the caller's transaction; the caller holds mutex_.
  Result<CancelOutcome> cancel_found(const std::optional<BookingRecord> &found);
  // Whether the calendar is one of the user's; the caller holds mutex_.
  Result<bool> owns_calendar(std::string_view user_id, std::string_view account_id, std::string_view calendar_id);
  // One change inside the caller's transaction; the caller holds mutex_.
  Result<WriteOutcome> write_one(std::string_view user_id, std::string_view account_id, std::string_view calendar_id,
                                 const EventWrite &change);
  struct QueuedWrite;
  std::vector<Result<WriteOutcome>> write_group(const std::vector<QueuedWrite *> &group);
  Result<std::optional<calendar::EventRecord>> one_event(const char *sql, std::string_view user_id,
                                                         std::string_view account_id, std::string_view calendar_id,
                                                         std::string_view key);

  // The writer's mutex, with a way for a long write (an import) to step
  // aside between its batches: with a plain mutex the thread that just let
  // go takes it straight back, and a request waiting for one quick statement
  // on the writer waits out the whole import. Everyone else takes it as it
  // comes, as fast as a plain mutex lets them.
  class WriterMutex {
  public:
    void lock() {
      std::unique_lock lock(mutex_);
      ++waiting_;
      free_.wait(lock, [&] { return !held_; });
      --waiting_;
      held_ = true;
      ++turns_;
      passed_.notify_all();
    }
    void unlock() {
      {
        std::lock_guard lock(mutex_);
        held_ = false;
      }
      free_.notify_one();
    }
    // Called without holding it: returns once everyone waiting for it now
    // has had a turn.
    void let_waiters_in() {
      std::unique_lock lock(mutex_);
      const auto target = turns_ + waiting_;
      passed_.wait(lock, [&] { return turns_ >= target; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable free_;
    std::condition_variable passed_;
    bool held_ = false;
    std::size_t waiting_ = 0;
    std::uint64_t turns_ = 0;
  };

  // One writing connection, one caller at a time (SQLite has one writer
  // anyway); the calendar's reads go to readers of their own. Members close in
  // reverse order: statements before the connection they belong to.
  WriterMutex mutex_;
  sqlite::Database db_;
  std::optional<sqlite::Statement> select_meta_;
  // Keyed by the address of the SQL literal: each text is one constant.
  std::unordered_map<const char *, sqlite::Statement> statements_;
  // The readers not in use; more are opened while all are busy, and those
  // past kKeptReaders close when they come back.
  // Opening one reads the whole schema, so there are as many as busy workers.
  static constexpr std::size_t kKeptReaders = 64;
  // Events written per transaction by add_events: about 10 ms of writing,
  // which is as long as a request waiting for the writer waits during an
  // import (95,400 events: another user's feed p99 35 ms, 60 ms at 1,000).
  static constexpr std::size_t kImportBatch = 500;
  // Changes waiting to be written in the next group (see write_events).
  std::mutex queue_mutex_;
  std::condition_variable written_;
  std::vector<QueuedWrite *> queued_;
  bool leading_ = false;
  std::filesystem::path file_;
  // How readers open the file: as the writer does, or as it stands when the
  // store opened for reading only.
  sqlite::Database::Mode reader_mode_ = sqlite::Database::Mode::ReadWrite;
  sqlite::Refusal refusal_ = sqlite::Refusal::None;
  std::mutex readers_mutex_;
  std::vector<std::unique_ptr<Reader>> readers_;
};

} // namespace plumdial::storage
