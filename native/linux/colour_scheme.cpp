/*
 * Keeps GTK's dark preference in step with the desktop's setting. The work is a chain of
 * asynchronous steps: the session bus arrives in on_bus, which subscribes to changes and asks for
 * the current value. The answer and each later signal both go through portal_prefers_dark and end
 * in desktop_prefers_dark. The Shell travels along the chain as plain callback data, and a failure
 * at any step ends it with GTK's setting untouched.
 */
#include "colour_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "shell.hpp"

namespace plumdial::linux_shell {

namespace {

constexpr const char *kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char *kSettings = "org.freedesktop.portal.Settings";
constexpr const char *kNamespace = "org.freedesktop.appearance";
constexpr const char *kKey = "color-scheme";

void on_setting_changed(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                        GVariant *parameters, gpointer data) {
  const gchar *space = nullptr;
  const gchar *key = nullptr;
  GVariant *value = nullptr;
  // "&s" lends pointers into parameters, while "v" hands out a new reference, so value alone is
  // released below.
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  // The subscription already filters on the namespace as first argument, but other keys of that
  // namespace still arrive here.
  if (g_strcmp0(space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) {
    if (auto dark = portal_prefers_dark(value)) desktop_prefers_dark(*static_cast<Shell *>(data), *dark);
  }
  g_variant_unref(value);
}

void on_read(GObject *source, GAsyncResult *result, gpointer data) {
  GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  // No portal, or one without this setting: the theme GTK started with stands.
  if (!reply) return;
  GVariant *value = g_variant_get_child_value(reply, 0);
  if (auto dark = portal_prefers_dark(value)) desktop_prefers_dark(*static_cast<Shell *>(data), *dark);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void on_bus(GObject *, GAsyncResult *result, gpointer data) {
  GDBusConnection *bus = g_bus_get_finish(result, nullptr);
  if (!bus) return;
  // Subscribed before the read, so a change between the two is not missed. The shell lives as
  // long as the process: the subscription and the connection are never released.
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettings, "SettingChanged", kPortalPath, kNamespace,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, data, nullptr);
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettings, "Read", g_variant_new("(ss)", kNamespace, kKey),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, on_read, data);
}

} // namespace

std::optional<bool> portal_prefers_dark(GVariant *value) {
  if (!value) return std::nullopt;
  GVariant *inner = g_variant_ref(value);
  // Takes the inner value before dropping the outer one that holds it. A uint32 1 inside two
  // variants needs two passes and then gives true.
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant *next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<bool> dark;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(inner);
    if (scheme == 1) dark = true;
    if (scheme == 2) dark = false;
  }
  g_variant_unref(inner);
  return dark;
}

void desktop_prefers_dark(Shell &shell, bool dark) {
  // Stored even while the page's own theme applies, because set_theme falls back to it when the
  // page clears its choice.
  shell.initial_prefer_dark = dark ? TRUE : FALSE;
  if (shell.page_theme_chosen) return;
  if (GtkSettings *settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", shell.initial_prefer_dark, nullptr);
  }
}

void follow_desktop_colour_scheme(Shell &shell) { g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, &shell); }

} // namespace plumdial::linux_shell
