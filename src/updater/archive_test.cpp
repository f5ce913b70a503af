/*
 * Builds small tar.gz archives, writes each to a temporary folder and runs unpack_archive on it
 * against an empty `into` folder. One test checks that a well-formed archive arrives with its
 * contents, links and modes. The others feed archives that must be refused and compare the error
 * with the constants in `texts`; for escaping entries the folder must also stay empty.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "archive.hpp"
#include "texts.hpp"
#include "update_fixtures.hpp"

namespace plumdial::updater {
namespace {

namespace fs = std::filesystem;
using testing::TarEntry;

// The fields are the tar type flag, the path, the contents or link target, and optionally the
// mode. Flag '0' is a file, '1' a hard link, '2' a symbolic link, '3' a character device, '5' a
// folder and '6' a fifo.
const TarEntry kRecord{'0', "plumdial-release.json", R"({"version":"0.2.0","platform":"linux-x86_64"})"};

TEST(Archive, UnpacksFilesFoldersAndInnerLinks) {
  testing::TemporaryFolder folder;
  const std::string archive = folder.path() + "/update.tar.gz", into = folder.path() + "/into";
  testing::write_file(archive, testing::make_tar_gz({kRecord,
                                                     {'5', "bin", "", 0755},
                                                     {'0', "bin/plumdial", "#!/bin/sh\n", 0755},
                                                     {'0', "lib/deep/libx.so.1", "elf", 0644},
                                                     {'2', "lib/deep/libx.so", "libx.so.1"}}));
  fs::create_directory(into);
  auto release = unpack_archive(archive, into);
  ASSERT_TRUE(release) << release.error().message;
  EXPECT_EQ(release->version, "0.2.0");
  EXPECT_EQ(release->platform, "linux-x86_64");
  // The archive has no entry for `lib` or `lib/deep`, so missing parents must be created. Reading
  // through the link also shows that its target resolves from the link's own folder.
  EXPECT_EQ(testing::read_file(into + "/lib/deep/libx.so"), "elf");
  EXPECT_TRUE((fs::status(into + "/bin/plumdial").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST(Archive, RefusesEntriesThatLeaveTheFolderBeforeWritingAnything) {
  // `bin/../../outside` goes down one level and up two, so it ends beside the folder; the link
  // `../../etc` climbs the same way from `bin`. The hard link's target lies inside the folder, so
  // it is refused for its kind alone.
  struct Case {
    const char *name;
    TarEntry entry;
    std::string_view message;
  } cases[] = {
      {"absolute path", {'0', "/tmp/plumdial-owned", "x"}, texts::archive_unsafe},
      {"parent folder", {'0', "../outside", "x"}, texts::archive_unsafe},
      {"parent inside", {'0', "bin/../../outside", "x"}, texts::archive_unsafe},
      {"absolute link", {'2', "bin/escape", "/etc"}, texts::archive_unsafe},
      {"climbing link", {'2', "bin/escape", "../../etc"}, texts::archive_unsafe},
      {"hard link", {'1', "bin/hard", "plumdial-release.json"}, texts::archive_unsupported},
      {"device", {'3', "bin/tty", ""}, texts::archive_unsupported},
      {"fifo", {'6', "bin/pipe", ""}, texts::archive_unsupported},
  };
  for (const auto &c : cases) {
    testing::TemporaryFolder folder;
    const std::string archive = folder.path() + "/update.tar.gz", into = folder.path() + "/into";
    // The harmless file comes first: it must not be written either.
    testing::write_file(archive, testing::make_tar_gz({kRecord, {'0', "first", "written?"}, c.entry}));
    fs::create_directory(into);
    auto release = unpack_archive(archive, into);
    ASSERT_FALSE(release) << c.name;
    EXPECT_TRUE(release.error().message.starts_with(c.message)) << c.name << ": " << release.error().message;
    EXPECT_TRUE(fs::is_empty(into)) << c.name;
  }
}

TEST(Archive, RefusesWritingThroughALinkItMade) {
  testing::TemporaryFolder folder;
  const std::string archive = folder.path() + "/update.tar.gz", into = folder.path() + "/into";
  // The link stays inside, but an entry below it would be written wherever the link points.
  testing::write_file(
      archive, testing::make_tar_gz({kRecord, {'5', "lib", ""}, {'2', "alias", "lib"}, {'0', "alias/file", "x"}}));
  fs::create_directory(into);
  auto release = unpack_archive(archive, into);
  // Neither `alias` nor `alias/file` breaks a rule alone; only the pair does, so the check has to
  // remember links across entries.
  ASSERT_FALSE(release);
  EXPECT_TRUE(release.error().message.starts_with(texts::archive_unsafe));
}

TEST(Archive, DamagedOrRecordlessArchivesAreRefused) {
  testing::TemporaryFolder folder;
  const std::string archive = folder.path() + "/update.tar.gz";
  // Half of a valid release still begins like a gzip file, so the truncated case fails only once
  // the data runs out.
  const std::string whole = testing::make_release("0.2.0", "linux-x86_64", 100000);
  struct Case {
    const char *name;
    std::string bytes;
    std::string_view message;
  } cases[] = {
      {"truncated", whole.substr(0, whole.size() / 2), texts::archive_broken},
      {"not gzip", "plain text", texts::archive_broken},
      {"no release record", testing::make_tar_gz({{'0', "bin/plumdial", "x"}}), texts::release_missing},
  };
  for (const auto &c : cases) {
    const std::string into = folder.path() + "/" + c.name;
    fs::create_directory(into);
    testing::write_file(archive, c.bytes);
    auto release = unpack_archive(archive, into);
    EXPECT_EQ(release ? "unpacked" : release.error().message, c.message) << c.name;
  }
}

} // namespace
} // namespace plumdial::updater
