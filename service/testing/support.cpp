/*
 * Gives tests a scratch directory, an in-process server, a raw socket client and a child process
 * to drive. RunningServer binds first and starts second, so its port is known before a client is
 * made. ServiceProcess connects the child's standard error to a pipe, and read_line and read_rest
 * share the buffer pending_, so bytes read ahead by one are still there for the other. wait_exit
 * and the destructor share reaped_, which records whether the child's process id still belongs to
 * it. Setup failures throw; timeouts come back as empty or partial results.
 */
#include "testing/support.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace plumdial::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamps at zero because poll takes a negative timeout as "wait forever". A deadline that is 3 ms
// past gives 0, which makes poll check once and return.
int millis_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so it needs a writable string, and that same
  // string then holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "plumdial-service-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code reports failure without throwing; an exception leaving a
  // destructor would end the test run.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

RunningServer::RunningServer(const http::Router &router, http::ServerConfig config)
    : server_(router, std::move(config)) {
  // Port 0 lets the system pick a free port, so tests running side by side don't collide. The
  // value bind returns is the port to connect to.
  auto bound = server_.bind("127.0.0.1", 0);
  if (!bound) throw std::runtime_error("bind failed: " + bound.error().message);
  port_ = *bound;
  if (auto started = server_.start(); !started) throw std::runtime_error(started.error().message);
}

RunningServer::~RunningServer() { server_.stop(); }

std::unique_ptr<httplib::Client> RunningServer::client() const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client->set_connection_timeout(5, 0);
  client->set_read_timeout(10, 0);
  client->set_write_timeout(10, 0);
  return client;
}

RawReply raw_exchange(int port, std::string_view request, std::chrono::milliseconds quiet) {
  RawReply reply;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  // Writes and reads interleave so a server that answers early (and stops
  // reading) can't deadlock the test on a full socket buffer.
  std::size_t sent = 0;
  // This size only limits one recv; a longer reply is appended over several rounds.
  char buffer[64 * 1024];
  for (;;) {
    // POLLOUT is requested only while bytes remain to be sent. An idle socket is nearly always
    // writable, so asking for it afterwards would wake poll at once each time and the quiet period
    // could never run out.
    pollfd entry{fd, static_cast<short>(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0};
    int ready = ::poll(&entry, 1, static_cast<int>(quiet.count()));
    // The quiet period starts again with each poll, so it limits silence and not the whole
    // exchange. Ending here leaves closed_by_server false.
    if (ready <= 0) break;
    // Reading comes before writing, and before the hang-up case below, so bytes that arrived ahead
    // of a close are collected first.
    if (entry.revents & POLLIN) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // Zero is an orderly close and a negative result is an error such as a reset; both are
      // reported as closed by the server.
      if (n <= 0) {
        reply.closed_by_server = true;
        break;
      }
      reply.bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (entry.revents & POLLOUT) {
      ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        sent = request.size(); // the server stopped reading; keep collecting its answer
      } else {
        sent += static_cast<std::size_t>(n);
      }
    } else {
      // Neither readable nor writable means poll reported only an error or a hang-up.
      reply.closed_by_server = true;
      break;
    }
  }
  ::close(fd);
  return reply;
}

std::string read_file(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ServiceProcess::ServiceProcess(const std::vector<std::string> &args,
                               const std::map<std::string, std::string> &env_overrides,
                               const std::vector<std::string> &launcher) {
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of other programs the tests start. The dup2 action
  // below gives the child a copy without that flag, as its standard error.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  stderr_fd_ = pipe_fds[0];

  std::vector<std::string> argv_storage = launcher;
  argv_storage.push_back(PLUMDIAL_SERVICE_BINARY);
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // Pointers are taken only once argv_storage is complete, since growing the vector could move the
  // strings. It must also outlive the spawn call.
  for (auto &arg : argv_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage;
  for (char **entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    auto name = std::string(text.substr(0, text.find('=')));
    // An inherited variable that is overridden is left out, so its name appears once: FOO=1 with
    // an override of 2 yields just FOO=2.
    if (!env_overrides.contains(name)) env_storage.emplace_back(text);
  }
  for (const auto &[name, value] : env_overrides) env_storage.push_back(name + "=" + value);
  std::vector<char *> envp;
  for (auto &entry : env_storage) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // posix_spawn doesn't search PATH, so the first argument, from the launcher if there is one,
  // must be a usable path.
  int status = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // The parent's copy of the write end is closed by now. While it stayed open, reads would not see
  // end of file when the child exits.
  if (status != 0) throw std::runtime_error("posix_spawn failed");
}

ServiceProcess::~ServiceProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

std::optional<std::string> ServiceProcess::read_line(std::chrono::milliseconds timeout) {
  // Fixed once, so a child that trickles out bytes without a newline can't extend the wait.
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the pipe is touched. If one read brings "one\ntwo\nth", this
    // call returns "one", the next returns "two" at once, and "th" waits for its newline.
    if (auto newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    pollfd entry{stderr_fd_, POLLIN, 0};
    if (::poll(&entry, 1, millis_left(deadline)) <= 0) return std::nullopt;
    char buffer[4096];
    ssize_t n = ::read(stderr_fd_, buffer, sizeof buffer);
    // At end of file an unfinished last line stays in pending_, where read_rest picks it up.
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string ServiceProcess::read_rest(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // Starts with what read_line took from the pipe but didn't return. On a timeout the text so far
  // is returned, even if the process is still running.
  std::string text = std::move(pending_);
  pending_.clear();
  for (;;) {
    pollfd entry{stderr_fd_, POLLIN, 0};
    if (::poll(&entry, 1, millis_left(deadline)) <= 0) break;
    char buffer[4096];
    ssize_t n = ::read(stderr_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void ServiceProcess::send_signal(int signal_number) { ::kill(pid_, signal_number); }

std::optional<int> ServiceProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Once reaped, the process id may be reused by the system, so the destructor must not signal
      // it. This is set for a death by signal too, although that returns nothing.
      reaped_ = true;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    // Checked after waitpid, so even a zero timeout notices a child that has already exited.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

} // namespace plumdial::testing
