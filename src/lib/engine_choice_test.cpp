/*
 * Checks the table's values and the choice of which to set, using a map in place of the process
 * environment so that no test reads or changes real variables.
 */
#include "engine_choice.hpp"

#include <map>

#include <gtest/gtest.h>

namespace plumdial {
namespace {

std::vector<std::string> names_to_set(const std::map<std::string, std::string> &environment) {
  std::vector<std::string> names;
  for (const auto &[name, value] : engine_settings_to_set([&](const char *n) -> const char * {
         auto it = environment.find(n);
         // Null stands for an absent variable and "" for one set to nothing, so the two cases
         // reach the code under test separately.
         return it == environment.end() ? nullptr : it->second.c_str();
       }))
    names.push_back(name);
  return names;
}

TEST(EngineChoice, EveryThresholdIsRaisedWellAboveTheEnginesDefault) {
  ASSERT_EQ(optimising_thresholds().size(), 3u);
  for (const auto &[name, value] : optimising_thresholds()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(name.starts_with("JSC_thresholdForOptimize"));
    // A floor rather than the exact value: 20000 passes, and so would any retuning that stays at
    // ten times the default of 1000 or more.
    EXPECT_GE(std::stoi(value), 10 * 1000);
  }
}

TEST(EngineChoice, OnlyWhatTheUserLeftUnsaidIsSet) {
  const std::string warm = "JSC_thresholdForOptimizeAfterWarmUp";
  const std::string long_warm = "JSC_thresholdForOptimizeAfterLongWarmUp";
  const std::string soon = "JSC_thresholdForOptimizeSoon";
  struct Case {
    const char *name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> set;
  };
  const std::vector<Case> cases{
      {"nothing said", {}, {warm, long_warm, soon}},
      {"an empty variable counts as unset", {{warm, ""}}, {warm, long_warm, soon}},
      {"the user chose one threshold", {{warm, "500"}}, {long_warm, soon}},
      {"the user chose them all", {{warm, "1"}, {long_warm, "1"}, {soon, "1"}}, {}},
      {"other engine variables change nothing", {{"JSC_useDFGJIT", "false"}}, {warm, long_warm, soon}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Vectors compare in order, so the expected names must follow the table's order.
    EXPECT_EQ(names_to_set(c.environment), c.set);
  }
}

} // namespace
} // namespace plumdial
