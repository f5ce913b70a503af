/*
 * Puts an icon with a small menu in the desktop's panel by exporting two objects on the session
 * bus, one for the item and one for its menu. Setters store the new value and then send a signal,
 * and a later property read or menu call is answered from those stored members. Separately, the
 * item announces its bus name to the panel's watcher each time one appears, which is what gets it
 * displayed. GDBus runs the callbacks in the main context of the thread that built the object, so
 * that thread's loop must run, and they hold a bare pointer to the object until its destructor
 * withdraws them.
 */
#include "status_notifier.hpp"

#include <unistd.h>

#include <atomic>

namespace plumdial::linux_shell {

namespace {

// The watcher is told only a bus name, and by the StatusNotifierItem convention the item is then
// looked up at this path, so it cannot be changed freely.
constexpr const char *item_path = "/StatusNotifierItem";
// Unlike the item's path this one is announced, through the Menu property, so registration and
// property must both use this constant.
constexpr const char *menu_path = "/MenuBar";
constexpr const char *item_interface = "org.kde.StatusNotifierItem";
constexpr const char *menu_interface = "com.canonical.dbusmenu";
constexpr const char *watcher_name = "org.kde.StatusNotifierWatcher";

// GDBus answers introspection from this text and refuses calls and reads it does not list. A
// property added here also needs a branch in get_item_property, and one added only there is never
// reached.
constexpr const char *item_xml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <property name="XAyatanaOrderingIndex" type="u" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)XML";

// Must agree with call_menu_method and get_menu_property: GDBus checks incoming argument types
// against this text, which is why the handlers can unpack parameters with fixed formats.
constexpr const char *menu_xml = R"XML(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)XML";

// Menu rows: the detail row, a separator, "Open Plumdial", "Quit Plumdial".
enum MenuId : int { root = 0, detail_row = 1, separator = 2, open_row = 3, quit_row = 4 };

// The element type is spelled out because an array without children gives GLib nothing to infer it
// from. The result is a floating reference, taken over by whatever it is put into or returned to.
GVariant *empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

} // namespace

// Blocks until the session bus is connected or has failed; without a bus the caller gets the GLib
// message as an error and no object. On success the reference to the connection passes to the new
// object, whose destructor releases it.
Result<std::unique_ptr<StatusNotifier>, menu_bar::MenuBarError> StatusNotifier::create(Actions actions) {
  GError *failure = nullptr;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!bus) {
    menu_bar::MenuBarError error{failure->message};
    g_error_free(failure);
    return error;
  }
  return std::unique_ptr<StatusNotifier>(new StatusNotifier(bus, std::move(actions)));
}

// Fills the icon, tooltip and detail first, then exports the objects, then asks for the name, and
// watches for the panel last. A panel that hears of the item can therefore read its properties and
// menu straight away.
StatusNotifier::StatusNotifier(GDBusConnection *bus, Actions actions)
    : bus_(bus), actions_(std::move(actions)), icon_(menu_bar::plane()), tooltip_(menu_bar::initial_tooltip),
      detail_(menu_bar::nothing_ahead) {
  static std::atomic<int> instances{0};
  // The process id separates processes and the counter separates items within one: the first item
  // of process 4242 is org.kde.StatusNotifierItem-4242-1, a second one ends in -2.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++instances);
  item_info_ = g_dbus_node_info_new_for_xml(item_xml, nullptr);
  menu_info_ = g_dbus_node_info_new_for_xml(menu_xml, nullptr);

  // The empty third slot is the property setter; every property in both descriptions is read-only.
  static const GDBusInterfaceVTable item_vtable{call_item_method, get_item_property, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable{call_menu_method, get_menu_property, nullptr, {}};
  // Each description holds exactly one interface, hence index 0. A registration that fails returns
  // 0, which the destructor checks before withdrawing it.
  item_object_ = g_dbus_connection_register_object(bus_, item_path, item_info_->interfaces[0], &item_vtable, this,
                                                   nullptr, nullptr);
  menu_object_ = g_dbus_connection_register_object(bus_, menu_path, menu_info_->interfaces[0], &menu_vtable, this,
                                                   nullptr, nullptr);
  name_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                          nullptr, nullptr);
  // Must exist before the watch below starts, because register_with_watcher passes it to its call.
  cancellable_ = g_cancellable_new();
  // Register with the watcher now if there is one, and again whenever one (re)appears. A
  // watcher that goes takes the item off the screen with it.
  watch_id_ = g_bus_watch_name_on_connection(
      bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection *, const char *, const char *, gpointer self) {
        static_cast<StatusNotifier *>(self)->register_with_watcher();
      },
      [](GDBusConnection *, const char *, gpointer self) { static_cast<StatusNotifier *>(self)->registered_ = false; },
      this, nullptr);
}

