// plumdial-test-notification-server: a real org.freedesktop.Notifications server for tests.
//
// It owns the name on the session bus, answers Notify, CloseNotification, GetCapabilities and
// GetServerInformation, appends every Notify as one JSON line to the --record file, and lets a
// test click a notification through its own method org.plumdial.Test.InvokeAction(u id,
// s action), which emits ActionInvoked and then NotificationClosed (reason 2, dismissed by the
// user) the way desktop servers do. It prints "ready" once it owns the name and exits cleanly on
// SIGTERM or SIGINT.
//
//   plumdial-test-notification-server [--record FILE]
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace {

// Both interfaces are exported on one object path and answered by on_method_call. The order of
// Notify's arguments matters to the code below: record_notify unpacks them with one format string,
// and on_method_call fetches replaces_id by its index, 1. A change here has to be made in those
// places too.
constexpr const char *introspection = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="protocol_version" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
  <interface name="org.plumdial.Test">
    <method name="InvokeAction">
      <arg type="u" name="id" direction="in"/>
      <arg type="s" name="action" direction="in"/>
    </method>
  </interface>
</node>)XML";

constexpr const char *object_path = "/org/freedesktop/Notifications";
constexpr const char *notifications_interface = "org.freedesktop.Notifications";
// Reasons carried by NotificationClosed: InvokeAction sends 2 and CloseNotification sends 3, so a
// client under test can tell a click from its own request to close.
constexpr guint32 closed_by_user = 2;
constexpr guint32 closed_by_call = 3;

// State shared by the callbacks, which receive it as their user data pointer. It lives on main's
// stack and is touched from the main loop's thread, so it needs no lock but must outlast the loop.
struct Server {
  GMainLoop *loop = nullptr;
  std::FILE *record = nullptr;
  // Incremented before use, so the first id is 1. That keeps 0 free for its meaning in
  // replaces_id: replace nothing.
  guint32 last_id = 0;
  std::set<guint32> open; // shown and not yet closed
  int exit_code = 0;
};

// Keeps simple hint types as native JSON, so a test can compare them directly: a byte 1 is
// recorded as the number 1 and a boolean as true or false. A type without a case of its own, such
// as int16, becomes a string like "int16 5".
nlohmann::json hint_value(GVariant *value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return g_variant_get_string(value, nullptr);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return static_cast<bool>(g_variant_get_boolean(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE)) return g_variant_get_byte(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) return g_variant_get_double(value);
  // Anything else (image data, …) in GVariant text form, with its type.
  gchar *text = g_variant_print(value, TRUE);
  nlohmann::json printed = text;
  g_free(text);
  return printed;
}

void record_notify(Server &server, guint32 id, const gchar *sender, GVariant *parameters) {
  // Without --record the server still hands out ids and sends signals; it just writes nothing.
  if (server.record == nullptr) return;
  const gchar *app_name = nullptr;
  guint32 replaces_id = 0;
  const gchar *app_icon = nullptr;
  const gchar *summary = nullptr;
  const gchar *body = nullptr;
  GVariantIter *actions = nullptr;
  GVariantIter *hints = nullptr;
  gint32 expire_timeout = 0;
  // The "&s" strings point into parameters and are not freed. "as" and "a{sv}" allocate iterators
  // instead, which this function has to free once both loops are done.
  g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &replaces_id, &app_icon, &summary, &body, &actions,
                &hints, &expire_timeout);

  // g_get_real_time counts microseconds, so dividing by 1e6 gives seconds since the Unix epoch
  // with a fraction: 1500000 becomes 1.5.
  nlohmann::json line = {
      {"receivedAt", static_cast<double>(g_get_real_time()) / 1e6},
      {"id", id},
      {"sender", sender != nullptr ? sender : ""},
      {"app_name", app_name},
      {"replaces_id", replaces_id},
      {"app_icon", app_icon},
      {"summary", summary},
      {"body", body},
      {"actions", nlohmann::json::array()},
      {"hints", nlohmann::json::object()},
      {"expire_timeout", expire_timeout},
  };
  const gchar *action = nullptr;
  while (g_variant_iter_next(actions, "&s", &action)) line["actions"].push_back(action);
  const gchar *key = nullptr;
  GVariant *value = nullptr;
  // The format unwraps the variant, so hint_value sees the inner value. Each step hands over a new
  // reference to value, released in the loop body, while key is borrowed from the message.
  while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
    line["hints"][key] = hint_value(value);
    g_variant_unref(value);
  }
  g_variant_iter_free(actions);
  g_variant_iter_free(hints);

  // An indent of -1 keeps the object on one line, and JSON escapes line breaks inside the summary
  // or body, so one newline ends one record. The replace handler substitutes invalid UTF-8 where
  // dump would otherwise throw.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), server.record);
  // Readers poll the file: every line must be complete on disk when Notify returns.
  std::fflush(server.record);
}

// A null destination broadcasts the signal to whichever clients subscribed. The floating
// parameters are consumed by the call, so callers do not release them.
void emit(GDBusConnection *connection, const char *signal, GVariant *parameters) {
  g_dbus_connection_emit_signal(connection, nullptr, object_path, notifications_interface, signal, parameters, nullptr);
}

