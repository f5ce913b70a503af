/*
 * Exercises reading and storing against real files. The fixture gives each test its own temporary
 * directory, and the settings path lies one level below it in a directory that does not exist yet,
 * so a test either lets store_icon create it or prepares it through write_settings. Results are
 * checked both by reading the value back and, where the layout matters, in the raw text.
 */
#include "icon_store.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "icon_ids.hpp"

namespace plumdial::app_icon {
namespace {

namespace fs = std::filesystem;

// A fresh config directory per test, removed afterwards.
class AppIconStore : public ::testing::Test {
protected:
  void SetUp() override {
    // GLib replaces the XXXXXX with characters that make the name unique and returns an allocated
    // string, which is copied into config_ and then freed.
    gchar *dir = g_dir_make_tmp("plumdial-icon-store-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    config_ = dir;
    g_free(dir);
  }
  void TearDown() override { fs::remove_all(config_); }

  fs::path settings() const { return config_ / "plumdial" / "settings.ini"; }
  // Opening the stream truncates the file, so a loop can call this again without text from the
  // previous case remaining.
  void write_settings(const std::string &text) const {
    fs::create_directories(settings().parent_path());
    std::ofstream(settings()) << text;
  }
  std::string read_settings() const {
    std::ostringstream text;
    text << std::ifstream(settings()).rdbuf();
    return text.str();
  }

  fs::path config_;
};

TEST_F(AppIconStore, RoundTripCreatesTheDirectoryAndReplacesTheValue) {
  // Neither the directory nor the file exists yet; that reads as no value, not as an error.
  EXPECT_EQ(read_stored_icon(settings()), std::nullopt);
  {
    auto stored = store_icon(settings(), "today-dark");
    ASSERT_TRUE(stored) << stored.error().message;
  }
  EXPECT_EQ(read_stored_icon(settings()), "today-dark");
  {
    auto stored = store_icon(settings(), "default");
    ASSERT_TRUE(stored) << stored.error().message;
  }
  EXPECT_EQ(read_stored_icon(settings()), "default");
  // Checks the text on disk, since a reader and writer that both used another key name would still
  // agree with each other.
  EXPECT_NE(read_settings().find("plumdial.appIcon.v1=default"), std::string::npos) << read_settings();
  // Atomic replacement leaves no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(settings().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(AppIconStore, KeepsOtherSettingsAndComments) {
  // The icon key already has a value here, so the store must change it in place between a comment,
  // a neighbouring key and a second group.
  write_settings(
      "# chosen by hand\n[Defaults]\nplumdial.other=1\nplumdial.appIcon.v1=bird-light\n\n[Window]\nwidth=900\n");
  {
    auto stored = store_icon(settings(), "flight-dark");
    ASSERT_TRUE(stored) << stored.error().message;
  }
  const std::string text = read_settings();
  EXPECT_EQ(read_stored_icon(settings()), "flight-dark");
  // Comments cannot be seen through read_stored_icon, so the raw text is searched.
  for (const char *kept : {"# chosen by hand", "plumdial.other=1", "[Window]", "width=900"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " lost from:\n" << text;
}

TEST_F(AppIconStore, LegacyAndUnreadableValuesMapAsStored) {
  struct Case {
    const char *file;
    const char *effective;
  };
  const Case cases[] = {
      {"[Defaults]\nplumdial.appIcon.v1=monogram-dark\n", "bird-dark"},
      {"[Defaults]\nplumdial.appIcon.v1=monogram-light\n", "bird-light"},
      {"[Defaults]\nplumdial.appIcon.v1=Today-Dark\n", "default"},
      {"[Defaults]\nplumdial.appIcon.v1=paper-plane\n", "default"},
      {"[Other]\nplumdial.appIcon.v1=bird-dark\n", "default"},
      {"this is not a key file\n", "default"},
  };
  for (const auto &c : cases) {
    write_settings(c.file);
    // The last two rows give no stored value at all, one for the wrong group and one for a failed
    // load; value_or turns that into a string effective_icon_id can map to the default.
    EXPECT_STREQ(effective_icon_id(read_stored_icon(settings()).value_or("")), c.effective) << c.file;
  }
}

TEST_F(AppIconStore, StoringOverAnUnreadableFileReplacesIt) {
  // No group header or key=value line can be parsed from this, so the load inside store_icon fails
  // and it goes on with an empty key file.
  write_settings("\xff\xfe not a key file [\n");
  {
    auto stored = store_icon(settings(), "sunrise-light");
    ASSERT_TRUE(stored) << stored.error().message;
  }
  EXPECT_EQ(read_stored_icon(settings()), "sunrise-light");
}

TEST_F(AppIconStore, ReportsAnUnwritableLocation) {
  // A regular file where the directory should be.
  std::ofstream(config_ / "plumdial") << "in the way";
  // The parent path exists but is not a directory, so g_mkdir_with_parents fails and store_icon
  // returns before it tries to write.
  auto stored = store_icon(settings(), "bird-dark");
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().message.find("plumdial"), std::string::npos) << stored.error().message;
}

} // namespace
} // namespace plumdial::app_icon
