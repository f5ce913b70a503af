#pragma once
// The window's own controls (close, minimise, maximise, and the application menu), drawn by GTK
// over the page's title bar on the side the desktop's decoration layout puts them.
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace plumdial::linux_shell {

struct Shell;

// In the web view's coordinates, in device-independent pixels (the page's zoom does not change
// them).
struct ControlsRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ControlsRect &) const = default;
};

struct ControlButton {
  std::string kind; // close, minimize, maximize, menu or icon
  ControlsRect rect;
  bool operator==(const ControlButton &) const = default;
};

// Where the controls are drawn. `left` and `right` are the two groups' boxes (the part of the
// title bar the page must keep free); `width` is the web view's width, so the page can tell
// how far the right group reaches in from its edge.
struct ControlsPlacement {
  std::optional<ControlsRect> left, right;
  std::vector<ControlButton> buttons;
  int width = 0;
  bool operator==(const ControlsPlacement &) const = default;
};

nlohmann::json controls_json(const ControlsPlacement &placement);

// The overlay child that holds the controls. It spans the title bar, but only its buttons take
// input: presses anywhere else fall through to the page.
GtkWidget *create_window_controls(Shell &shell);

// Builds the controls anew, e.g. when the window icon that the menu button shows has changed.
void rebuild_window_controls(Shell &shell);

} // namespace plumdial::linux_shell
