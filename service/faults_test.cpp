// The real plumdial-service when its storage misbehaves: a full disk, data
// files it may not write, a second service on the same data, another program
// holding the write lock. The calendar stays readable and every refused write
// says why.
//
// A full disk is made with the file size limit (RLIMIT_FSIZE, which any user
// may lower for their own processes): a write past it fails as a write to a
// full disk does, and unlike a small mounted file system it needs no root.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/options.hpp"
#include "http/error_texts.hpp"
#include "storage/sqlite.hpp"
#include "testing/support.hpp"

namespace plumdial {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ServiceProcess;
using testing::TempDir;

constexpr const char *kPrlimit = "/usr/bin/prlimit";

// Skips the standard error lines before the address line; answers the port,
// and every line before it in `before`.
int listening_port(ServiceProcess &service, std::string *before = nullptr) {
  for (;;) {
    auto line = service.read_line(20s);
    if (!line) return -1;
    std::smatch match;
    if (std::regex_match(*line, match, std::regex(R"(plumdial-service listening on http://127\.0\.0\.1:(\d+))"))) {
      return std::stoi(match[1]);
    }
    if (before) *before += *line + "\n";
  }
}

std::vector<std::string> service_args(const std::filesystem::path &data) {
  return {"--listen", "127.0.0.1:0", "--data", data.string(), "--no-rate-limits"};
}

// One user of a running service, with what a test asks of it.
class User {
public:
  User(int port, std::string email, std::string token = "")
      : client_("127.0.0.1", port), email_(std::move(email)), token_(std::move(token)) {
    client_.set_read_timeout(40, 0);
  }

  const std::string &token() const { return token_; }

  httplib::Result sign_up() { return auth("/auth/v1/signup"); }
  httplib::Result sign_in() {
    auto answer = auth("/auth/v1/token?grant_type=password");
    if (answer && answer->status == 200) token_ = json::parse(answer->body).at("access_token");
    return answer;
  }
  httplib::Result feed() {
    return client_.Get("/api/google/events?date=2026-10-14", {{"Authorization", "Bearer " + token_}});
  }
  httplib::Result create(const std::string &title) {
    if (account_.empty()) {
      auto read = feed();
      if (!read || read->status != 200) return read;
      const auto feed = json::parse(read->body);
      for (const auto &calendar : feed.at("calendars")) {
        if (calendar.at("accessRole") == "owner") account_ = calendar.at("accountId");
      }
    }
    json body{{"action", "create"}, {"accountId", account_},           {"calendarId", "primary"},
              {"title", title},     {"start", "2026-10-14T08:00:00Z"}, {"end", "2026-10-14T09:00:00Z"}};
    return client_.Post("/api/google/events/change", {{"Authorization", "Bearer " + token_}}, body.dump(),
                        "application/json");
  }
  httplib::Result save_tasks() {
    const json task{
        {"id", "t" + std::to_string(++tasks_)}, {"title", "Buy plums"}, {"done", false}, {"group", "Today"}};
    const json body{{"upserts", json::array({task})}, {"deletes", json::array()}};
    return client_.Post("/api/tasks", {{"Authorization", "Bearer " + token_}}, body.dump(), "application/json");
  }
  std::size_t events_in_feed() {
    auto read = feed();
    if (!read || read->status != 200) return 0;
    return json::parse(read->body).at("events").size();
  }

private:
  httplib::Result auth(const std::string &path) {
    return client_.Post(path, {{"apikey", std::string(app::default_publishable_key())}},
                        json{{"email", email_}, {"password", "plum-faults-42"}}.dump(), "application/json");
  }

