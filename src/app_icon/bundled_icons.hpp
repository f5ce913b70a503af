#pragma once
// The application's own icon files, compiled into the binary so that the build tree shows the
// right icon without an installation. The source is generated from icons/ at build time.
#include <cstddef>
#include <span>

namespace plumdial::app_icon {

struct BundledIcon {
  const char *name; // the file name under icons/
  const unsigned char *png;
  std::size_t size;
};

// Smallest first.
std::span<const BundledIcon> bundled_icons();

} // namespace plumdial::app_icon
