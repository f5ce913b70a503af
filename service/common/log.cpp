#include "common/log.hpp"

#include <string>
#include <unistd.h>

namespace plumdial {

void log_line(std::string_view text) {
  std::string line = "plumdial-service: ";
  line.append(text);
  line.push_back('\n');
  const char *data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n <= 0) return; // nowhere else to report a failing stderr
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

} // namespace plumdial
