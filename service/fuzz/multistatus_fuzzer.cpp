// libFuzzer target; see entries.hpp.
#include "fuzz/entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  plumdial::fuzz::multistatus(data, size);
  return 0;
}
