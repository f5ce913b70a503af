/*
 * Runs a recognizer as a child process, feeds it the recording on standard input and takes the
 * transcript from the JSON it prints. transcribe() builds the command line and hands it to
 * run_with_input(), which fills one pipe and drains the other in a single poll loop until the
 * output ends or the time runs out. Output is parsed only when the child exited with 0 in time.
 */
#include "assistant/transcriber.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

extern char **environ;

namespace plumdial::assistant {

std::filesystem::path default_model_dir(std::string_view name) {
  std::filesystem::path base;
  // XDG_CACHE_HOME counts only when it is an absolute path, so a relative value falls through to
  // HOME. A slash in the name nests folders: "openai/whisper-tiny" ends in
  // models/openai/whisper-tiny.
  if (const char *cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
    base = cache;
  } else if (const char *home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".cache";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "plumdial" / "models" / std::string(name);
}

Result<std::string> run_with_input(const std::vector<std::string> &argv, std::string_view input,
                                   std::chrono::milliseconds limit) {
  int in[2], out[2];
  // O_CLOEXEC keeps these descriptors out of the child, apart from the dup2 copies on 0 and 1. A
  // child that inherited in[1] would hold its own input open and not see it end.
  if (pipe2(in, O_CLOEXEC) != 0) return Error{"no pipe"};
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]);
    return Error{"no pipe"};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends here: read() on out[0] reports the end of the output
  // only once the write end is closed everywhere.
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]), close(out[0]);
    return Error{"couldn’t start " + argv[0]};
  }
  // With blocking ends, a large write could stall here on a full input pipe while the child stalls
  // on a full output pipe, and neither would move again.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string output;
  std::size_t sent = 0;
  bool writing = true, timed_out = false;
  if (input.empty()) close(in[1]), writing = false;
  for (;;) {
    // poll() skips a negative descriptor, so the input pipe leaves the set once everything is sent
    // and the loop goes on reading.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {writing ? in[1] : -1, POLLOUT, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) break;
    if (writing && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      auto n = write(in[1], input.data() + sent, std::min<std::size_t>(input.size() - sent, 1 << 16));
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) sent = input.size();
      if (sent >= input.size()) close(in[1]), writing = false;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      auto n = read(out[0], buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        break;
      }
    }
  }
  if (writing) close(in[1]);
  close(out[0]);
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  // Reaps the child after a kill too, so it doesn't stay behind as a zombie.
  waitpid(pid, &status, 0);
  if (timed_out) return Error{"the recognizer took too long"};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error{"the recognizer failed"};
  return output;
}

Result<std::string> OfflineWhisper::transcribe(std::string_view wav) {
  auto ran = run_with_input({settings_.python.string(), settings_.script.string(), "--model",
                             settings_.model_dir.string(), "--fetch", settings_.model_name},
                            wav, settings_.time_limit);
  if (!ran) return ran.error();
  auto answer = nlohmann::json::parse(*ran, nullptr, false);
  if (answer.is_discarded() || !answer.is_object() || !answer.contains("text") || !answer["text"].is_string()) {
    return Error{"the recognizer answered something unreadable"};
  }
  return answer["text"].get<std::string>();
}

} // namespace plumdial::assistant
