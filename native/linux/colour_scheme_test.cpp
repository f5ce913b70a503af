// The desktop's colour scheme through a stand-in for the desktop settings portal on a private
// session bus (no portal runs here): the window's dark preference follows the value read at
// start and each change, and stops following once the page chose a theme of its own. Needs an
// X display for GTK's settings (the test runner uses Xvfb).
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>

#include "colour_scheme.hpp"
#include "shell.hpp"
#include "test_session.hpp"

namespace {

namespace testing_bus = plumdial::notifications::testing;
using plumdial::linux_shell::follow_desktop_colour_scheme;
using plumdial::linux_shell::portal_prefers_dark;
using plumdial::linux_shell::Shell;

constexpr const char *kIntrospection = R"(<node><interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>)";

guint32 g_scheme = 1;

void on_call(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method, GVariant *,
             GDBusMethodInvocation *invocation, gpointer) {
  if (g_strcmp0(method, "Read") != 0) return;
  // The older portal's shape: the value wrapped in a second variant.
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(g_scheme))));
}

bool prefer_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

// Runs the main loop until `done` or two seconds pass.
template <class Done> bool spin_until(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  return done();
}

void emit(GDBusConnection *bus, guint32 scheme) {
  g_dbus_connection_emit_signal(
      bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), nullptr);
}

TEST(DesktopColourScheme, PortalValuesAreReadThroughTheirVariants) {
  struct Case {
    GVariant *value;
    std::optional<bool> dark;
  };
  Case cases[] = {{g_variant_new_uint32(1), true},
                  {g_variant_new_uint32(2), false},
                  {g_variant_new_uint32(0), std::nullopt},
                  {g_variant_new_uint32(7), std::nullopt},
                  {g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(1))), true},
                  {g_variant_new_string("prefer-dark"), std::nullopt}};
  for (auto &c : cases) {
    g_variant_ref_sink(c.value);
    EXPECT_EQ(portal_prefers_dark(c.value), c.dark);
    g_variant_unref(c.value);
  }
  EXPECT_EQ(portal_prefers_dark(nullptr), std::nullopt);
}

TEST(DesktopColourScheme, TheWindowFollowsTheDesktopUntilThePageChoosesATheme) {
  ASSERT_EQ(testing_bus::start_private_session_bus(), "");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GDBusConnection *bus = testing_bus::session_bus();
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  GDBusInterfaceVTable table{on_call, nullptr, nullptr, {}};
  const guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                                         &table, nullptr, nullptr, nullptr);
  ASSERT_NE(object, 0u);
  const guint name = g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                  nullptr, nullptr, nullptr, nullptr);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);

  Shell shell;
  g_scheme = 1;
  follow_desktop_colour_scheme(shell);
  EXPECT_TRUE(spin_until(prefer_dark)) << "the value read at start";
  emit(bus, 2);
  EXPECT_TRUE(spin_until([] { return !prefer_dark(); })) << "a change to light";
  emit(bus, 1);
  EXPECT_TRUE(spin_until(prefer_dark)) << "back to dark";

  // The page chose light for the window: the desktop's changes are remembered, not applied.
  shell.page_theme_chosen = true;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  emit(bus, 1);
  spin_until([] { return false; });
  EXPECT_FALSE(prefer_dark());
  EXPECT_TRUE(shell.initial_prefer_dark);

  g_bus_unown_name(name);
  g_dbus_connection_unregister_object(bus, object);
  g_dbus_node_info_unref(node);
}

} // namespace
