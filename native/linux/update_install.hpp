#pragma once
// Installing an update on Linux. An updatable Plumdial lives in a folder of its own:
//   <root>/versions/<version>/   one release each, as its archive unpacks
//   <root>/current               a symbolic link to versions/<version>, the one that starts
// An update is unpacked beside the running release and published by one rename(2) of a new link
// over `current`, so at every instant `current` names a complete release: a crash or a power
// loss leaves either the old or the new one, and both start. The old release stays until the new
// one has started once.
#include <functional>
#include <string>
#include <string_view>

#include "manifest.hpp"
#include "updater.hpp"

namespace plumdial::linux_shell::updates {

enum class InstallKind {
  self_managed,    // in the layout above: replaces itself
  package_manager, // installed by the system's package manager: never replaces itself
  not_installed,   // a build folder: runs, but cannot replace itself
};

struct Installation {
  InstallKind kind = InstallKind::not_installed;
  std::string root;    // for self_managed
  std::string release; // the running release's folder name under versions/, for self_managed
};

// Where the program at `executable` (a resolved path) is installed.
Installation classify(const std::string &executable);
Installation this_installation();

// Called at every named point of an install; tests stop the process there.
using StepHook = std::function<void(std::string_view point)>;

// Unpacks the verified archive beside the running release, checks its release record against the
// offer and this platform, and switches `current` to it.
Result<void, updater::UpdateError> install_release(const std::string &root, const std::string &archive,
                                                   const updater::Offer &offer, const StepHook &step = {});

// The whole install of an offer: download into <root>/downloads, verify, unpack, switch. Refused
// unless this installation may replace itself.
Result<void, updater::UpdateError> download_and_install(const updater::Settings &settings,
                                                        const Installation &installation, const updater::Offer &offer,
                                                        const updater::DownloadEvents &events,
                                                        const StepHook &step = {});

// Run once the program has started from `current`: clears what an interrupted install left
// behind and, now that this release has started, removes the releases before it.
void finish_start(const Installation &installation);

// What a restart should run: the release `current` names, which after an install is the new one.
std::string restart_program();

// The release folder `current` names, or empty.
std::string current_release(const std::string &root);

} // namespace plumdial::linux_shell::updates