// Serves the methods of both interfaces. Each branch must answer the invocation exactly once:
// answering gives up the handler's reference, and a call without an answer leaves its caller
// waiting until it times out.
void on_method_call(GDBusConnection *connection, const gchar *sender, const gchar *, const gchar *interface,
                    const gchar *method, GVariant *parameters, GDBusMethodInvocation *invocation, gpointer data) {
  auto &server = *static_cast<Server *>(data);
  const std::string name = method;
  if (std::strcmp(interface, "org.plumdial.Test") == 0 && name == "InvokeAction") {
    guint32 id = 0;
    const gchar *action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    // A click closes the notification, so a second InvokeAction with the same id ends here with an
    // error and sends no signals.
    if (!server.open.contains(id)) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.plumdial.Test.Error.UnknownNotification",
                                                 "No open notification has this id");
      return;
    }
    // Signals first, reply last: a caller that waits for the reply knows both were sent.
    emit(connection, "ActionInvoked", g_variant_new("(us)", id, action));
    server.open.erase(id);
    emit(connection, "NotificationClosed", g_variant_new("(uu)", id, closed_by_user));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Notify") {
    guint32 replaces_id = 0;
    g_variant_get_child(parameters, 1, "u", &replaces_id);
    // An open notification keeps its id when it is replaced; otherwise a new id is issued. With
    // last_id at 4 and notification 3 open, replaces_id 3 answers 3, while 0, or the id of one
    // already closed, answers 5.
    const guint32 id = replaces_id != 0 && server.open.contains(replaces_id) ? replaces_id : ++server.last_id;
    // For a replacement the id is already in the set, and inserting it again changes nothing.
    server.open.insert(id);
    record_notify(server, id, sender, parameters);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    // erase reports how many ids it removed, so closing an unknown or already closed id sends no
    // signal. The caller gets an empty reply in both cases.
    if (server.open.erase(id) > 0) emit(connection, "NotificationClosed", g_variant_new("(uu)", id, closed_by_call));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "GetCapabilities") {
    const gchar *capabilities[] = {"actions", "body", "body-markup", "sound", nullptr};
    // The -1 makes GLib count up to the closing null in the array above. "@as" then places the
    // finished array into the reply tuple.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@as)", g_variant_new_strv(capabilities, -1)));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "plumdial-test-notification-server", "Plumdial", "1", "1.2"));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "Unknown method");
  }
}

// Called from the main loop for SIGTERM and SIGINT. Keeping the source installed means a repeated
// signal during shutdown does not fall back to killing the process. exit_code is left alone, so a
// normal stop ends with status 0.
gboolean on_signal(gpointer data) {
  g_main_loop_quit(static_cast<Server *>(data)->loop);
  return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char **argv) {
  const char *record_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    // A trailing --record without a file name fails the second condition and falls through to the
    // usage message and status 2.
    if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc) {
      record_path = argv[++i];
    } else {
      std::cerr << "usage: " << argv[0] << " [--record FILE]\n";
      return 2;
    }
  }

  Server server;
  if (record_path != nullptr) {
    // Append mode keeps what an earlier run wrote, so a server restarted on the same file adds to
    // its records.
    server.record = std::fopen(record_path, "a");
    if (server.record == nullptr) {
      std::cerr << "cannot open " << record_path << ": " << g_strerror(errno) << "\n";
      return 1;
    }
  }

  GError *error = nullptr;
  GDBusConnection *connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    std::cerr << "no session bus: " << error->message << "\n";
    g_error_free(error);
    return 1;
  }
  // A bus that goes away ends the loop below instead of killing the process by a signal.
  g_dbus_connection_set_exit_on_close(connection, FALSE);

  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  // The interface list ends with a null pointer. Both interfaces share the same vtable and Server,
  // and they are registered before the name is requested, so nobody who sees "ready" can call too
  // early.
  for (GDBusInterfaceInfo **interface = node->interfaces; *interface != nullptr; ++interface)
    g_dbus_connection_register_object(connection, object_path, *interface, &vtable, &server, nullptr, nullptr);

  server.loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, on_signal, &server);
  g_unix_signal_add(SIGINT, on_signal, &server);
  // Losing the bus counts as a failure: status 1 lets the parent tell it from a requested stop.
  g_signal_connect(connection, "closed", G_CALLBACK(+[](GDBusConnection *, gboolean, GError *, gpointer data) {
                     static_cast<Server *>(data)->exit_code = 1;
                     g_main_loop_quit(static_cast<Server *>(data)->loop);
                   }),
                   &server);

  // Not queued: a test must fail at once when another server already holds the name.
  const guint owner = g_bus_own_name_on_connection(
      connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection *, const gchar *, gpointer) { std::cout << "ready" << std::endl; },
      [](GDBusConnection *, const gchar *name, gpointer data) {
        // Runs both when the name was refused at startup and when it is lost later. In the first
        // case "ready" is not printed, so a parent waiting for that line sees the output end
        // instead.
        std::cerr << "lost or could not own " << name << "\n";
        static_cast<Server *>(data)->exit_code = 1;
        g_main_loop_quit(static_cast<Server *>(data)->loop);
      },
      &server, nullptr);

  g_main_loop_run(server.loop);

  g_bus_unown_name(owner);
  // Messages are sent from a worker thread, so replies and signals may still be queued when the
  // loop ends. Flushing pushes them out before the process exits.
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  g_main_loop_unref(server.loop);
  g_dbus_node_info_unref(node);
  g_object_unref(connection);
  if (server.record != nullptr) std::fclose(server.record);
  return server.exit_code;
}
