// Installing updates into the release layout: a kill at every point of an install leaves a
// program that starts, and the next start and update complete the job.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "archive.hpp"
#include "texts.hpp"
#include "update_fixtures.hpp"
#include "update_install.hpp"

namespace plumdial::linux_shell::updates {
namespace {

namespace fs = std::filesystem;
namespace fixtures = updater::testing;

// If popen fails, `status` keeps the caller's value, so callers set it to -1 beforehand.
std::string output_of(const std::string &command, int &status) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  // This is the raw wait status, not the exit code: exit code 1 arrives as 256.
  status = pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A root with one release installed and current, as the relocatable archive installs it.
void install_first(const std::string &root, const std::string &version) {
  fs::create_directories(root + "/versions/" + version);
  const std::string archive = root + "/first.tar.gz";
  fixtures::write_file(archive, fixtures::make_release(version));
  ASSERT_TRUE(updater::unpack_archive(archive, root + "/versions/" + version));
  fs::remove(archive);
  // Relative, because current_release accepts only a target directly under "versions".
  fs::create_directory_symlink("versions/" + version, root + "/current");
}

// What starts from `current`, as the launcher starts it; empty when nothing starts.
std::string started_version(const std::string &root) {
  int status = -1;
  auto out = output_of("'" + root + "/current/bin/plumdial' 2>/dev/null", status);
  // Output from a program that then fails does not count as a start.
  return status == 0 ? out : std::string();
}

// Serves signed releases over local HTTPS and runs the updater in a separate process, so that a
// SIGKILL ends that process and not the test.
class KilledInstall : public ::testing::Test {
protected:
  // Members are built in this order and destroyed in reverse: the authority needs the folder's
  // path, and the server needs the authority.
  fixtures::TemporaryFolder folder;
  fixtures::TestAuthority authority{folder.path()};
  fixtures::HttpsServer server{authority};
  fixtures::SigningKey key = fixtures::SigningKey::generate();

  // Publishes a release and the manifest naming it. The signature covers the archive's exact
  // bytes, and a larger padding makes the download come in more pieces, so there are more points
  // to kill at.
  void offer(const std::string &version, size_t padding) {
    const std::string archive = fixtures::make_release(version, "linux-x86_64", padding);
    server.serve("/" + version + ".tar.gz", archive);
    server.serve("/latest.json",
                 R"({"version":")" + version + R"(","notes":"","pub_date":"","platforms":{"linux-x86_64":{"url":")" +
                     server.url("/" + version + ".tar.gz") + R"(","signature":")" + key.sign(archive) + "\"}}}");
  }

  // Runs the step program; the wait status.
  int step(const std::string &root, const std::string &running, long kill_at, std::string *out = nullptr) {
    // The order follows the step program's arguments. A `kill_at` of 0 never fires, because that
    // program counts its points from 1.
    std::string command = std::string("'") + PLUMDIAL_UPDATE_STEP + "' '" + root + "' '" + server.url("/latest.json") +
                          "' '" + authority.ca_file + "' '" + key.public_base64() + "' " + running + " " +
                          std::to_string(kill_at) + " 2>/dev/null";
    int status = -1;
    auto text = output_of(command, status);
    if (out) *out = text;
    return status;
  }
};

TEST_F(KilledInstall, EveryPointLeavesAProgramThatStartsAndTheNextUpdateSucceeds) {
  offer("0.2.0", 300000);
  std::string counted;
  {
    fixtures::TemporaryFolder clean;
    install_first(clean.path(), "0.1.19");
    // An undisturbed run, whose printed count sets the range of the loop below.
    ASSERT_EQ(step(clean.path(), "0.1.19", 0, &counted), 0);
    ASSERT_EQ(started_version(clean.path()), "0.2.0");
  }
  // The loop expects each run to pass this many points. A run with fewer would end before the last
  // kill and fail the signal check.
  const long points = std::stol(counted);
  ASSERT_GE(points, 30) << "the download and the unpacking come in pieces, each one a point";
  RecordProperty("install_points", static_cast<int>(points));
  for (long k = 1; k <= points; ++k) {
    SCOPED_TRACE("killed at point " + std::to_string(k));
    fixtures::TemporaryFolder run;
    const std::string root = run.path();
    install_first(root, "0.1.19");
    int status = step(root, "0.1.19", k);
    // popen goes through a shell. If the shell replaced itself with the program, the signal shows
    // directly; if it stayed as the parent, it exits with 128 + 9 = 137.
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL)) << status;
    // Right after the kill, before anything tidies up: one complete release starts.
    const std::string after_kill = started_version(root);
    ASSERT_TRUE(after_kill == "0.1.19" || after_kill == "0.2.0") << after_kill;
    // Only the last point comes after the switch.
    EXPECT_EQ(after_kill == "0.2.0", k == points);
    // The program starts from `current` and tidies; the old release stays while it is the one running.
    const std::string exe = root + "/versions/" + after_kill + "/bin/plumdial";
    // When the kill fell between publishing and switching, versions/0.2.0 is already there but
    // `current` still names 0.1.19. This call removes that folder, so the next update starts
    // afresh.
    finish_start(classify(exe));
    EXPECT_EQ(started_version(root), after_kill);
    if (after_kill == "0.1.19") {
      EXPECT_FALSE(fs::exists(root + "/downloads"));
      ASSERT_EQ(step(root, "0.1.19", 0), 0) << "the next update succeeds";
      // The second install has switched to 0.2.0, but only finish_start removes older releases,
      // and it has not yet run for the new one.
      EXPECT_TRUE(fs::exists(root + "/versions/0.1.19")) << "kept until the new release has started";
    }
    ASSERT_EQ(started_version(root), "0.2.0");
    // Stands for the first start of 0.2.0, in which the running release and `current` agree, so
    // the old one may go.
    finish_start(classify(root + "/versions/0.2.0/bin/plumdial"));
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(root + "/versions")) left.push_back(entry.path().filename());
    // Comparing the whole listing also catches an unpacking folder left behind, not just the old
    // release.
    EXPECT_EQ(left, std::vector<std::string>{"0.2.0"});
    EXPECT_TRUE(fs::exists(root + "/versions/0.2.0/.started"));
    EXPECT_FALSE(fs::exists(root + "/current.new"));
  }
}

