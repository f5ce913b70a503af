// Render time of each icon design: the 1024-pixel master alone, and the full set of sizes that
// a redraw hands to the window system. Also the cost of a timer tick that finds nothing to do.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "icon_drawing.hpp"
#include "icon_ids.hpp"
#include "local_date.hpp"
#include "redraw_rule.hpp"

namespace {

using namespace plumdial::app_icon;

const LocalDate bench_day{2026, 9, 28};

void render_master(benchmark::State &state, std::string id) {
  for (auto _ : state) {
    Surface icon = render_icon(id, bench_day, master_pixel_size);
    benchmark::DoNotOptimize(icon.get());
  }
}

void render_all_sizes(benchmark::State &state, std::string id) {
  for (auto _ : state)
    for (int size : {16, 24, 32, 48, 64, 128, 256, master_pixel_size}) {
      Surface icon = render_icon(id, bench_day, size);
      benchmark::DoNotOptimize(icon.get());
    }
}

void timer_tick_without_redraw(benchmark::State &state) {
  const std::string last_date = iso_date(local_date_at(std::time(nullptr)));
  for (auto _ : state) {
    const std::string today = iso_date(local_date_at(std::time(nullptr)));
    benchmark::DoNotOptimize(should_redraw("today-light", today, "today-light", last_date));
  }
}

const bool registered = [] {
  for (auto id : design_ids) {
    benchmark::RegisterBenchmark(("master_1024/" + std::string(id)).c_str(), render_master, std::string(id))
        ->Unit(benchmark::kMillisecond);
  }
  for (auto id : design_ids)
    benchmark::RegisterBenchmark(("all_sizes/" + std::string(id)).c_str(), render_all_sizes, std::string(id))
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("timer_tick_without_redraw", timer_tick_without_redraw);
  return true;
}();

} // namespace

BENCHMARK_MAIN();
