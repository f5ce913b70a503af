#pragma once
// The desktop's colour-scheme preference, followed while the application runs. WebKitGTK takes
// the page's `prefers-color-scheme` from GTK's dark preference, and GTK 3 never reads the
// desktop's own setting: the shell reads it from the desktop settings portal
// (org.freedesktop.appearance color-scheme) and keeps GTK in step, unless the page chose a theme
// of its own for the window.
#include <glib.h>

#include <optional>

namespace plumdial::linux_shell {

struct Shell;

// The portal's value (0 no preference, 1 prefer dark, 2 prefer light) as a dark preference, or
// nothing for no preference or a value it doesn't know. Reads through nested variants, as the
// portal's older Read method wraps the value twice.
std::optional<bool> portal_prefers_dark(GVariant *value);

// Main thread, once: asks the portal for the current value without waiting for it, and follows
// its changes. Without a portal (or a session bus) nothing changes.
void follow_desktop_colour_scheme(Shell &shell);

// Main thread: the desktop prefers dark (or not); applied to GTK unless the page chose a theme.
void desktop_prefers_dark(Shell &shell, bool dark);

} // namespace plumdial::linux_shell
