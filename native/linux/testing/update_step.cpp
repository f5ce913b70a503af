// Runs one update the way the shell does (check, download, verify, unpack, switch) and, when
// asked, kills itself with SIGKILL at the n-th point of it, as a crash or a power loss would stop
// it there. Prints the number of points passed.
//   plumdial-test-update-step ROOT MANIFEST_URL CA_FILE KEY RUNNING_VERSION KILL_AT
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "update_install.hpp"

int main(int argc, char **argv) {
  using namespace plumdial;
  if (argc != 7) {
    std::cerr << "usage: plumdial-test-update-step ROOT MANIFEST_URL CA_FILE KEY RUNNING_VERSION KILL_AT\n";
    return 2;
  }
  const std::string root = argv[1];
  const long kill_at = std::strtol(argv[6], nullptr, 10);
  updater::Settings settings{argv[2], argv[5], {}, argv[3]};
  auto key = updater::parse_public_key(argv[4]);
  if (!key) return 2;
  settings.keys.push_back(*key);
  auto found = updater::check(settings);
  if (!found) {
    std::cerr << found.error().message << "\n";
    return 1;
  }
  if (!*found) {
    std::cerr << "no update\n";
    return 3;
  }
  long points = 0;
  linux_shell::updates::Installation installation{linux_shell::updates::InstallKind::self_managed, root, argv[5]};
  auto done = linux_shell::updates::download_and_install(settings, installation, **found, {}, [&](std::string_view) {
    if (++points == kill_at) std::raise(SIGKILL);
  });
  if (!done) {
    std::cerr << done.error().message << "\n";
    return 1;
  }
  std::cout << points << "\n";
  return 0;
}
