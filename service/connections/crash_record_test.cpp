#include "connections/crash_record.hpp"

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include "testing/support.hpp"

namespace plumdial::connections {
namespace {

// Deep enough to run out of any thread's stack; the padding can't be
// optimised away, nor the call turned into a loop.
__attribute__((noinline)) int overflow(int depth) {
  // Never reached: a thread's stack holds far fewer frames of 4 KiB.
  if (depth == 1 << 30) return 0;
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  return overflow(depth + 1) + pad[0];
}

struct Crash {
  const char *name;
  int signal_number;
  void (*crash)();
};

class CrashRecord : public ::testing::TestWithParam<Crash> {
protected:
  testing::TempDir temp_;
  std::filesystem::path file() const { return temp_.path() / "sync-crashes"; }
};

// The crashing thread names its account, and the signal still ends the
// process as it would have: the record never hides a crash.
TEST_P(CrashRecord, ACrashDuringASyncNamesItsAccount) {
  const auto &crash = GetParam();
  EXPECT_EXIT(
      {
        if (!install_crash_record(file())) std::exit(3);
        const SyncingAccount syncing("apple:6f1c");
        crash.crash();
      },
      ::testing::KilledBySignal(crash.signal_number), "");
  EXPECT_EQ(take_crash_record(file()), std::vector<std::string>{"apple:6f1c"});
  // Taken once: the next start finds the record empty.
  EXPECT_TRUE(take_crash_record(file()).empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashRecord,
                         ::testing::Values(Crash{"Abort", SIGABRT, [] { std::abort(); }},
                                           Crash{"Segfault", SIGSEGV, [] { std::raise(SIGSEGV); }},
                                           Crash{"StackOverflow", SIGSEGV, [] { std::exit(overflow(0)); }}),
                         [](const ::testing::TestParamInfo<Crash> &info) { return std::string(info.param.name); });

// A crash outside any sync, or a sync that ended, names no account.
TEST(CrashRecordOutsideASync, NamesNothing) {
  testing::TempDir temp;
  const auto file = temp.path() / "sync-crashes";
  EXPECT_EXIT(
      {
        if (!install_crash_record(file)) std::exit(3);
        { const SyncingAccount ended("apple:done"); }
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_TRUE(take_crash_record(file).empty());
}

} // namespace
} // namespace plumdial::connections
