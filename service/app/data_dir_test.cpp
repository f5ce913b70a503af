/*
 * Checks the choice of directory as a table of inputs and outputs, and the creation on real
 * temporary directories by reading back modes and error messages.
 */
#include "app/data_dir.hpp"

#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/support.hpp"

namespace plumdial::app {
namespace {

TEST(DataDir, DefaultFollowsXdgThenHome) {
  struct Row {
    const char *xdg;
    const char *home;
    std::optional<std::filesystem::path> expected;
  };
  const Row rows[] = {
      {"/x/data", "/home/ana", "/x/data/plumdial"},
      {nullptr, "/home/ana", "/home/ana/.local/share/plumdial"},
      {"", "/home/ana", "/home/ana/.local/share/plumdial"},
      {"relative/data", "/home/ana", "/home/ana/.local/share/plumdial"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "relative-home", std::nullopt},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(default_data_dir(row.xdg, row.home), row.expected)
        << (row.xdg ? row.xdg : "(unset)") << " / " << (row.home ? row.home : "(unset)");
  }
}

// Drops the file type and keeps the permission, setuid, setgid and sticky bits. If stat fails, the
// zeroed struct gives 0, which matches no expected mode.
mode_t mode_of(const std::filesystem::path &path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(DataDir, CreatesMissingDirectoriesPrivately) {
  plumdial::testing::TempDir temp;
  const auto dir = temp.path() / "share" / "plumdial";
  ASSERT_TRUE(ensure_private_directory(dir));
  // The parent is checked too, since a mode given only to the last directory would leave "share"
  // open.
  EXPECT_EQ(mode_of(temp.path() / "share"), 0700u);
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(DataDir, LeavesAnExistingDirectoryAsItIs) {
  plumdial::testing::TempDir temp;
  const auto dir = temp.path() / "shared";
  // The mode is set by chmod because the umask has a say in what create_directory gives.
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  ASSERT_TRUE(ensure_private_directory(dir));
  EXPECT_EQ(mode_of(dir), 0755u);
}

TEST(DataDir, AFileInTheWayIsReported) {
  plumdial::testing::TempDir temp;
  const auto file = temp.path() / "plumdial";
  std::ofstream(file) << "not a directory";
  auto made = ensure_private_directory(file);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, file.string() + " isn’t a directory");

  // The file passes the first mkdir as existing, so the error comes from creating "deeper" below
  // it and carries the system's own wording.
  auto below = ensure_private_directory(file / "deeper");
  ASSERT_FALSE(below);
  EXPECT_NE(below.error().message.find("Not a directory"), std::string::npos);
}

} // namespace
} // namespace plumdial::app