// Everything that was given `this` has to be withdrawn here, and the connection goes last because
// unregistering the objects still uses it.
StatusNotifier::~StatusNotifier() {
  // A registration call may still be waiting for its reply. Cancelling makes its callback end with
  // G_IO_ERROR_CANCELLED, the one outcome in which it leaves the object alone.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (name_id_) g_bus_unown_name(name_id_);
  if (item_object_) g_dbus_connection_unregister_object(bus_, item_object_);
  if (menu_object_) g_dbus_connection_unregister_object(bus_, menu_object_);
  if (item_info_) g_dbus_node_info_unref(item_info_);
  if (menu_info_) g_dbus_node_info_unref(menu_info_);
  g_object_unref(bus_);
}

// Sends the item's bus name without blocking and records the outcome in registered_ when the reply
// arrives, or after five seconds without one. It runs again for each new watcher, since a
// restarted one knows nothing of earlier items.
void StatusNotifier::register_with_watcher() {
  g_dbus_connection_call(
      bus_, watcher_name, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, cancellable_,
      [](GObject *source, GAsyncResult *result, gpointer self) {
        GError *error = nullptr;
        // Returns either a reply or an error, never both, so each branch frees just the one it
        // has.
        GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
          g_variant_unref(reply);
          static_cast<StatusNotifier *>(self)->registered_ = true;
        } else {
          // Cancelled only when the item is gone: then `self` is too.
          if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            // Any other error means the object is still alive. It stays exported, and the next
            // watcher to appear starts a new attempt.
            static_cast<StatusNotifier *>(self)->registered_ = false;
            g_printerr("Could not update Plumdial menu bar: %s\n", error->message);
          }
          g_error_free(error);
        }
      },
      this);
}

// Broadcasts to whoever listens, as no destination is named. A floating `args` is consumed by the
// call, null stands for a signal without arguments, and a failure to send is not reported to the
// setters.
void StatusNotifier::emit(const char *interface, const char *path, const char *signal, GVariant *args) {
  g_dbus_connection_emit_signal(bus_, nullptr, path, interface, signal, args, nullptr);
}

// Builds a list with a single size, the icon as it was last set. The stored pixels are R, G, B, A,
// so alpha has to move to the front: 10, 20, 30, 255 goes out as 255, 10, 20, 30.
GVariant *StatusNotifier::pixmap() const {
  // ARGB32 in network byte order: A, R, G, B for every pixel.
  GVariantBuilder bytes;
  g_variant_builder_init(&bytes, G_VARIANT_TYPE("ay"));
  // Steps one pixel at a time and reads up to i + 3, so the pixel buffer's length must be a
  // multiple of four.
  for (std::size_t i = 0; i < icon_.pixels.size(); i += 4) {
    g_variant_builder_add(&bytes, "y", icon_.pixels[i + 3]);
    g_variant_builder_add(&bytes, "y", icon_.pixels[i]);
    g_variant_builder_add(&bytes, "y", icon_.pixels[i + 1]);
    g_variant_builder_add(&bytes, "y", icon_.pixels[i + 2]);
  }
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // Adding the inner builder by pointer also ends it, so `bytes` must not be used after this.
  g_variant_builder_add(&list, "(iiay)", icon_.width, icon_.height, &bytes);
  return g_variant_builder_end(&list);
}

menu_bar::MenuBarResult StatusNotifier::set_icon(const menu_bar::RgbaImage &image, bool) {
  // Panels draw the pixmap as given; there is no template tinting to ask for here.
  icon_ = image;
  // The signal carries no image; a panel that wants the new one reads IconPixmap again. The member
  // therefore has to be stored before the signal goes out.
  emit(item_interface, item_path, "NewIcon", nullptr);
  return {};
}

