// The one window `main`: no system title bar, the page fills it, and the window's own
// close/minimise/maximise controls are drawn natively over its top-left corner.
#include <iostream>

#include "config.hpp"
#include "shell.hpp"

namespace plumdial::linux_shell {

namespace {

constexpr const char* controls_css = R"CSS(
.plumdial-window-controls { background: none; }
.plumdial-window-controls button {
  min-width: 12px; min-height: 12px; padding: 0; margin: 0; border-radius: 50%;
  border: 1px solid rgba(0, 0, 0, 0.12); box-shadow: none; background-image: none;
}
.plumdial-window-controls button.close { background-color: #ff5f57; }
.plumdial-window-controls button.minimise { background-color: #febc2e; }
.plumdial-window-controls button.maximise { background-color: #28c840; }
.plumdial-window-controls button:hover { opacity: 0.85; }
.plumdial-titlebar { min-height: 0; padding: 0; border: none; background: none; }
)CSS";

GtkWidget* control_button(const char* css_class, const char* tooltip, GCallback on_click, GtkWindow* window) {
  GtkWidget* button = gtk_button_new();
  gtk_widget_set_size_request(button, 12, 12);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_can_focus(button, FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(button), css_class);
  atk_object_set_name(gtk_widget_get_accessible(button), tooltip);
  g_signal_connect_swapped(button, "clicked", on_click, window);
  return button;
}

void toggle_maximised(GtkWindow* window) {
  if (gtk_window_is_maximized(window))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

GtkWidget* window_controls(GtkWindow* window) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "plumdial-window-controls");
  gtk_box_pack_start(GTK_BOX(box), control_button("close", "Close", G_CALLBACK(gtk_window_close), window), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), control_button("minimise", "Minimise", G_CALLBACK(gtk_window_iconify), window),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), control_button("maximise", "Maximise", G_CALLBACK(toggle_maximised), window),
                     FALSE, FALSE, 0);
  gtk_widget_set_halign(box, GTK_ALIGN_START);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  gtk_widget_set_margin_start(box, config::main_window.controls_x);
  gtk_widget_set_margin_top(box, config::main_window.controls_y);
  return box;
}

// Closing never quits: the window hides and the page keeps its state.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_widget_hide(widget);
  if (gtk_widget_get_visible(widget))
    std::cerr << "Could not hide Plumdial's window: the window system kept it visible\n";
  return TRUE;
}

}  // namespace

GtkWindow* create_main_window(Shell& shell) {
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(shell.app));
  gtk_widget_set_name(GTK_WIDGET(window), config::main_window.label.data());
  gtk_window_set_title(window, config::main_window.title.data());
  gtk_window_set_default_size(window, config::main_window.width, config::main_window.height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, TRUE);
  // No icon name of its own: the window shows the default icon list, which the app icon
  // renderer keeps current (the bundled icon or the chosen design).

  // An empty title bar widget keeps client-side decorations (resize edges, shadow)
  // while the page itself runs up to the window's top edge.
  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(titlebar), "plumdial-titlebar");
  gtk_widget_set_size_request(titlebar, -1, 0);
  gtk_window_set_titlebar(window, titlebar);
  gtk_widget_show(titlebar);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, controls_css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // The minimum belongs to the content: the page never gets less than 900 × 620, whatever
  // the decorations around it take.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_widget_set_size_request(overlay, config::main_window.min_width, config::main_window.min_height);
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(shell.view));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), window_controls(window));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show_all(overlay);

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  return window;
}

// Each request goes out on its own; a window system that refuses one is not an error here.
void reveal_main_window(Shell& shell) {
  if (!shell.window) return;
  gtk_window_deiconify(shell.window);
  gtk_widget_show(GTK_WIDGET(shell.window));
  gtk_window_present(shell.window);
}

}  // namespace plumdial::linux_shell
