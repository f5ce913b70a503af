// The application menu: Close Window (Ctrl+W) and Quit Plumdial (Ctrl+Q).
//
// Both are GtkApplication actions with accelerators, so the keys work wherever the window has
// focus, also while the page holds the keyboard (GTK gives accelerators the first look at a key).
// The menu itself is the application menu: desktops that show one in their own bar find it on
// the session bus; elsewhere the window's controls offer it as a menu button where the desktop's
// decoration layout asks for "menu".
#include "shell.hpp"

namespace plumdial::linux_shell {

namespace {

void on_quit(GSimpleAction *, GVariant *, gpointer data) { quit_application(*static_cast<Shell *>(data)); }

// A close request like the window's own close control: it hides, or quits where nothing
// would be left on screen to bring the window back (see the window's delete handler).
void on_close(GSimpleAction *, GVariant *, gpointer data) {
  auto *shell = static_cast<Shell *>(data);
  if (shell->window) gtk_window_close(shell->window);
}

// The key is written on the item too: menus drawn in the window show it beside the label.
void append_item(GMenu *section, const char *label, const char *action, const char *keys) {
  GMenuItem *item = g_menu_item_new(label, action);
  g_menu_item_set_attribute(item, "accel", "s", keys);
  g_menu_append_item(section, item);
  g_object_unref(item);
}

} // namespace

void install_application_menu(Shell &shell) {
  static const GActionEntry app_actions[] = {{"quit", on_quit, nullptr, nullptr, nullptr, {}}};
  g_action_map_add_action_entries(G_ACTION_MAP(shell.app), app_actions, G_N_ELEMENTS(app_actions), &shell);
  const char *quit_keys[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(shell.app, "app.quit", quit_keys);
  const char *close_keys[] = {"<Control>w", nullptr};
  gtk_application_set_accels_for_action(shell.app, "win.close", close_keys);

  GMenu *menu = g_menu_new();
  GMenu *window_section = g_menu_new();
  append_item(window_section, "Close Window", "win.close", close_keys[0]);
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(window_section));
  GMenu *app_section = g_menu_new();
  append_item(app_section, "Quit Plumdial", "app.quit", quit_keys[0]);
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(app_section));
  gtk_application_set_app_menu(shell.app, G_MENU_MODEL(menu));
  g_object_unref(app_section);
  g_object_unref(window_section);
  g_object_unref(menu);
}

void install_window_actions(Shell &shell, GtkWindow *window) {
  static const GActionEntry window_actions[] = {{"close", on_close, nullptr, nullptr, nullptr, {}}};
  g_action_map_add_action_entries(G_ACTION_MAP(window), window_actions, G_N_ELEMENTS(window_actions), &shell);
}

void quit_application(Shell &shell) { g_application_quit(G_APPLICATION(shell.app)); }

} // namespace plumdial::linux_shell
