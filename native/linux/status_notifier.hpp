#pragma once
// The status-bar item on Linux: a StatusNotifierItem published on the session bus, with its
// menu exported over com.canonical.dbusmenu. Panels that host such items (KDE, GNOME with
// the AppIndicator extension, waybar, …) find it through org.kde.StatusNotifierWatcher.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "state.hpp"

namespace plumdial::linux_shell {

class StatusNotifier : public menu_bar::StatusItem {
public:
  struct Actions {
    std::function<void()> open;
    std::function<void()> quit;
  };

  // Fails when there is no session bus: the app then runs without an item.
  static Result<std::unique_ptr<StatusNotifier>, menu_bar::MenuBarError> create(Actions actions);
  ~StatusNotifier() override;

  menu_bar::MenuBarResult set_icon(const menu_bar::RgbaImage &image, bool is_template) override;
  menu_bar::MenuBarResult set_title(const std::string &title) override;
  menu_bar::MenuBarResult set_tooltip(const std::string &tooltip) override;
  menu_bar::MenuBarResult set_detail(const std::string &detail) override;

  void set_visible(bool visible);
  bool visible() const { return visible_; }
  // Whether a panel's watcher took the item: only then does a status area show it.
  bool registered() const { return registered_; }

private:
  explicit StatusNotifier(GDBusConnection *bus, Actions actions);
  void emit(const char *interface, const char *path, const char *signal, GVariant *args);
  void register_with_watcher();

  static GVariant *get_item_property(GDBusConnection *, const char *, const char *, const char *, const char *name,
                                     GError **, gpointer self);
  static void call_item_method(GDBusConnection *, const char *, const char *, const char *, const char *method,
                               GVariant *params, GDBusMethodInvocation *invocation, gpointer self);
  static GVariant *get_menu_property(GDBusConnection *, const char *, const char *, const char *, const char *name,
                                     GError **, gpointer self);
  static void call_menu_method(GDBusConnection *, const char *, const char *, const char *, const char *method,
                               GVariant *params, GDBusMethodInvocation *invocation, gpointer self);

  GVariant *pixmap() const;
  GVariant *menu_item(int id) const;
  GVariant *menu_layout() const;

  GDBusConnection *bus_;
  Actions actions_;
  std::string bus_name_;
  // Cancels a registration still in flight when the item goes.
  GCancellable *cancellable_ = nullptr;
  guint name_id_ = 0, watch_id_ = 0, item_object_ = 0, menu_object_ = 0;
  GDBusNodeInfo *item_info_ = nullptr;
  GDBusNodeInfo *menu_info_ = nullptr;

  menu_bar::RgbaImage icon_;
  std::string title_, tooltip_, detail_;
  bool visible_ = false;
  bool registered_ = false;
  guint revision_ = 1;
};

} // namespace plumdial::linux_shell
