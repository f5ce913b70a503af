// Replays saved fuzz inputs through the fuzzed entry points without libFuzzer:
//   plumdial_fuzz_replay DIR…
// Each DIR holds one subdirectory per target (ics_import, recurrence_lines,
// change_request, multistatus) of input files. A crash or a broken invariant aborts with
// the file's name printed first; otherwise prints how many inputs ran.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/entries.hpp"

namespace {

using Entry = void (*)(const std::uint8_t *, std::size_t);

const std::map<std::string, Entry> kTargets{
    {"ics_import", &plumdial::fuzz::ics_import},
    {"recurrence_lines", &plumdial::fuzz::recurrence_lines},
    {"change_request", &plumdial::fuzz::change_request},
    {"multistatus", &plumdial::fuzz::multistatus},
};

} // namespace

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto &[name, entry] : kTargets) {
      const fs::path dir = fs::path(argv[i]) / name;
      if (!fs::is_directory(dir)) continue;
      std::vector<fs::path> files;
      for (const auto &item : fs::directory_iterator(dir)) {
        if (item.is_regular_file()) files.push_back(item.path());
      }
      std::ranges::sort(files);
      for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::fprintf(stderr, "%s\n", file.string().c_str());
        entry(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
        ++replayed;
      }
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "no inputs found\n");
    return 1;
  }
  std::printf("replayed %zu inputs\n", replayed);
  return 0;
}
