/*
 * Keeps the icon choice as one key in a GLib key file. Reading turns every failure into an empty
 * optional, while storing loads the present file, changes the one key, makes the directory and
 * replaces the file. That load before the write is what carries other groups, keys and comments
 * over.
 */
#include "icon_store.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <memory>

namespace plumdial::app_icon {

namespace {

struct KeyFileDeleter {
  void operator()(GKeyFile *file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// Consumes the error: the text is copied before g_clear_error frees it, and only the local pointer
// is nulled, so the caller must not touch its own afterwards.
std::string take_message(GError *error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

} // namespace

std::filesystem::path default_settings_file() {
  return std::filesystem::path(g_get_user_config_dir()) / "plumdial" / "settings.ini";
}

std::optional<std::string> read_stored_icon(const std::filesystem::path &file) {
  KeyFile keys(g_key_file_new());
  if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
  // GLib hands back a newly allocated string, or null when the group or key is missing, so it is
  // copied and released with g_free.
  gchar *value = g_key_file_get_string(keys.get(), settings_group, icon_key, nullptr);
  if (!value) return std::nullopt;
  std::string stored(value);
  g_free(value);
  return stored;
}

Result<void, StoreFailure> store_icon(const std::filesystem::path &file, std::string_view id) {
  KeyFile keys(g_key_file_new());
  GError *load_error = nullptr;
  if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_KEEP_COMMENTS, &load_error)) {
    // A missing file is the normal first run. An unreadable one is replaced: keeping it would
    // leave the choice unstorable for good.
    g_clear_error(&load_error);
    // Starts from an empty key file, so nothing from the failed load reaches the write.
    keys.reset(g_key_file_new());
  }
  g_key_file_set_string(keys.get(), settings_group, icon_key, std::string(id).c_str());

  if (g_mkdir_with_parents(file.parent_path().c_str(), 0700) != 0) {
    return StoreFailure{"Could not create " + file.parent_path().string() + ": " + g_strerror(errno)};
  }
  gsize length = 0;
  gchar *text = g_key_file_to_data(keys.get(), &length, nullptr);
  GError *write_error = nullptr;
  bool written = g_file_set_contents_full(file.c_str(), text, static_cast<gssize>(length),
                                          G_FILE_SET_CONTENTS_CONSISTENT, 0600, &write_error);
  g_free(text);
  if (!written) return StoreFailure{"Could not write " + file.string() + ": " + take_message(write_error)};
  return {};
}

} // namespace plumdial::app_icon
