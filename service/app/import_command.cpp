/*
 * Runs the import subcommand from its arguments to its exit code. The arguments are parsed and the
 * file is read into memory under a size bound before the store is opened, so a usage error or an
 * unreadable file ends the run without touching the database. The user is then looked up by e-mail
 * address, api::import_calendar gets the whole text, and its report is printed.
 */
#include "app/import_command.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/data_dir.hpp"
#include "api/calendar_import.hpp"
#include "calendar/bounds.hpp"
#include "storage/sqlite_store.hpp"

namespace plumdial::app {

namespace {

constexpr std::string_view kUsage = "usage: plumdial-service import --user EMAIL [--data DIR] FILE.ics";

int fail(const std::string &line, int code = 1) {
  std::fprintf(stderr, "plumdial-service import: %s\n", line.c_str());
  return code;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast keeps std::tolower defined for bytes above 127, which a plain char may hold as
  // negative values.
  for (auto &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

} // namespace

int run_import(std::span<const std::string_view> args) {
  std::string email;
  std::optional<std::filesystem::path> data;
  std::optional<std::filesystem::path> file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option in last place has no value, fails this test and ends in the usage error, as do a
    // second file and an unknown option.
    if ((args[i] == "--user" || args[i] == "--data") && i + 1 < args.size()) {
      if (args[i] == "--user") {
        email = lower(args[++i]);
      } else {
        data = std::filesystem::path(args[++i]);
      }
    } else if (!args[i].starts_with("--") && !file) {
      file = std::filesystem::path(args[i]);
    } else {
      return fail(std::string(kUsage), 2);
    }
  }
  if (email.empty() || !file) return fail(std::string(kUsage), 2);

  std::ifstream in(*file, std::ios::binary);
  if (!in) return fail("can’t read " + file->string());
  // The same bound as an import from the window; reading one byte past it
  // tells a file at the bound from a larger one. The buffer takes the file's
  // size, not the bound's: a small file doesn't hold 25 MB of memory.
  constexpr std::size_t kReadAtMost = calendar::bounds::kMaxImportBytes + 1;
  std::error_code no_size; // a pipe or device: read up to the bound
  const auto size = std::filesystem::file_size(*file, no_size);
  // One byte more than the size, so that a file of 1000 bytes meets its end while filling 1001.
  // The stream is then no longer good and the loop below doesn't run.
  std::string text(no_size ? kReadAtMost : static_cast<std::size_t>(std::min<std::uintmax_t>(size + 1, kReadAtMost)),
                   '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A file that grew since its size was read is read on, to the bound.
  char more[64 * 1024];
  while (in && text.size() < kReadAtMost) {
    in.read(more, static_cast<std::streamsize>(std::min(sizeof more, kReadAtMost - text.size())));
    text.append(more, static_cast<std::size_t>(in.gcount()));
  }
  if (text.size() > calendar::bounds::kMaxImportBytes) {
    return fail(file->string() + " is too large to import: calendar files can be up to 25 MB");
  }

  auto data_dir = data ? data : default_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!data_dir) return fail("no data directory: set HOME or XDG_DATA_HOME, or pass --data DIR");
  auto store = storage::SqliteStore::open(*data_dir / storage::kDatabaseFileName);
  if (!store) return fail("can’t use the data in " + data_dir->string() + ": " + store.error().message);
  auto user = (*store)->user_by_email(email);
  // Two layers: the outer result fails when the lookup itself fails, the inner value is empty when
  // no user has the address.
  if (!user) return fail(user.error().message);
  if (!*user) return fail("no user with the e-mail address " + email + " has signed up here");

  auto report = api::import_calendar(**store, (*user)->id, (*user)->email, text, file->filename().string());
  if (!report) return fail("nothing was imported: " + report.error().message);
  const std::size_t imported = report->imported;
  std::printf("Imported %zu event%s from %s into %s’s calendar.\n", imported, imported == 1 ? "" : "s",
              file->filename().c_str(), (*user)->email.c_str());
  for (const auto &note : report->notes) std::printf("%s\n", note.c_str());
  for (const auto &skipped : report->skipped) std::printf("%s\n", skipped.c_str());
  // A calendar with nothing to import and nothing skipped still exits with 0; 1 means that every
  // event found was skipped.
  return imported == 0 && !report->skipped.empty() ? 1 : 0;
}

} // namespace plumdial::app