// One stored string serves both Title and XAyatanaLabel, so two signals are sent: the first makes
// readers fetch the title again, the second carries the label itself.
menu_bar::MenuBarResult StatusNotifier::set_title(const std::string &title) {
  title_ = title;
  emit(item_interface, item_path, "NewTitle", nullptr);
  emit(item_interface, item_path, "XAyatanaNewLabel", g_variant_new("(ss)", title_.c_str(), ""));
  return {};
}

menu_bar::MenuBarResult StatusNotifier::set_tooltip(const std::string &tooltip) {
  tooltip_ = tooltip;
  emit(item_interface, item_path, "NewToolTip", nullptr);
  return {};
}

// Changes the text of the menu's first row. The set of rows stays the same, so only that row's
// label is sent and the layout revision is left alone.
menu_bar::MenuBarResult StatusNotifier::set_detail(const std::string &detail) {
  detail_ = detail;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(detail_.c_str()));
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  // The id must match the one menu_item uses, so that the update lands on the right row: here it
  // is (1, {label: new text}).
  g_variant_builder_add(&updated, "(ia{sv})", static_cast<int>(detail_row), &props);
  // The null stands for an empty second array, the list of removed properties.
  emit(menu_interface, menu_path, "ItemsPropertiesUpdated", g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr));
  return {};
}

// Hides the item by status only: the objects, the name and the registration stay, so showing it
// again needs no new registration. Asking for the current state sends nothing.
void StatusNotifier::set_visible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  emit(item_interface, item_path, "NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

// A plain C callback, so the object arrives through `data`. It returns a new value that GDBus
// takes over, or null with `error` set; null without an error would break the GDBus contract.
GVariant *StatusNotifier::get_item_property(GDBusConnection *, const char *, const char *, const char *,
                                            const char *name, GError **error, gpointer data) {
  auto *self = static_cast<StatusNotifier *>(data);
  const std::string_view property(name);
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string("venna-events");
  if (property == "Title" || property == "XAyatanaLabel") return g_variant_new_string(self->title_.c_str());
  if (property == "XAyatanaLabelGuide") return g_variant_new_string("");
  if (property == "XAyatanaOrderingIndex") return g_variant_new_uint32(0);
  if (property == "Status") return g_variant_new_string(self->visible_ ? "Active" : "Passive");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconPixmap") return self->pixmap();
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return empty_pixmaps();
  if (property == "IconName" || property == "OverlayIconName" || property == "AttentionIconName" ||
      property == "AttentionMovieName")
    return g_variant_new_string("");
  // The four fields are icon name, icon pixmaps, title and description; the tooltip text goes in
  // as the title.
  if (property == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->tooltip_.c_str(), "");
  // Tells the panel to open the menu at the Menu path on a click instead of calling Activate.
  if (property == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (property == "Menu") return g_variant_new_object_path(menu_path);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return nullptr;
}

// Each of the item's methods gets an empty reply, which fits because none of them declares an
// output. Replying is still required, or the caller would wait until its timeout.
void StatusNotifier::call_item_method(GDBusConnection *, const char *, const char *, const char *, const char *,
                                      GVariant *, GDBusMethodInvocation *invocation, gpointer) {
  // The item is a menu: a click opens the menu, which the panel shows from the exported layout.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant *StatusNotifier::get_menu_property(GDBusConnection *, const char *, const char *, const char *,
                                            const char *name, GError **error, gpointer) {
  const std::string_view property(name);
  if (property == "Version") return g_variant_new_uint32(3);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return nullptr;
}

// Builds the property dictionary for one row, shared by the layout and both property queries so
// that they agree. An id outside the enum would yield an empty dictionary, so callers check the
// range first. The result is floating: the caller must pack it into another value or sink and
// release it.
GVariant *StatusNotifier::menu_item(int id) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  switch (id) {
  case root: g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu")); break;
  case detail_row:
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(detail_.c_str()));
    // Greys the row out, as it only shows information; a click on it would match no action in the
    // event handler either.
    g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(FALSE));
    break;
  case separator: g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator")); break;
  case open_row: g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string("Open Plumdial")); break;
  case quit_row: g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string("Quit Plumdial")); break;
  }
  return g_variant_builder_end(&props);
}

