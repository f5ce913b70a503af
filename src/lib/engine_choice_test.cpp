#include "engine_choice.hpp"

#include <gtest/gtest.h>

namespace plumdial {
namespace {

TEST(EngineChoice, TheOptimisingTierStaysOffUnlessTheUserSaysOtherwise) {
  struct Case {
    const char* name;
    const char* variable;
    bool turn_off;
  };
  const Case cases[]{
      {"nothing said", nullptr, true},
      {"an empty variable", "", true},
      {"the user wants it", "true", false},
      {"the user wants it, as a number", "1", false},
      {"the user already turned it off", "false", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(should_turn_off_optimising_jit(c.variable), c.turn_off);
  }
}

}  // namespace
}  // namespace plumdial
