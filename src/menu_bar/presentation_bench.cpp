// presentation() over a full list: it runs on the main thread every 15 seconds.
#include <benchmark/benchmark.h>

#include <random>

#include "presentation.hpp"
#include "state.hpp"

namespace {

using plumdial::menu_bar::MenuBarEvent;

constexpr std::int64_t now = 1'781'604'000;

std::vector<MenuBarEvent> events(std::size_t count) {
  // The fixed seed repeats the same list on each run of a build, so timings can be compared.
  std::mt19937 random(20260928);
  // Starts fall up to a week either side of now, so the scan meets past, current and coming
  // events.
  std::uniform_int_distribution<std::int64_t> offset(-7 * 86400, 7 * 86400);
  std::uniform_int_distribution<std::int64_t> length(15 * 60, 3 * 3600);
  std::vector<MenuBarEvent> out;
  for (std::size_t i = 0; i < count; ++i) {
    const auto start = now + offset(random);
    out.push_back({"evt-" + std::to_string(i), "Design review with the studio " + std::to_string(i), start,
                   start + length(random), "#1A73E8"});
  }
  return out;
}

void Presentation10k(benchmark::State &state) {
  // Built before the loop, so its cost is not timed.
  const auto list = events(10000);
  for (auto _ : state) benchmark::DoNotOptimize(plumdial::menu_bar::presentation(list, now));
}
BENCHMARK(Presentation10k)->Unit(benchmark::kMicrosecond);

// A 15-second tick with nothing visible changed: prune, present, compare.
void RenderUnchanged10k(benchmark::State &state) {
  plumdial::menu_bar::MenuBarState menu;
  auto list = events(10000);
  // The latest possible end is 7 days and 3 hours ahead, so each one becomes now + 8 days and
  // pruning removes none of the 10000.
  for (auto &e : list) e.end = std::max(e.end, now + 86400 * 8); // nothing ends during the run
  (void)menu.replace_events(list);
  struct Item : plumdial::menu_bar::StatusItem {
    plumdial::menu_bar::MenuBarResult set_icon(const plumdial::menu_bar::RgbaImage &, bool) override { return {}; }
    plumdial::menu_bar::MenuBarResult set_title(const std::string &) override { return {}; }
    plumdial::menu_bar::MenuBarResult set_tooltip(const std::string &) override { return {}; }
    plumdial::menu_bar::MenuBarResult set_detail(const std::string &) override { return {}; }
  } item;
  (void)menu.render(&item, now);
  // The render before the loop stored what was shown, so each timed pass still scans the list but
  // returns at the comparison without calling a setter.
  for (auto _ : state) benchmark::DoNotOptimize(menu.render(&item, now));
}
BENCHMARK(RenderUnchanged10k)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
