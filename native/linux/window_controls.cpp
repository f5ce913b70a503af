// The window has no system title bar: the page runs up to the top edge and draws its own. The
// window's controls are a GtkHeaderBar laid over that strip, so GTK itself decides which
// buttons there are and on which side (the desktop's gtk-decoration-layout, followed live),
// draws them with the theme's title buttons and symbolic icons, and swaps maximise for restore.
// Only the header bar's look is taken away: no background, no border, no title.
//
// The page cannot see native widgets, so after every layout the shell tells it where the
// button groups are ("window-controls" event, `window_controls` command); the page keeps its
// own controls and its window-drag surfaces out of those rectangles.
#include "window_controls.hpp"

#include "config.hpp"
#include "shell.hpp"

namespace plumdial::linux_shell {

using nlohmann::json;

namespace {

// The bar is as tall as the page's title bar (twice the controls' centre line), so GTK's
// vertically centred buttons sit on the line the page's toolbar is centred on; the groups keep
// the configured distance from the window's side.
std::string controls_css() {
  const int inset = config::main_window.controls_x;
  // No margin either: themes pull a title bar out by a pixel over the frame of a window without
  // a compositor, which would shift the controls off their place.
  return "headerbar.plumdial-window-controls, headerbar.plumdial-window-controls:backdrop {"
         " min-height: 0; margin: 0; padding: 0 " +
         std::to_string(inset) +
         "px;"
         " border: none; border-radius: 0; box-shadow: none; background: none; }";
}

json rect_json(const ControlsRect &rect) {
  return {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

bool has_class(GtkWidget *widget, const char *name) {
  return gtk_style_context_has_class(gtk_widget_get_style_context(widget), name);
}

std::optional<ControlsRect> rect_in_view(GtkWidget *widget, GtkWidget *view) {
  if (!gtk_widget_get_visible(widget)) return std::nullopt;
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  if (allocation.width <= 1 || allocation.height <= 1) return std::nullopt;
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(widget, view, 0, 0, &x, &y)) return std::nullopt;
  return ControlsRect{x, y, allocation.width, allocation.height};
}

const char *button_kind(GtkWidget *widget) {
  for (const char *kind : {"close", "minimize", "maximize"})
    if (has_class(widget, kind)) return kind;
  // The application menu and the window icon carry only the title-button class.
  return GTK_IS_MENU_BUTTON(widget) ? "menu" : "icon";
}

struct Walk {
  GtkWidget *view;
  ControlsPlacement *placement;
};

// The header bar's groups are internal children; `forall` reaches them. Each group is a box
// with the style class "left" or "right" holding the title buttons.
void collect(GtkWidget *child, gpointer data) {
  auto *walk = static_cast<Walk *>(data);
  const bool left = has_class(child, GTK_STYLE_CLASS_LEFT), right = has_class(child, GTK_STYLE_CLASS_RIGHT);
  if (!GTK_IS_BOX(child) || (!left && !right)) return;
  auto rect = rect_in_view(child, walk->view);
  if (!rect) return;
  (left ? walk->placement->left : walk->placement->right) = rect;
  GList *buttons = gtk_container_get_children(GTK_CONTAINER(child));
  for (GList *item = buttons; item; item = item->next) {
    auto *button = GTK_WIDGET(item->data);
    if (GTK_IS_SEPARATOR(button) || !has_class(button, "titlebutton")) continue;
    if (auto where = rect_in_view(button, walk->view))
      walk->placement->buttons.push_back({button_kind(button), *where});
  }
  g_list_free(buttons);
}

ControlsPlacement measure(GtkWidget *bar, GtkWidget *view) {
  ControlsPlacement placement;
  placement.width = gtk_widget_get_allocated_width(view);
  Walk walk{view, &placement};
  gtk_container_forall(GTK_CONTAINER(bar), collect, &walk);
  return placement;
}

// After every layout of the bar (window resized, layout setting changed, buttons rebuilt): tell
// the page when the placement changed. Deferred to idle so the page hears one settled answer.
void on_bar_allocated(GtkWidget *, GdkRectangle *, Shell *shell) {
  if (shell->controls_report_pending) return;
  shell->controls_report_pending = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto *shell = static_cast<Shell *>(data);
        shell->controls_report_pending = false;
        GtkWidget *bar = shell->controls_bar;
        if (!bar || !shell->view || !gtk_widget_get_realized(bar)) return G_SOURCE_REMOVE;
        ControlsPlacement now = measure(bar, GTK_WIDGET(shell->view));
        if (now == shell->controls) return G_SOURCE_REMOVE;
        shell->controls = std::move(now);
        emit_event(*shell, "window-controls", controls_json(shell->controls));
        return G_SOURCE_REMOVE;
      },
      shell, nullptr);
}

} // namespace

json controls_json(const ControlsPlacement &placement) {
  json buttons = json::array();
  for (const auto &button : placement.buttons) {
    json entry = rect_json(button.rect);
    entry["kind"] = button.kind;
    buttons.push_back(std::move(entry));
  }
  return {{"left", placement.left ? rect_json(*placement.left) : json(nullptr)},
          {"right", placement.right ? rect_json(*placement.right) : json(nullptr)},
          {"buttons", std::move(buttons)},
          {"width", placement.width}};
}

GtkWidget *create_window_controls(Shell &shell) {
  GtkCssProvider *css = gtk_css_provider_new();
  const std::string rules = controls_css();
  gtk_css_provider_load_from_data(css, rules.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget *bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_header_bar_set_has_subtitle(GTK_HEADER_BAR(bar), FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "plumdial-window-controls");
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_size_request(bar, -1, 2 * config::main_window.controls_y);
  g_signal_connect_after(bar, "size-allocate", G_CALLBACK(on_bar_allocated), &shell);
  shell.controls_bar = bar;
  return bar;
}

void rebuild_window_controls(Shell &shell) {
  // Setting no layout of its own rebuilds the buttons and keeps following the desktop's.
  if (shell.controls_bar) gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(shell.controls_bar), nullptr);
}

} // namespace plumdial::linux_shell