  httplib::Client client_;
  std::string email_;
  std::string token_;
  std::string account_;
  int tasks_ = 0;
};

// The sentence of an error answer, whichever shape it has.
std::string sentence(const httplib::Result &answer) {
  if (!answer) return "(no answer: " + httplib::to_string(answer.error()) + ")";
  auto body = json::parse(answer->body, nullptr, false);
  if (body.contains("error")) return body["error"];
  if (body.contains("msg")) return body["msg"];
  return answer->body;
}

// A data directory holding one user with one event, written by a service
// that has stopped; `token` is that user's access token.
void prepare(const std::filesystem::path &data, std::string &token) {
  ServiceProcess service(service_args(data));
  const int port = listening_port(service);
  ASSERT_GT(port, 0);
  User ann(port, "ann@example.com");
  ASSERT_EQ(ann.sign_up()->status, 200);
  ASSERT_EQ(ann.sign_in()->status, 200);
  auto made = ann.create("Dentist");
  ASSERT_EQ(made->status, 200) << made->body;
  token = ann.token();
  service.send_signal(SIGTERM);
  ASSERT_EQ(service.wait_exit(20s), 0);
}

// The calendar of a signed-in user still reads, and every way of saving
// something is refused with `expected`.
void expect_read_only(int port, const std::string &token, std::string_view expected);

// The service starts, warns with `warning` that it can't save, and then
// behaves as expect_read_only says.
void expect_starts_read_only(ServiceProcess &service, std::string_view warning, const std::string &token,
                             std::string_view expected) {
  std::string said;
  const int port = listening_port(service, &said);
  ASSERT_GT(port, 0) << said << service.read_rest(1s);
  EXPECT_NE(said.find(warning), std::string::npos) << said;
  expect_read_only(port, token, expected);
}

void expect_read_only(int port, const std::string &token, std::string_view expected) {
  User ann(port, "ann@example.com", token);
  EXPECT_EQ(ann.events_in_feed(), 1u);
  auto created = ann.create("Not saved");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 500);
  EXPECT_EQ(sentence(created), expected) << "event change";
  EXPECT_EQ(sentence(ann.save_tasks()), expected) << "tasks";
  EXPECT_EQ(sentence(ann.sign_in()), expected) << "sign-in";
  User bob(port, "bob@example.com");
  EXPECT_EQ(sentence(bob.sign_up()), expected) << "sign-up";
  EXPECT_EQ(ann.events_in_feed(), 1u);
}

void set_file_size_limit(pid_t pid, rlim_t bytes) {
  rlimit limit{bytes, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
}

TEST(StorageFaults, AFullDiskAtStartStillShowsTheCalendarAndRefusesWritesSayingSo) {
  // util-linux is part of every Debian system: its absence is a broken machine, not a reason to skip.
  ASSERT_EQ(::access(kPrlimit, X_OK), 0) << kPrlimit << " is missing (util-linux)";
  TempDir temp;
  const auto data = temp.path() / "data";
  std::string token;
  ASSERT_NO_FATAL_FAILURE(prepare(data, token));

  // Nothing may grow past one byte: not even the log's shared memory, which
  // the first read of the file needs.
  ServiceProcess service(service_args(data), {}, {kPrlimit, "--fsize=1", "--"});
  expect_starts_read_only(service, "is full: the calendar can be read, but no change is saved", token,
                          http::texts::kDiskFull);
}

TEST(StorageFaults, ADiskFillingUpWhileRunningRefusesWritesSayingSoUntilThereIsRoomAgain) {
  TempDir temp;
  const auto data = temp.path() / "data";
  ServiceProcess service(service_args(data));
  const int port = listening_port(service);
  ASSERT_GT(port, 0);
  User ann(port, "ann@example.com");
  ASSERT_EQ(ann.sign_up()->status, 200);
  ASSERT_EQ(ann.sign_in()->status, 200);
  ASSERT_EQ(ann.create("Before")->status, 200);

  ASSERT_NO_FATAL_FAILURE(set_file_size_limit(service.pid(), 1));
  auto created = ann.create("While full");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 500);
  EXPECT_EQ(sentence(created), http::texts::kDiskFull);
  EXPECT_EQ(sentence(ann.save_tasks()), http::texts::kDiskFull);
  User bob(port, "bob@example.com");
  EXPECT_EQ(sentence(bob.sign_up()), http::texts::kDiskFull);
  EXPECT_EQ(ann.events_in_feed(), 1u);

  ASSERT_NO_FATAL_FAILURE(set_file_size_limit(service.pid(), RLIM_INFINITY));
  auto again = ann.create("After");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
  EXPECT_EQ(ann.events_in_feed(), 2u);
}

