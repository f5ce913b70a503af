// The one window `main`: no system title bar, the page fills it, and the window's own
// controls are drawn natively over the page's title bar (window_controls.cpp).
#include <iostream>

#include "app_icon_linux.hpp"
#include "config.hpp"
#include "shell.hpp"

namespace plumdial::linux_shell {

namespace {

constexpr const char *titlebar_css = R"CSS(
.plumdial-titlebar { min-height: 0; padding: 0; border: none; background: none; }
)CSS";

// A close request (the close control, Close Window, Ctrl+W) hides the window and keeps the
// page with its state; the status item brings it back. Where no status area shows that item
// (no watcher on the session bus, as on a stock GNOME desktop, or the user hid the item), a
// hidden window would leave the app running with nothing on screen to show for it or to end
// it: there, closing quits.
gboolean on_delete(GtkWidget *widget, GdkEvent *, Shell *shell) {
  if (!shell->menu_bar.shown_in_status_area()) {
    quit_application(*shell);
    return TRUE;
  }
  gtk_widget_hide(widget);
  if (gtk_widget_get_visible(widget))
    std::cerr << "Could not hide Plumdial's window: the window system kept it visible\n";
  return TRUE;
}

} // namespace

GtkWindow *create_main_window(Shell &shell) {
  GtkWindow *window = GTK_WINDOW(gtk_application_window_new(shell.app));
  gtk_widget_set_name(GTK_WIDGET(window), config::main_window.label.data());
  gtk_window_set_title(window, config::main_window.title.data());
  gtk_window_set_default_size(window, config::main_window.width, config::main_window.height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, TRUE);
  // The application menu is offered by the window's controls (or by the desktop's own bar),
  // never as a menu bar that would push the page down.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  install_window_actions(shell, window);
  // No icon name of its own: the window shows the default icon list, which the app icon
  // renderer keeps current (the bundled icon or the chosen design).

  // An empty title bar widget keeps client-side decorations (resize edges, shadow)
  // while the page itself runs up to the window's top edge.
  GtkWidget *titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(titlebar), "plumdial-titlebar");
  gtk_widget_set_size_request(titlebar, -1, 0);
  gtk_window_set_titlebar(window, titlebar);
  gtk_widget_show(titlebar);

  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, titlebar_css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // The minimum belongs to the content: the page never gets less than 900 × 620, whatever
  // the decorations around it take.
  GtkWidget *overlay = gtk_overlay_new();
  gtk_widget_set_size_request(overlay, config::main_window.min_width, config::main_window.min_height);
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(shell.view));
  GtkWidget *controls = create_window_controls(shell);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), controls);
  // Input over the bar's empty parts goes to the page; its buttons still take their own.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), controls, TRUE);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show_all(overlay);

  // The menu button shows the window icon, which GTK refreshes only in a window's own title
  // bar: rebuild the controls whenever the app icon is redrawn.
  plumdial_app_icon_on_change([](void *data) { rebuild_window_controls(*static_cast<Shell *>(data)); }, &shell);

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &shell);
  return window;
}

// Each request goes out on its own; a window system that refuses one is not an error here.
void reveal_main_window(Shell &shell) {
  if (!shell.window) return;
  gtk_window_deiconify(shell.window);
  gtk_widget_show(GTK_WIDGET(shell.window));
  gtk_window_present(shell.window);
}

} // namespace plumdial::linux_shell
