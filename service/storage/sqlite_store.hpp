// The Store on one SQLite file in the data directory, in WAL mode so readers
// never wait for the writer.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "storage/auth_store.hpp"
#include "storage/calendar_store.hpp"
#include "storage/sqlite.hpp"
#include "storage/store.hpp"
#include "storage/task_store.hpp"

namespace plumdial::storage {

inline constexpr std::string_view kDatabaseFileName = "plumdial.sqlite3";

class SqliteStore final : public Store, public AuthStore, public CalendarStore, public TaskStore {
public:
  // Opens the file, creating it if missing, and brings its schema up to date.
  // A file from a newer plumdial-service, or one that isn't Plumdial's, is
  // refused before anything is written to it.
  static Result<std::unique_ptr<SqliteStore>> open(const std::filesystem::path &file);

  Result<std::optional<std::string>> service_meta(std::string_view key) override;

  // AuthStore, in sqlite_auth_store.cpp.
  Result<bool> create_user(const UserRecord &user) override;
  Result<std::optional<UserRecord>> user_by_email(std::string_view email) override;
  Result<std::optional<UserRecord>> user_by_id(std::string_view id) override;
  Result<void> update_user_metadata(std::string_view user_id, std::string_view metadata, std::int64_t now) override;
  Result<void> confirm_email(std::string_view user_id, std::int64_t now) override;
  Result<void> set_password(std::string_view user_id, std::string_view password_hash,
                            std::string_view keep_session_id, std::int64_t now) override;
  Result<void> create_session(const SessionRecord &session, std::string_view refresh_digest,
                              std::int64_t now) override;
  Result<bool> session_alive(std::string_view session_id, std::string_view user_id) override;
  Result<RotateOutcome> rotate_refresh_token(std::string_view presented_digest, std::string_view successor_digest,
                                             std::int64_t now) override;
  Result<void> end_sessions(std::string_view user_id, std::string_view session_id, SignOutScope scope) override;
  Result<void> create_flow_state(const FlowStateRecord &flow) override;
  Result<std::optional<FlowStateRecord>> flow_state_by_code(std::string_view code_digest) override;
  Result<bool> take_flow_state(std::string_view id) override;
  Result<void> create_link(const LinkRecord &link) override;
  Result<std::optional<LinkRecord>> link_by_token(std::string_view token_digest) override;
  Result<bool> take_link(std::string_view token_digest) override;
  Result<std::int64_t> count_event(std::string_view key, std::int64_t window_start,
                                   std::int64_t forget_before) override;
  Result<void> save_provider_tokens(std::string_view user_id, std::string_view provider,
                                    std::string_view sealed_access_token,
                                    std::optional<std::string_view> sealed_refresh_token, std::int64_t now) override;
  Result<std::optional<SealedProviderTokens>> provider_tokens(std::string_view user_id,
                                                              std::string_view provider) override;
  Result<void> record_outbox(const OutboxRecord &mail) override;

  // CalendarStore, in sqlite_calendar_store.cpp.
  Result<calendar::AccountRecord> ensure_local_account(std::string_view user_id, std::string_view email) override;
  Result<std::vector<calendar::AccountRecord>> accounts(std::string_view user_id) override;
  Result<std::vector<calendar::CalendarRecord>> calendars(std::string_view user_id) override;
  Result<std::vector<calendar::EventRecord>> events_near(std::string_view user_id, std::string_view account_id,
                                                         std::string_view calendar_id, std::string_view first_day,
                                                         std::string_view end_day) override;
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
  Result<WriteOutcome> write_events(std::string_view user_id, std::string_view account_id,
                                    std::string_view calendar_id, const EventWrite &change) override;

  // TaskStore, in sqlite_task_store.cpp.
  Result<std::vector<tasks::Task>> task_list(std::string_view user_id) override;
  Result<std::variant<std::vector<tasks::Task>, tasks::Invalid>> change_tasks(
      std::string_view user_id, const tasks::TaskChange &change) override;

private:
  explicit SqliteStore(sqlite::Database db) : db_(std::move(db)) {}

  // The prepared statement for a SQL text, prepared on first use and kept;
  // the caller holds mutex_ and resets it (sqlite::Statement::run does).
  Result<sqlite::Statement *> statement(const char *sql);
  Result<std::optional<UserRecord>> find_user(const char *sql, std::string_view key);
  Result<bool> take_one(const char *sql, std::string_view key);
  // Whether the calendar is one of the user's; the caller holds mutex_.
  Result<bool> owns_calendar(std::string_view user_id, std::string_view account_id, std::string_view calendar_id);
  Result<std::optional<calendar::EventRecord>> one_event(const char *sql, std::string_view user_id,
                                                         std::string_view account_id, std::string_view calendar_id,
                                                         std::string_view key);

  // One connection, one caller at a time: enough while every operation is a
  // short statement. Members close in reverse order: statements before the
  // connection they belong to.
  std::mutex mutex_;
  sqlite::Database db_;
  std::optional<sqlite::Statement> select_meta_;
  // Keyed by the address of the SQL literal: each text is one constant.
  std::unordered_map<const char *, sqlite::Statement> statements_;
};

} // namespace plumdial::storage
