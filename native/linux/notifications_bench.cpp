// How long one reminder sync of 10,000 reminders takes against a real notification server.
//
//   build/plumdial_notifications_bench 2>/dev/null
//
// (every sync logs one line on standard error).
//
// Runs its own private session bus and the recording notification server, so it needs no desktop.
#include <benchmark/benchmark.h>

#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>

#include "notifications_linux.hpp"
#include "reminder_sync.hpp"
#include "test_session.hpp"

namespace {

using plumdial::notifications::testing::RecordingServer;
using plumdial::notifications::testing::TemporaryDirectory;

constexpr int reminder_count = 10'000;

// 10,000 reminders over the coming year, in no particular order, as the page might send them
// for a busy calendar (two reminders for many events).
std::string ten_thousand_reminders() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  auto list = nlohmann::json::array();
  for (int i = 0; i < reminder_count; ++i) {
    const int event = (i * 7919) % reminder_count;
    list.push_back({{"id", "event-" + std::to_string(event / 2) + (event % 2 == 0 ? ":10" : ":0")},
                    {"title", "Planning session " + std::to_string(event / 2)},
                    {"body", "Tue, Sep 29, 9:30 AM\nRoom " + std::to_string(event % 40)},
                    {"fireAt", static_cast<double>(now.tv_sec) + 3600.0 + 3153.6 * event}});
  }
  return list.dump();
}

const std::string &reminders() {
  static const std::string list = ten_thousand_reminders();
  return list;
}

void sync(const char *json) {
  char *answer = venna_notifications_sync(json);
  benchmark::DoNotOptimize(answer);
  venna_notifications_free(answer);
}

// Into an empty pending set: 64 reminders armed and saved.
void BM_SyncTenThousandIntoEmpty(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    sync("[]");
    state.ResumeTiming();
    sync(reminders().c_str());
  }
}
BENCHMARK(BM_SyncTenThousandIntoEmpty)->Unit(benchmark::kMillisecond);

// The same list again, as after every feed refresh: all 64 kept, nothing written.
void BM_SyncTenThousandUnchanged(benchmark::State &state) {
  sync(reminders().c_str());
  for (auto _ : state) sync(reminders().c_str());
}
BENCHMARK(BM_SyncTenThousandUnchanged)->Unit(benchmark::kMillisecond);

// The part without D-Bus or disk: parsing the list and choosing the 64.
void BM_ParseAndChooseTenThousand(benchmark::State &state) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  for (auto _ : state) {
    auto parsed = plumdial::notifications::parse_reminders(reminders());
    auto desired = plumdial::notifications::desired_reminders(std::move(*parsed), static_cast<double>(now.tv_sec));
    benchmark::DoNotOptimize(desired);
  }
}
BENCHMARK(BM_ParseAndChooseTenThousand)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  if (const std::string error = plumdial::notifications::testing::start_private_session_bus(); !error.empty()) {
    std::cerr << error << "\n";
    return 1;
  }
  int status = 0;
  {
    TemporaryDirectory dir;
    RecordingServer server(dir.path() + "/notify.jsonl");
    if (const std::string error = server.start(); !error.empty()) {
      std::cerr << error << "\n";
      status = 1;
    } else {
      g_setenv("XDG_STATE_HOME", (dir.path() + "/state").c_str(), TRUE);
      venna_notifications_init();
      benchmark::RunSpecifiedBenchmarks();
      sync("[]");
    }
  }
  plumdial::notifications::testing::stop_private_session_bus();
  benchmark::Shutdown();
  return status;
}
