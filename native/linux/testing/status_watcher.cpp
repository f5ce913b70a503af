// A StatusNotifierWatcher for tests: what a desktop panel runs so that status items can
// announce themselves. It prints "ready" once it owns its name, then one line
// "registered SENDER SERVICE" for every item that registers; SIGTERM ends it.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// GDBus checks incoming calls against this description before they reach call. Both methods take a
// single string, which is why call can unpack its parameters before it looks at the method name.
constexpr const char *xml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
  </interface>
</node>)XML";

// One entry per registration call, in order, so a service that registers twice is listed twice.
// call fills it and property reads it, both from the main loop's thread, so it needs no lock.
std::vector<std::string> items;

void call(GDBusConnection *bus, const char *sender, const char *, const char *, const char *method, GVariant *params,
          GDBusMethodInvocation *invocation, gpointer) {
  const char *service = nullptr;
  // "&s" borrows the string from params: it must not be freed, and it has to be copied, as
  // push_back does, to outlive the call.
  g_variant_get(params, "(&s)", &service);
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    items.push_back(service);
    std::printf("registered %s %s\n", sender, service);
    // Standard output is fully buffered when it is a pipe, so without the flush a waiting test
    // would not see the line in time.
    std::fflush(stdout);
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
  }
  // A null value sends an empty reply. Host registrations also end here, acknowledged but not
  // stored.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant *property(GDBusConnection *, const char *, const char *, const char *, const char *name, GError **, gpointer) {
  const std::string_view p(name);
  if (p == "RegisteredStatusNotifierItems") {
    std::vector<const char *> list;
    for (const auto &item : items) list.push_back(item.c_str());
    // The length is passed explicitly because the list has no closing null. With no items it is 0
    // and the result is an empty array.
    return g_variant_new_strv(list.data(), static_cast<gssize>(list.size()));
  }
  if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  return g_variant_new_int32(0);
}

} // namespace

int main() {
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(xml, nullptr);
  GError *error = nullptr;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "status watcher: no session bus: %s\n", error->message);
    return 1;
  }
  static const GDBusInterfaceVTable vtable{call, property, nullptr, {}};
  // The object goes up before the name is requested, so a client that reacts to the name appearing
  // finds the object already there.
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection *, const char *, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection *, const char *, gpointer loop) {
        std::fprintf(stderr, "status watcher: could not own the watcher name\n");
        g_main_loop_quit(static_cast<GMainLoop *>(loop));
      },
      loop, nullptr);
  // GLib runs this callback from the main loop, not inside the signal handler, so calling
  // g_main_loop_quit is allowed here.
  g_unix_signal_add(
      SIGTERM,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop *>(loop));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  return 0;
}
