#pragma once
// The Linux shell: GTK 3 window, WebKitGTK view, GDBus single instance, the local service.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "menu_bar_linux.hpp"
#include "window_controls.hpp"

namespace plumdial::linux_shell {

struct ServiceProcess;

struct Shell {
  GtkApplication *app = nullptr;
  GtkWindow *window = nullptr; // the window labelled `main`
  WebKitWebView *view = nullptr;
  WebKitWebContext *context = nullptr;
  CommandRegistry commands;

  // The URLs the application was last opened with (the launch-URL query answers these).
  std::optional<std::vector<std::string>> current_urls;
  // The last primary-button press on the page, for window drags.
  GdkEvent *last_press = nullptr;
  // The desktop's dark preference: GTK's at start, then the desktop's colour scheme as it
  // changes (colour_scheme.hpp); the window follows it unless the page chose a theme.
  gboolean initial_prefer_dark = FALSE;
  bool page_theme_chosen = false;

  // The window's own controls over the page's title bar, and where they were last reported.
  GtkWidget *controls_bar = nullptr;
  ControlsPlacement controls;
  bool controls_report_pending = false;

  MenuBar menu_bar;

  bool automation = false;
  bool restart_requested = false;
  ServiceProcess *service = nullptr;
  // Where the page reaches the calendar and identity services: the build's origins, or
  // this user's own service on another port when the default one is taken by a stranger.
  std::string service_origin;
  std::string identity_origin;
};

// main_window.cpp
GtkWindow *create_main_window(Shell &shell);
void reveal_main_window(Shell &shell);

// app_menu.cpp: Close Window and Quit as application actions with their keys.
void install_application_menu(Shell &shell);
void install_window_actions(Shell &shell, GtkWindow *window);
void quit_application(Shell &shell);

// web_view.cpp
WebKitWebView *create_web_view(Shell &shell);
void emit_event(Shell &shell, const std::string &event, const nlohmann::json &payload);

// native_commands.cpp: the allow-list.
void register_commands(Shell &shell);
// update_commands.cpp: check and install updates.
void register_update_commands(Shell &shell);

// service_launcher.cpp
// Also settles shell.service_origin and shell.identity_origin; call before the web view.
ServiceProcess *start_local_service_if_needed(Shell &shell);
void stop_local_service(ServiceProcess *service);

} // namespace plumdial::linux_shell