// Root writes whatever the file modes say, so as root the files are made
// read-only by a read-only bind mount of the data directory; as anyone else
// by their modes.
class ReadOnlyView {
public:
  explicit ReadOnlyView(const std::filesystem::path &data) : data_(data), view_(data.parent_path() / "view") {
    if (::geteuid() != 0) {
      std::filesystem::permissions(data_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      for (const auto &entry : std::filesystem::directory_iterator(data_)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read);
      }
      path_ = data_;
      return;
    }
    std::filesystem::create_directory(view_);
    if (::mount(data_.c_str(), view_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      problem_ = std::string("can’t bind-mount as root here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (::mount(nullptr, view_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      problem_ = std::string("can’t make a bind mount read-only here: ") + std::strerror(errno);
      return;
    }
    path_ = view_;
  }
  ~ReadOnlyView() {
    if (mounted_) ::umount2(view_.c_str(), MNT_DETACH);
    if (::geteuid() != 0) {
      std::error_code ignored;
      std::filesystem::permissions(data_, std::filesystem::perms::owner_all, ignored);
    }
  }
  // Why read-only files couldn't be made here: the test can't show anything then, so it fails.
  const std::optional<std::string> &problem() const { return problem_; }
  const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path data_, view_, path_;
  bool mounted_ = false;
  std::optional<std::string> problem_;
};

TEST(StorageFaults, ReadOnlyDataFilesAreReportedAtStartAndEveryWriteSaysSo) {
  TempDir temp;
  const auto data = temp.path() / "data";
  std::string token;
  ASSERT_NO_FATAL_FAILURE(prepare(data, token));
  ReadOnlyView view(data);
  ASSERT_FALSE(view.problem()) << *view.problem();

  ServiceProcess service(service_args(view.path()));
  expect_starts_read_only(service, "is read-only: the calendar can be read, but no change is saved", token,
                          http::texts::kDataReadOnly);
}

TEST(StorageFaults, ASecondServiceOnTheSameDataIsRefusedAtStart) {
  TempDir temp;
  const auto data = temp.path() / "data";
  ServiceProcess first(service_args(data));
  const int port = listening_port(first);
  ASSERT_GT(port, 0);

  ServiceProcess second(service_args(data));
  EXPECT_EQ(second.wait_exit(20s), 1);
  const auto said = second.read_rest(2s);
  EXPECT_NE(said.find("another plumdial-service (process " + std::to_string(first.pid()) + ") is already using " +
                      data.string()),
            std::string::npos)
      << said;

  httplib::Client client("127.0.0.1", port);
  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);

  // The lock goes with the process, however it ends.
  first.send_signal(SIGKILL);
  (void)first.wait_exit(10s);
  ServiceProcess third(service_args(data));
  EXPECT_GT(listening_port(third), 0);
}

// Another program (a backup, the sqlite3 shell, a second writer) holding the
// write lock longer than a few seconds: a change waits for it instead of
// failing, and the calendar reads on meanwhile.
TEST(StorageFaults, AChangeWaitsOutAWriteLockHeldElsewhereForEightSeconds) {
  TempDir temp;
  const auto data = temp.path() / "data";
  ServiceProcess service(service_args(data));
  const int port = listening_port(service);
  ASSERT_GT(port, 0);
  User ann(port, "ann@example.com");
  ASSERT_EQ(ann.sign_up()->status, 200);
  ASSERT_EQ(ann.sign_in()->status, 200);
  ASSERT_EQ(ann.create("Before")->status, 200);

  auto other = storage::sqlite::Database::open(data / "plumdial.sqlite3", storage::sqlite::Database::Mode::ReadWrite);
  ASSERT_TRUE(other) << other.error().message;
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE; UPDATE service_meta SET value = value WHERE key = 'instance_id'"));
  std::thread holder([&] {
    std::this_thread::sleep_for(8s);
    (void)other->exec("COMMIT");
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ann.events_in_feed(), 1u); // read while the lock is held
  auto created = ann.create("Queued behind the lock");
  holder.join();
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 200) << created->body;
  EXPECT_EQ(ann.events_in_feed(), 2u);
}

} // namespace
} // namespace plumdial
