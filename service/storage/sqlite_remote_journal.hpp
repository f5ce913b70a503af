// The remote journal in the service's SQLite file, on a connection of its
// own: the journal is written on request and sync threads while the main
// store serves others, and each write is one short transaction.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "storage/remote_journal.hpp"
#include "storage/sqlite.hpp"

namespace plumdial::storage {

class SqliteRemoteJournal final : public RemoteJournal {
public:
  // The file must already hold the journal's tables (the store's migrations made them).
  // `refused`: the store found it can't be written (a full disk, read-only
  // files); the journal then reads it as it stands and refuses its writes too.
  static Result<std::unique_ptr<SqliteRemoteJournal>> open(const std::filesystem::path &file,
                                                           sqlite::Refusal refused = sqlite::Refusal::None);

  Result<std::int64_t> begin(const JournalEntry &entry) override;
  Result<void> save(const JournalEntry &entry) override;
  Result<void> finish(std::int64_t id) override;
  Result<std::vector<JournalEntry>> entries(std::optional<std::string_view> account_id) override;
  Result<void> add_notice(std::string_view account_id, std::string_view text, std::int64_t now) override;
  Result<std::vector<std::string>> notices(std::string_view account_id, std::int64_t since) override;

private:
  explicit SqliteRemoteJournal(sqlite::Database db) : db_(std::move(db)) {}
  std::mutex mutex_;
  sqlite::Database db_;
};

} // namespace plumdial::storage
