// Which account a sync thread was working for when the service crashed.
//
// A server's answer that takes the service down (a parser's stack overflow,
// an abort in a library) would do so again a second after every start, when
// the account syncs again. A kill or a power cut in the middle of an ordinary
// sync must not count: only a crash does. So the crash signals get a handler,
// run on an alternate stack (a stack overflow leaves none), that appends the
// crashing thread's account id to a file opened at start, with write(2) only,
// and then lets the signal take the process down as before. At the next start
// the accounts named there are set aside.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plumdial::connections {

// Opens (creating) the record file and installs the crash handlers; false
// when the file can't be opened. Called before any sync; a later call moves
// the record to another file.
bool install_crash_record(const std::filesystem::path &file);

// The accounts the record names, read once at start; the record is emptied.
std::vector<std::string> take_crash_record(const std::filesystem::path &file);

// Names the account this thread syncs while it is in scope, and gives the
// thread the alternate stack its crash handler runs on.
class SyncingAccount {
public:
  explicit SyncingAccount(const std::string &account_id);
  ~SyncingAccount();
  SyncingAccount(const SyncingAccount &) = delete;
  SyncingAccount &operator=(const SyncingAccount &) = delete;
};

} // namespace plumdial::connections
