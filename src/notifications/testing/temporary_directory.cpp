/*
 * Makes a uniquely named directory through GLib and later deletes it depth first, because g_rmdir
 * removes only an empty directory.
 */
#include "temporary_directory.hpp"

#include <glib.h>
#include <glib/gstdio.h>

namespace plumdial::notifications::testing {

void remove_tree(const std::string &path) {
  GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
  if (dir != nullptr) {
    while (const gchar *name = g_dir_read_name(dir)) {
      const std::string child = path + "/" + name;
      // G_FILE_TEST_IS_DIR follows links, so the second test is what sends a link to g_unlink,
      // leaving its target alone.
      if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) && !g_file_test(child.c_str(), G_FILE_TEST_IS_SYMLINK))
        remove_tree(child);
      else
        g_unlink(child.c_str());
    }
    g_dir_close(dir);
  }
  g_rmdir(path.c_str());
}

TemporaryDirectory::TemporaryDirectory() {
  gchar *made = g_dir_make_tmp("plumdial-notifications-XXXXXX", nullptr);
  if (made != nullptr) path_ = made;
  g_free(made);
}

TemporaryDirectory::~TemporaryDirectory() {
  if (!path_.empty()) remove_tree(path_);
}

} // namespace plumdial::notifications::testing
