// Waits for SIGTERM or SIGINT without a signal handler: the signals are
// blocked and read from a signalfd, so shutdown runs as ordinary code on an
// ordinary thread and may do anything (stop the server, close the store).
#pragma once

namespace plumdial::app {

class ShutdownSignals {
public:
  // Blocks SIGTERM and SIGINT for the calling thread. Construct it before any
  // thread starts: new threads inherit the mask, and a thread that left the
  // signals unblocked would have them delivered with the default action.
  ShutdownSignals();
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals &) = delete;
  ShutdownSignals &operator=(const ShutdownSignals &) = delete;

  bool valid() const { return signal_fd_ >= 0 && wake_fd_ >= 0; }

  // The signal that arrived, or 0 after wake().
  int wait();

  // Ends wait() from any thread.
  void wake();

private:
  int signal_fd_ = -1;
  int wake_fd_ = -1;
};

} // namespace plumdial::app
