#pragma once
// WebKitGTK draws through its DMABUF renderer by default. Without a GPU render node (a
// virtual machine, a remote desktop) that path falls back to software rendering that is
// slower and heavier than WebKit's older shared-memory path: start-up takes seconds longer
// and the web process needs well over 100 MiB more. The shell picks the fast path there,
// unless WebKit's own variable already says what the user wants.
#include <string>
#include <vector>

namespace plumdial {

inline constexpr const char *kDmabufVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// The GPU render nodes (renderD…) in the given device directory.
std::vector<std::string> render_nodes(const std::string &dri_dir = "/dev/dri");

// True when the shell should set the variable to 1: it is unset (or empty) and there is
// no render node to draw with.
bool should_turn_off_dmabuf(const char *current_value, const std::vector<std::string> &nodes);

} // namespace plumdial
