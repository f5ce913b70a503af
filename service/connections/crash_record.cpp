#include "connections/crash_record.hpp"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

namespace plumdial::connections {

namespace {

// Account ids are short ("apple:<uuid>"); a longer one is cut, never overrun.
constexpr std::size_t kMaxIdBytes = 127;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

int record_fd = -1;
// Read by the signal handler: a fixed buffer per thread, no allocation.
thread_local std::array<char, kMaxIdBytes + 1> current_account{};

void on_crash(int signal_number) {
  const std::size_t length = strnlen(current_account.data(), kMaxIdBytes);
  if (record_fd >= 0 && length > 0) {
    // Both writes are async-signal-safe; the file is opened for appending.
    ssize_t ignored = write(record_fd, current_account.data(), length);
    ignored = write(record_fd, "\n", 1);
    (void)ignored;
  }
  // The handler was reset on entry (SA_RESETHAND): the signal now ends the
  // process as it would have without us.
  raise(signal_number);
}

// One alternate stack per thread that syncs, made the first time it does.
void ensure_alternate_stack() {
  thread_local std::unique_ptr<char[]> stack;
  if (stack) return;
  const std::size_t size = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
  stack = std::make_unique<char[]>(size);
  stack_t alternate{};
  alternate.ss_sp = stack.get();
  alternate.ss_size = size;
  sigaltstack(&alternate, nullptr);
}

} // namespace

bool install_crash_record(const std::filesystem::path &file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A later call (a test's own store) moves the record to its file.
  const int previous = record_fd;
  record_fd = fd;
  if (previous >= 0) close(previous);
  struct sigaction action {};
  action.sa_handler = on_crash;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kCrashSignals) sigaction(signal_number, &action, nullptr);
  return true;
}

std::vector<std::string> take_crash_record(const std::filesystem::path &file) {
  std::vector<std::string> accounts;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && std::ranges::find(accounts, line) == accounts.end()) accounts.push_back(line);
  }
  in.close();
  std::error_code ignored;
  std::filesystem::resize_file(file, 0, ignored);
  return accounts;
}

SyncingAccount::SyncingAccount(const std::string &account_id) {
  ensure_alternate_stack();
  const std::size_t length = std::min(account_id.size(), kMaxIdBytes);
  std::memcpy(current_account.data(), account_id.data(), length);
  current_account[length] = '\0';
}

SyncingAccount::~SyncingAccount() { current_account[0] = '\0'; }

} // namespace plumdial::connections
