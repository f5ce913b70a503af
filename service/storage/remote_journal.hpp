// Remote changes that take more than one request, kept in the store while
// they run: a change to a remote calendar is written here, with every write
// it needs, before the first request leaves, and each write is marked done
// as its answer comes. A change the service was stopped in the middle of, or
// one whose server couldn't be reached, is still here afterwards and is
// sent again — each write so that sending it twice does no harm — before
// the account's next sync.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace plumdial::storage {

struct JournalStep {
  enum class Kind { Create, Update, Remove };
  Kind kind = Kind::Create;
  std::string uid;
  // The resource's address; for a create, where a resource named after
  // `uid` lands (a server may put it elsewhere and say so).
  std::string url;
  // The etag the write is guarded with; empty with `chained` set: the
  // etag an earlier waiting change of the same resource will have got.
  std::string expect_etag;
  bool chained = false;
  std::string ics;        // what the resource holds after the change (empty for a removal)
  std::string before_ics; // what it held before (empty for a create), to undo it
  // The mirror shows what the write sends: the etag it gets names the
  // mirror's copy. Else (cut short by a stop, or our side of a change kept
  // beside another) the sync that follows must read the resource back.
  bool in_mirror = false;
  bool done = false;
  std::string etag; // the etag it got once done
};

struct JournalEntry {
  std::int64_t id = 0;
  std::string account_id;
  std::string calendar_id;
  // The change is in the mirror already and waits for its server; one that
  // isn't was cut short by a stop of the service and is finished the same way.
  bool waiting = false;
  std::vector<JournalStep> steps;
  std::int64_t created_at = 0;
};

class RemoteJournal {
public:
  virtual ~RemoteJournal() = default;

  // Keeps the entry; answers its id.
  virtual Result<std::int64_t> begin(const JournalEntry &entry) = 0;
  // Replaces the entry's steps and its waiting mark.
  virtual Result<void> save(const JournalEntry &entry) = 0;
  virtual Result<void> finish(std::int64_t id) = 0;
  // The entries of one account (every account's when none is named), oldest first.
  virtual Result<std::vector<JournalEntry>> entries(std::optional<std::string_view> account_id) = 0;

  // What the user is told about a waiting change that met another one there.
  virtual Result<void> add_notice(std::string_view account_id, std::string_view text, std::int64_t now) = 0;
  virtual Result<std::vector<std::string>> notices(std::string_view account_id, std::int64_t since) = 0;
};

} // namespace plumdial::storage
