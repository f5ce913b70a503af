// Keeps the default window icon in step with the chosen design. Drawing happens on the main
// thread only; redraw triggers are cheap because refresh_icon draws only when the choice or, for
// the today designs, the local date changed since the last draw.
#include "app_icon_linux.hpp"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>

#include "bundled_icons.hpp"
#include "icon_drawing.hpp"
#include "icon_ids.hpp"
#include "icon_store.hpp"
#include "local_date.hpp"
#include "redraw_rule.hpp"

namespace plumdial::app_icon {

namespace {

// The chosen id, read from the key file on first use and then kept in memory; it is the only
// state shared between threads.
struct Choice {
  std::mutex mutex;
  bool loaded = false;
  const char *id = default_icon_id.data();
};

Choice &choice() {
  static Choice instance;
  return instance;
}

// Main thread only from here on.
std::string last_choice;
std::string last_date;
guint date_timer = 0;

struct IconObservers {
  int clock_fd = -1; // a timerfd at the next local midnight, cancelled when the clock is set
  guint clock_source = 0;
  GFileMonitor *zone_monitor = nullptr;
  GDBusConnection *system_bus = nullptr;
  guint sleep_subscription = 0;
};
IconObservers icon_observers;

std::atomic<bool> refresh_pending{false};

struct ChangeHandler {
  void (*callback)(void *) = nullptr;
  void *data = nullptr;
};
ChangeHandler change_handler;

void icon_changed() {
  if (change_handler.callback) change_handler.callback(change_handler.data);
}

// Sizes handed to the window system besides the 1024-pixel master. X11 refuses an icon
// property over 256K pixels and GDK stops at the first icon that would exceed it, so the small
// sizes come first and the master, which never fits, last.
constexpr int window_icon_sizes[] = {16, 24, 32, 48, 64, 128, 256, master_pixel_size};

std::string system_font_family() {
  gchar *name = nullptr;
  if (GtkSettings *settings = gtk_settings_get_default()) g_object_get(settings, "gtk-font-name", &name, nullptr);
  PangoFontDescription *font = pango_font_description_from_string(name ? name : "Sans");
  const char *family = pango_font_description_get_family(font);
  std::string result = family && *family ? family : "Sans";
  pango_font_description_free(font);
  g_free(name);
  return result;
}

GList *load_bundled_icons() {
  GList *list = nullptr;
  for (const auto &icon : bundled_icons()) {
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    GError *error = nullptr;
    if (gdk_pixbuf_loader_write(loader, icon.png, icon.size, &error) && gdk_pixbuf_loader_close(loader, &error)) {
      list = g_list_append(list, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    } else {
      std::cerr << "Plumdial could not read its bundled icon " << icon.name << ": " << error->message << "\n";
      g_clear_error(&error);
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  return list;
}

// Decoded once; the list and its pixbufs live as long as the process.
GList *bundled_icon_list() {
  static GList *list = load_bundled_icons();
  return list;
}

// Null when any size could not be drawn, so that a failed draw never half-replaces the icon.
GList *drawn_icon_list(const char *id, const LocalDate &today) {
  const std::string font_family = system_font_family();
  GList *list = nullptr;
  for (int size : window_icon_sizes) {
    Surface surface = render_icon(id, today, size, font_family);
    // Converts cairo's premultiplied, native-endian ARGB to straight-alpha RGBA.
    GdkPixbuf *pixbuf = surface ? gdk_pixbuf_get_from_surface(surface.get(), 0, 0, size, size) : nullptr;
    if (!pixbuf) {
      g_list_free_full(list, g_object_unref);
      return nullptr;
    }
    list = g_list_append(list, pixbuf);
  }
  return list;
}

void refresh_icon() {
  const char *current = plumdial_app_icon_get();
  const LocalDate date = local_date_at(std::time(nullptr));
  const std::string today = iso_date(date);
  if (!should_redraw(current, today, last_choice, last_date)) return;
  last_choice = current;
  last_date = today;

  if (current == default_icon_id) {
    gtk_window_set_default_icon_list(bundled_icon_list());
    icon_changed();
    return;
  }
  GList *icons = drawn_icon_list(current, date);
  if (!icons) {
    std::cerr << "Plumdial could not draw the " << current << " icon\n";
    last_choice.clear(); // try again on the next trigger
    return;
  }
  gtk_window_set_default_icon_list(icons); // GTK keeps its own references
  g_list_free_full(icons, g_object_unref);
  icon_changed();
}

void schedule_refresh() {
  if (refresh_pending.exchange(true)) return;
  g_idle_add(
      [](gpointer) -> gboolean {
        refresh_pending = false;
        refresh_icon();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void arm_clock_timer() {
  if (icon_observers.clock_fd < 0) return;
  itimerspec at{};
  at.it_value.tv_sec = next_local_midnight(std::time(nullptr));
  if (timerfd_settime(icon_observers.clock_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) != 0)
    std::cerr << "Plumdial could not watch the clock: " << g_strerror(errno) << "\n";
}

gboolean on_clock_event(gint fd, GIOCondition, gpointer) {
  std::uint64_t expirations = 0;
  // An expiry is local midnight; ECANCELED means the wall clock was set. Either way the date may
  // have changed and the timer must be armed again (a cancelled timer stays disarmed).
  if (read(fd, &expirations, sizeof expirations) < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
  arm_clock_timer();
  refresh_icon();
  return G_SOURCE_CONTINUE;
}

void watch_clock() {
  icon_observers.clock_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (icon_observers.clock_fd < 0) {
    std::cerr << "Plumdial could not watch the clock: " << g_strerror(errno) << "\n";
    return;
  }
  arm_clock_timer();
  icon_observers.clock_source = g_unix_fd_add(icon_observers.clock_fd, G_IO_IN, on_clock_event, nullptr);
}

// The C library re-reads the local zone only from /etc/localtime, and only when TZ is unset: with
// TZ set, the zone is fixed for the life of the process and there is nothing to watch.
void watch_zone() {
  if (g_getenv("TZ")) return;
  GFile *file = g_file_new_for_path("/etc/localtime");
  // The monitor watches the directory for the name, so replacing a symbolic link (what
  // timedatectl does) is seen as well as rewriting the file.
  icon_observers.zone_monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  if (!icon_observers.zone_monitor) return;
  g_signal_connect(icon_observers.zone_monitor, "changed",
                   G_CALLBACK(+[](GFileMonitor *, GFile *, GFile *, GFileMonitorEvent, gpointer) {
                     arm_clock_timer();
                     refresh_icon();
                   }),
                   nullptr);
}

void on_prepare_for_sleep(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                          GVariant *parameters, gpointer) {
  gboolean going_to_sleep = TRUE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  if (going_to_sleep) return;
  arm_clock_timer();
  refresh_icon();
}

void watch_resume() {
  g_bus_get(
      G_BUS_TYPE_SYSTEM, nullptr,
      [](GObject *, GAsyncResult *result, gpointer) {
        // Containers and test sessions often have no system bus; then resume is simply not seen.
        GDBusConnection *bus = g_bus_get_finish(result, nullptr);
        if (!bus) return;
        // The shared system connection would end the whole process if the bus went away.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        icon_observers.system_bus = bus;
        icon_observers.sleep_subscription = g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
            "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, nullptr, nullptr);
      },
      nullptr);
}

} // namespace

} // namespace plumdial::app_icon

using namespace plumdial::app_icon;

extern "C" void plumdial_app_icon_init(void) {
  if (date_timer) return;
  schedule_refresh();
  date_timer = g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        refresh_icon();
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  watch_clock();
  watch_zone();
  watch_resume();
}

extern "C" const char *plumdial_app_icon_get(void) {
  Choice &state = choice();
  std::lock_guard lock(state.mutex);
  if (!state.loaded) {
    state.id = effective_icon_id(read_stored_icon(default_settings_file()).value_or(""));
    state.loaded = true;
  }
  return state.id;
}

extern "C" void plumdial_app_icon_set(const char *id) {
  if (!id || !is_icon_id(id)) {
    std::cerr << "Plumdial ignored an unknown icon id\n";
    return;
  }
  {
    Choice &state = choice();
    std::lock_guard lock(state.mutex);
    state.id = effective_icon_id(id);
    state.loaded = true;
    // The icon still changes for this session when the file cannot be written.
    if (auto stored = store_icon(default_settings_file(), id); !stored)
      std::cerr << "Plumdial could not store the icon: " << stored.error().message << "\n";
  }
  schedule_refresh();
}

extern "C" void plumdial_app_icon_on_change(void (*callback)(void *data), void *data) {
  change_handler = {callback, data};
}
