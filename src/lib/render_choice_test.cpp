/*
 * Checks the decision over combinations of variable and nodes, then the directory scan against a
 * temporary directory that gains files step by step.
 */
#include "render_choice.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace plumdial {
namespace {

TEST(RenderChoice, TheFastPathIsChosenOnlyWithoutAGpuAndWithoutTheUsersWord) {
  const std::vector<std::string> gpu{"/dev/dri/renderD128"};
  struct Case {
    const char *name;
    const char *variable;
    std::vector<std::string> nodes;
    bool turn_off;
  };
  // Any non-empty value blocks the change, even 0; an empty string counts the same as an unset
  // variable.
  const std::vector<Case> cases{
      {"no GPU, nothing said", nullptr, {}, true},
      {"no GPU, an empty variable", "", {}, true},
      {"a GPU", nullptr, gpu, false},
      {"no GPU, but the user wants DMABUF", "0", {}, false},
      {"no GPU, the user already turned it off", "1", {}, false},
      {"a GPU, the user turned it off", "1", gpu, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(should_turn_off_dmabuf(c.variable, c.nodes), c.turn_off);
  }
}

TEST(RenderChoice, OnlyRenderNodesCount) {
  // The process id in the name keeps parallel runs out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("plumdial-dri-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(render_nodes(dir.string()).empty());
  // The temporary stream creates an empty file and closes it at once; the scan looks only at
  // names.
  std::ofstream(dir / "card0"); // a display controller alone renders nothing
  EXPECT_TRUE(render_nodes(dir.string()).empty());
  std::ofstream(dir / "renderD128");
  EXPECT_EQ(render_nodes(dir.string()), std::vector<std::string>{(dir / "renderD128").string()});
  // A missing directory reads as no render nodes, not as an error.
  EXPECT_TRUE(render_nodes((dir / "missing").string()).empty());
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace plumdial
