/*
 * Puts a new release beside the running one and makes it the one that starts. An install goes from
 * download_and_install, which refuses copies that may not replace themselves and fetches the
 * archive, to install_release, which unpacks it under a hidden name, renames it to its version and
 * swaps the `current` link last. The folders on disk are the only state shared between these steps
 * and between runs. On a later start finish_start reads them, clears leftovers and drops other
 * releases, relying on the root and release name that classify took from the program's path.
 */
#include "update_install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "archive.hpp"
#include "texts.hpp"

namespace plumdial::linux_shell::updates {

namespace fs = std::filesystem;
using updater::UpdateError;

namespace {

// plain_name refuses a leading dot, so no version's folder can carry this prefix, and finish_start
// can tell leftovers by it.
constexpr std::string_view kIncoming = ".incoming-";
constexpr std::string_view kStartedMarker = ".started";

UpdateError failed(const std::string &what) { return UpdateError{std::string(updater::texts::install_failed) + what}; }

// Flushing a directory makes the renames and links inside it last through a power loss. It is best
// effort: a folder that cannot be opened is skipped.
void sync_directory(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void note(const StepHook &step, std::string_view point) {
  if (step) step(point);
}

// A version becomes a folder name: nothing but what a version number holds.
bool plain_name(std::string_view name) {
  // With no slash and no leading dot the name stays a single folder below versions/: "0.2.0-rc.1"
  // passes, while "", ".." and "a/b" do not.
  return !name.empty() && name.front() != '.' &&
         name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-+") ==
             std::string_view::npos;
}

} // namespace

Installation classify(const std::string &executable) {
  Installation found;
  fs::path exe(executable);
  fs::path release = exe.parent_path().parent_path();
  fs::path versions = release.parent_path();
  std::error_code error;
  // For /opt/p/versions/0.1.19/bin/plumdial the release is 0.1.19 and the root /opt/p. This test
  // comes before the /usr one, so a complete layout below /usr still counts as self-managed.
  if (exe.parent_path().filename() == "bin" && versions.filename() == "versions" &&
      fs::is_symlink(versions.parent_path() / "current", error)) {
    found.kind = InstallKind::self_managed;
    found.root = versions.parent_path().string();
    found.release = release.filename().string();
    return found;
  }
  // Files under /usr belong to the package manager (/usr/local is the administrator's own).
  if (executable.starts_with("/usr/") && !executable.starts_with("/usr/local/"))
    found.kind = InstallKind::package_manager;
  return found;
}

Installation this_installation() {
  std::error_code error;
  // Resolves links, so a program started through `current` is seen under versions/<version>, the
  // form classify needs.
  auto exe = fs::canonical("/proc/self/exe", error);
  return error ? Installation{} : classify(exe.string());
}

std::string current_release(const std::string &root) {
  std::error_code error;
  auto target = fs::read_symlink(fs::path(root) / "current", error);
  // Only the relative form versions/0.2.0 counts; a missing link or another target gives an empty
  // name.
  if (error || target.parent_path() != "versions") return {};
  return target.filename().string();
}

Result<void, UpdateError> install_release(const std::string &root, const std::string &archive,
                                          const updater::Offer &offer, const StepHook &step) {
  // Checked before the version becomes part of any path that is deleted below.
  if (!plain_name(offer.version)) return UpdateError{std::string(updater::texts::bad_version)};
  const fs::path base(root), versions = base / "versions";
  const fs::path incoming = versions / (std::string(kIncoming) + offer.version);
  const fs::path published = versions / offer.version;
  std::error_code error;
  // After an install without a restart, `current` already names the offered version. Going on
  // would delete that very folder further down.
  if (current_release(root) == offer.version) return UpdateError{std::string(updater::texts::not_newer)};
  fs::create_directories(versions, error);
  fs::remove_all(incoming, error);
  // create_directory returns false without an error when the folder is already there, which is why
  // the message has two forms.
  if (!fs::create_directory(incoming, error)) return failed(error ? error.message() : "the unpacking folder exists");
  note(step, "unpack-start");
  auto release = updater::unpack_archive(archive, incoming.string(), [&] { note(step, "unpacked-entry"); });
  if (!release) {
    fs::remove_all(incoming, error);
    return release.error();
  }
  note(step, "unpacked");
  // The manifest is not signed; what the signed archive says it holds decides.
  if (release->version != offer.version || release->platform != updater::kPlatform) {
    fs::remove_all(incoming, error);
    return UpdateError{std::string(updater::texts::release_mismatch)};
  }
  // A folder of the same version that `current` does not name is an earlier attempt's.
  fs::remove_all(published, error);
  if (::rename(incoming.c_str(), published.c_str()) != 0) return failed(std::strerror(errno));
  // The release's name is flushed before a link to it is made.
  sync_directory(versions.string());
  note(step, "published");
  const fs::path link = base / "current.new", current = base / "current";
  // symlink(2) fails if the name exists, and an interrupted install may have left one.
  fs::remove(link, error);
  // The target is relative, so the root can be moved, and it has the form current_release accepts.
  if (::symlink(("versions/" + offer.version).c_str(), link.c_str()) != 0) return failed(std::strerror(errno));
  sync_directory(root);
  note(step, "linked");
  // The one step that changes which release starts.
  if (::rename(link.c_str(), current.c_str()) != 0) return failed(std::strerror(errno));
  sync_directory(root);
  note(step, "switched");
  return {};
}

Result<void, UpdateError> download_and_install(const updater::Settings &settings, const Installation &installation,
                                               const updater::Offer &offer, const updater::DownloadEvents &events,
                                               const StepHook &step) {
  // Both refusals come before any folder is made or byte fetched.
  if (installation.kind == InstallKind::package_manager)
    return UpdateError{std::string(updater::texts::package_managed)};
  if (installation.kind == InstallKind::not_installed) return UpdateError{std::string(updater::texts::not_installed)};
  if (!plain_name(offer.version)) return UpdateError{std::string(updater::texts::bad_version)};
  const fs::path downloads = fs::path(installation.root) / "downloads";
  std::error_code error;
  fs::create_directories(downloads, error);
  if (error) return failed(error.message());
  const std::string archive = (downloads / (offer.version + ".tar.gz")).string();
  note(step, "download-start");
  // Wraps only the progress event, to pass each chunk on and then mark a point. The caller may
  // have left that event empty, hence the test.
  updater::DownloadEvents observed{events.started,
                                   [&](std::int64_t chunk) {
                                     if (events.progress) events.progress(chunk);
                                     note(step, "download-progress");
                                   },
                                   events.finished};
  auto downloaded = updater::download_verified(settings, offer, archive, observed);
  if (!downloaded) return downloaded;
  note(step, "verified");
  auto installed = install_release(installation.root, archive, offer, step);
  // The archive goes whether or not the install succeeded, and a failure to remove it does not
  // change the result.
  fs::remove(archive, error);
  return installed;
}

// Must not run while an install into the same root is under way, since it removes that install's
// working files.
void finish_start(const Installation &installation) {
  if (installation.kind != InstallKind::self_managed) return;
  const fs::path base(installation.root), versions = base / "versions";
  std::error_code error;
  fs::remove(base / "current.new", error);
  fs::remove_all(base / "downloads", error);
  // If 0.1.19 runs while `current` names 0.2.0, the leftovers are cleared but both releases stay.
  const std::string current = current_release(installation.root);
  for (const auto &entry : fs::directory_iterator(versions, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kIncoming)) fs::remove_all(entry.path(), error);
  }
  // An older release that is still running (its restart failed) must not remove the newer one.
  if (current.empty() || current != installation.release) return;
  // Opening without O_EXCL lets later starts pass over an existing marker, and failing to create
  // it does not stop the clean-up.
  int marker = ::open((versions / current / kStartedMarker).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (marker >= 0) ::close(marker);
  for (const auto &entry : fs::directory_iterator(versions, error)) {
    const std::string name = entry.path().filename().string();
    if (name != current && !name.starts_with(kIncoming)) fs::remove_all(entry.path(), error);
  }
}

std::string restart_program() {
  auto installation = this_installation();
  // Goes through the link, not the running release's folder, so the link is followed only when the
  // restart happens.
  if (installation.kind == InstallKind::self_managed) return installation.root + "/current/bin/plumdial";
  return "/proc/self/exe";
}

} // namespace plumdial::linux_shell::updates