// Packs the whole menu as (id, properties, children): the root with four rows, each with an empty
// child list. The order in the loop is the order on screen.
GVariant *StatusNotifier::menu_layout() const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (int id : {detail_row, separator, open_row, quit_row})
    g_variant_builder_add(
        &children, "v",
        g_variant_new("(i@a{sv}@av)", id, menu_item(id), g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
  return g_variant_new("(i@a{sv}av)", static_cast<int>(root), menu_item(root), &children);
}

// Answers the panel's menu calls. Every path must reply exactly once, since returning a value or
// an error also gives up the invocation.
void StatusNotifier::call_menu_method(GDBusConnection *, const char *, const char *, const char *, const char *method,
                                      GVariant *params, GDBusMethodInvocation *invocation, gpointer data) {
  auto *self = static_cast<StatusNotifier *>(data);
  const std::string_view name(method);
  // Works as a range check because the ids run from 0 to 4 without gaps; a new row has to extend
  // the range and move the upper bound.
  auto valid = [](int id) { return id >= root && id <= quit_row; };
  if (name == "GetLayout") {
    gint parent = 0;
    // Only the parent id is read. The requested depth and property names are not consulted, so the
    // reply carries the full set.
    g_variant_get_child(params, 0, "i", &parent);
    if (parent != root) {
      // Only the root has children; a leaf's layout is itself.
      if (!valid(parent))
        return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                     "No menu item %d", parent);
      // For parent 3 this gives (3, {label: Open Plumdial}, []).
      GVariant *leaf = g_variant_new("(i@a{sv}@av)", parent, self->menu_item(parent),
                                     g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, leaf));
    }
    return g_dbus_method_invocation_return_value(invocation,
                                                 g_variant_new("(u@(ia{sv}av))", self->revision_, self->menu_layout()));
  }
  if (name == "GetGroupProperties") {
    GVariantIter *ids = nullptr;
    g_variant_get_child(params, 0, "ai", &ids);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gint id;
    // Unknown ids are left out rather than failing the whole call: a request for 1 and 9 returns
    // only row 1.
    while (g_variant_iter_next(ids, "i", &id))
      if (valid(id)) g_variant_builder_add(&out, "(i@a{sv})", id, self->menu_item(id));
    g_variant_iter_free(ids);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  }
  if (name == "GetProperty") {
    gint id;
    const char *property;
    g_variant_get(params, "(i&s)", &id, &property);
    // An unknown row and a row without that property both end with a null value and share the
    // error below.
    GVariant *props = valid(id) ? self->menu_item(id) : nullptr;
    GVariant *value = props ? g_variant_lookup_value(props, property, nullptr) : nullptr;
    // Nothing has taken over the floating dictionary here, so it is sunk to own it and then
    // released.
    if (props) g_variant_unref(g_variant_ref_sink(props));
    if (!value)
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "No property %s on menu item %d", property, id);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }
  if (name == "Event" || name == "EventGroup") {
    // Other event kinds, such as hovering, are ignored, and so is a click on a row without an
    // action or one whose callback was not supplied.
    auto handle = [self](int id, const char *event) {
      if (std::string_view(event) != "clicked") return;
      if (id == open_row && self->actions_.open) self->actions_.open();
      if (id == quit_row && self->actions_.quit) self->actions_.quit();
    };
    if (name == "Event") {
      gint id;
      const char *event;
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      // The reply goes out before the action runs, so the panel is not kept waiting while the
      // window opens or the application quits.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      handle(id, event);
      return;
    }
    GVariantIter *events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Holds copies of the event names, because the strings read in the loop point into the
    // message. That lets the actions wait until the reply has been sent.
    std::vector<std::pair<int, std::string>> clicks;
    gint id;
    const char *event;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      // With events for rows 3 and 9, the reply lists 9 as an error and the open action still runs
      // for 3.
      if (valid(id))
        clicks.emplace_back(id, event);
      else
        g_variant_builder_add(&errors, "i", id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (const auto &[clicked, what] : clicks) handle(clicked, what.c_str());
    return;
  }
  // No refresh is needed before opening, because set_detail announces a changed label as soon as
  // it is set.
  if (name == "AboutToShow") return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  if (name == "AboutToShowGroup")
    return g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No method %s", method);
}

} // namespace plumdial::linux_shell
