#include <csignal>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  // Tests write to connections the server has closed on purpose; that must
  // fail the write, not end the test run.
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