TEST_F(KilledInstall, AnArchiveOfAnotherVersionOrPlatformIsNotSwitchedTo) {
  fixtures::TemporaryFolder run;
  const std::string root = run.path();
  install_first(root, "0.1.19");
  // Signed and offered as 0.3.0, but it holds 0.1.5: an old signed archive offered as new.
  for (auto [inside, platform] : {std::pair{"0.1.5", "linux-x86_64"}, std::pair{"0.3.0", "darwin-aarch64"}}) {
    const std::string archive = fixtures::make_release(inside, platform);
    server.serve("/old.tar.gz", archive);
    // The signature is genuine for the archive served, so the download verifies and the refusal
    // has to come from what the archive says it holds.
    server.serve("/latest.json", R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":")" +
                                     server.url("/old.tar.gz") + R"(","signature":")" + key.sign(archive) + "\"}}}");
    // Shifting the wait status gives the exit code: 256 >> 8 is 1, the step program's code for a
    // failed check or install. Bad arguments would give 2 and no update 3.
    EXPECT_EQ(step(root, "0.1.19", 0) >> 8, 1) << inside << " " << platform;
    EXPECT_EQ(started_version(root), "0.1.19");
    // The mismatch is found while the files are still in the unpacking folder, so the version's
    // own folder never appears.
    EXPECT_FALSE(fs::exists(root + "/versions/0.3.0"));
  }
}

TEST(Installation, KnowsWhenItMayReplaceItself) {
  fixtures::TemporaryFolder run;
  // classify looks for a real `current` link on disk, so the self-managed case needs an actual
  // layout; the /usr paths are judged by their text.
  install_first(run.path(), "0.1.19");
  auto own = classify(run.path() + "/versions/0.1.19/bin/plumdial");
  EXPECT_EQ(own.kind, InstallKind::self_managed);
  EXPECT_EQ(own.root, run.path());
  EXPECT_EQ(own.release, "0.1.19");
  EXPECT_EQ(classify("/usr/bin/plumdial").kind, InstallKind::package_manager);
  EXPECT_EQ(classify("/usr/lib/plumdial/bin/plumdial").kind, InstallKind::package_manager);
  EXPECT_EQ(classify("/usr/local/bin/plumdial").kind, InstallKind::not_installed);
  // The folder holding the program is build, not bin, so the layout test fails although the root
  // has a valid `current`.
  EXPECT_EQ(classify(run.path() + "/build/plumdial").kind, InstallKind::not_installed);

  updater::Offer offer;
  offer.version = "0.2.0";
  // Default settings and empty events are enough, because the kind is checked before either is
  // used.
  auto system = download_and_install({}, classify("/usr/bin/plumdial"), offer, {});
  EXPECT_EQ(system.error().message, updater::texts::package_managed);
  auto build = download_and_install({}, classify("/home/x/plumdial/build/plumdial"), offer, {});
  EXPECT_EQ(build.error().message, updater::texts::not_installed);
}

} // namespace
} // namespace plumdial::linux_shell::updates
