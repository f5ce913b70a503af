/*
 * Turns pending reminders into JSON and back, and keeps that text in a file. Saving takes the
 * output of encode_pending() to save_pending_file(); loading runs load_pending_file(), which
 * decodes what it read, and restore_pending() then picks the entries still worth arming. Load,
 * decode and save failures come back as text, empty on success.
 */
#include "pending_store.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>

namespace plumdial::notifications {

// Titles and bodies must be valid UTF-8, since dump() throws on other bytes.
std::string encode_pending(const PendingSet &pending) {
  auto reminders = nlohmann::json::array();
  for (const auto &[identifier, reminder] : pending)
    reminders.push_back(
        {{"identifier", identifier}, {"title", reminder.title}, {"body", reminder.body}, {"fireAt", reminder.fire_at}});
  return nlohmann::json{{"version", pending_file_version}, {"reminders", std::move(reminders)}}.dump();
}

// All or nothing: a single damaged entry gives an error and no reminders, never a partial list.
DecodedPending decode_pending(std::string_view text) {
  // With exceptions turned off, bad text yields a discarded value to test for.
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return {{}, "the file is not valid JSON"};
  if (!parsed.is_object()) return {{}, "the file does not hold a reminder list"};
  const auto version = parsed.find("version");
  if (version == parsed.end() || !version->is_number_integer() || version->get<int>() != pending_file_version)
    return {{}, "the file has an unknown version"};
  const auto reminders = parsed.find("reminders");
  if (reminders == parsed.end() || !reminders->is_array()) return {{}, "the file does not hold a reminder list"};

  DecodedPending decoded;
  for (const auto &entry : *reminders) {
    // find() returns end() on a value that is not an object, so these lookups may come before the
    // is_object() test.
    const auto identifier = entry.find("identifier");
    const auto title = entry.find("title");
    const auto body = entry.find("body");
    const auto fire_at = entry.find("fireAt");
    if (!entry.is_object() || identifier == entry.end() || !identifier->is_string() || title == entry.end() ||
        !title->is_string() || body == entry.end() || !body->is_string() || fire_at == entry.end() ||
        !fire_at->is_number() || !std::isfinite(fire_at->get<double>()))
      return {{}, "the file holds a damaged reminder"};
    decoded.reminders.push_back(
        {identifier->get<std::string>(), title->get<std::string>(), body->get<std::string>(), fire_at->get<double>()});
  }
  return decoded;
}

PendingSet restore_pending(std::vector<StoredReminder> stored, double now) {
  // Soonest first, so that the cap drops the reminders furthest away. Equal times keep their
  // stored order.
  std::stable_sort(stored.begin(), stored.end(),
                   [](const StoredReminder &a, const StoredReminder &b) { return a.fire_at < b.fire_at; });
  PendingSet pending;
  for (auto &entry : stored) {
    if (pending.size() >= max_pending) break;
    // Skipped entries don't count towards the cap. A reminder due exactly now is already too late.
    if (!is_reminder_identifier(entry.identifier) || !(entry.fire_at > now)) continue;
    // When an identifier occurs twice, the entry sorted later replaces the earlier one.
    pending.insert_or_assign(std::move(entry.identifier),
                             arm({{}, std::move(entry.title), std::move(entry.body), entry.fire_at}, now));
  }
  return pending;
}

// Only an absolute state folder is used; a null, empty or relative one falls back to the home
// folder. Trailing slashes go, so "/s//" gives "/s/plumdial/reminders.json".
std::string pending_file_path(const char *xdg_state_home, const char *home) {
  std::string base;
  if (xdg_state_home != nullptr && xdg_state_home[0] == '/')
    base = xdg_state_home;
  else
    base = std::string(home != nullptr ? home : "") + "/.local/state";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/plumdial/reminders.json";
}

DecodedPending load_pending_file(const std::string &path) {
  gchar *contents = nullptr;
  gsize length = 0;
  GError *error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    DecodedPending failed;
    // A file that does not exist yet is no error: the result is an empty list without a message.
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) failed.error = error->message;
    g_error_free(error);
    return failed;
  }
  // Decoding copies the strings out, so the buffer can be freed straight after.
  auto decoded = decode_pending(std::string_view(contents, length));
  g_free(contents);
  return decoded;
}

std::string save_pending_file(const std::string &path, std::string_view text) {
  gchar *directory = g_path_get_dirname(path.c_str());
  const int made = g_mkdir_with_parents(directory, 0700);
  // Saved at once, because the calls that follow may overwrite errno.
  const int mkdir_errno = errno;
  g_free(directory);
  if (made != 0) return std::string("cannot create its folder: ") + g_strerror(mkdir_errno);

  GError *error = nullptr;
  // CONSISTENT means a crash leaves the old file or the new one, not a mixture; DURABLE also asks
  // for the data to reach the disk.
  const auto flags = static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE);
  if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()), flags, 0600, &error)) {
    // Copied before g_error_free() releases the text it points to.
    std::string message = error->message;
    g_error_free(error);
    return message;
  }
  return {};
}

} // namespace plumdial::notifications
