#pragma once
// A directory of the test's own, removed with everything in it when the test ends. Kept apart
// from the session bus helpers so that tests of the pure reminder logic need no D-Bus.
#include <string>

namespace plumdial::notifications::testing {

// Removes `path` and everything below it, never following a symbolic link out of the tree.
void remove_tree(const std::string &path);

class TemporaryDirectory {
public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory &) = delete;
  TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

} // namespace plumdial::notifications::testing
