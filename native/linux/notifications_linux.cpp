// The reminder scheduler on Linux: our own pending set, armed on a CLOCK_REALTIME timerfd and
// delivered through org.freedesktop.Notifications.
#include "notifications_linux.hpp"

#include <gio/gio.h>
#include <glib-unix.h>
#include <pthread.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "messages.hpp"
#include "pending_store.hpp"

namespace plumdial::notifications {
namespace {

constexpr const char *server_name = "org.freedesktop.Notifications";
constexpr const char *server_path = "/org/freedesktop/Notifications";
constexpr const char *server_interface = "org.freedesktop.Notifications";
constexpr const char *desktop_entry = "app.plumdial.desktop";

// How long a sync may wait to learn whether a notification server is there (the session bus
// connection included), and how long one delivery may take.
constexpr auto server_query_timeout = std::chrono::seconds(10);
constexpr int notify_timeout_ms = 15'000;
// Bounds the wait for cancelled D-Bus calls when a scheduler is torn down.
constexpr auto shutdown_timeout = std::chrono::seconds(5);
// Notifications we sent and the server has not reported closed; a server that never reports
// closing must not make this grow without end.
constexpr std::size_t max_tracked_notifications = 256;
// The timer cannot be set beyond this; later reminders simply wait for a re-arm.
constexpr double latest_timer_second = 253402300799.0; // 9999-12-31T23:59:59Z

double wall_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void log_line(std::string line) {
  line += '\n';
  // One write, so that lines of different threads do not interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string error_text(GError *error) {
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message;
}

bool is_timeout(const GError *error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

enum class Presence { available, unavailable, timed_out };

struct PendingActivation {
  ActivationHandler handler;
  void *data;
};

} // namespace

struct ReminderScheduler::Impl {
  std::string pending_file;

  // PlumdialNotificationLock: one whole sync at a time.
  std::mutex sync_lock;

  // Guards `pending` and the timer. Also held while the file is written, so that saves from
  // a sync and from a delivery land in the order their states were made.
  std::mutex state_mutex;
  PendingSet pending;
  int timer_fd = -1;

  GMainContext *context = nullptr;
  GMainLoop *loop = nullptr;
  GCancellable *cancellable = nullptr;
  std::thread thread;

  std::mutex bus_mutex;
  std::condition_variable bus_settled_changed;
  bool bus_settled = false;
  GDBusConnection *bus = nullptr; // null when the session bus could not be reached

  std::mutex handler_mutex;
  ActivationHandler handler = nullptr;
  void *handler_data = nullptr;

  // Scheduler thread only. A notification id means something only together with the unique
  // bus name of the server that issued it: a restarted server counts from 1 again.
  std::set<std::pair<std::string, guint32>> sent;
  guint action_subscription = 0;
  guint closed_subscription = 0;
  int calls_in_flight = 0;
  bool bus_requested = false;
  // Set when the D-Bus work could not be wound down in time; the instance is then leaked
  // rather than freed under callbacks that may still come.
  bool abandoned = false;

  void run();
  void on_bus(GDBusConnection *connection, GError *error);
  gboolean on_timer();
  void deliver(const std::string &identifier, const PendingReminder &reminder);
  void on_notify_reply(GDBusMessage *reply, GError *error);
  void on_action(const gchar *sender, GVariant *parameters);
  void on_closed(const gchar *sender, GVariant *parameters);

  Presence query_server();
  SyncReport run_sync(std::string_view json);

  void rearm_locked();
  void save_locked();
};

// ---- start and stop -------------------------------------------------------------------------

ReminderScheduler::ReminderScheduler(std::string pending_file) : impl_(std::make_unique<Impl>()) {
  Impl &impl = *impl_;
  impl.pending_file = std::move(pending_file);

  auto loaded = load_pending_file(impl.pending_file);
  if (!loaded.error.empty())
    log_line(std::string(messages::log_store_unreadable) + loaded.error + " (" + impl.pending_file + ")");
  const std::size_t stored = loaded.reminders.size();

  impl.timer_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (impl.timer_fd < 0) log_line(std::string(messages::log_timer_unavailable) + g_strerror(errno));

  {
    std::lock_guard state(impl.state_mutex);
    impl.pending = restore_pending(std::move(loaded.reminders), wall_now());
    if (impl.pending.size() != stored) impl.save_locked();
    impl.rearm_locked();
  }

  impl.context = g_main_context_new();
  impl.loop = g_main_loop_new(impl.context, FALSE);
  impl.cancellable = g_cancellable_new();
  impl.thread = std::thread([&impl] { impl.run(); });
}

ReminderScheduler::~ReminderScheduler() {
  Impl &impl = *impl_;
  g_cancellable_cancel(impl.cancellable);
  // Quitting through the loop's own context: a quit issued before the loop runs would be lost.
  GSource *quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop *>(loop));
        return G_SOURCE_REMOVE;
      },
      impl.loop, nullptr);
  g_source_attach(quit, impl.context);
  g_source_unref(quit);
  impl.thread.join();

  if (impl.abandoned) {
    log_line(std::string(messages::log_bus_unavailable) + "it did not answer at shutdown");
    (void)impl_.release();
    return;
  }
  if (impl.timer_fd >= 0) close(impl.timer_fd);
  if (impl.bus != nullptr) g_object_unref(impl.bus);
  g_object_unref(impl.cancellable);
  g_main_loop_unref(impl.loop);
  g_main_context_unref(impl.context);
}

void ReminderScheduler::Impl::run() {
  pthread_setname_np(pthread_self(), "plumdial-remind");
  g_main_context_push_thread_default(context);

  GSource *timer = nullptr;
  if (timer_fd >= 0) {
    timer = g_unix_fd_source_new(timer_fd, G_IO_IN);
    g_source_set_callback(
        timer, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer self) { return static_cast<Impl *>(self)->on_timer(); }),
        this, nullptr);
    g_source_attach(timer, context);
  }

  // Asynchronous, so that timers run even while the bus is slow to answer.
  bus_requested = true;
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable,
      [](GObject *, GAsyncResult *result, gpointer self) {
        GError *error = nullptr;
        GDBusConnection *connection = g_bus_get_finish(result, &error);
        static_cast<Impl *>(self)->on_bus(connection, error);
        if (error != nullptr) g_error_free(error);
      },
      this);

  g_main_loop_run(loop);

  if (timer != nullptr) {
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  if (bus != nullptr) {
    g_dbus_connection_signal_unsubscribe(bus, action_subscription);
    g_dbus_connection_signal_unsubscribe(bus, closed_subscription);
  }
  // Cancelled calls still report back through this context; wait for them so that nothing
  // calls into a freed scheduler.
  const auto deadline = std::chrono::steady_clock::now() + shutdown_timeout;
  while ((calls_in_flight > 0 || bus_requested) && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(context, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  abandoned = calls_in_flight > 0 || bus_requested;
  g_main_context_pop_thread_default(context);
}

void ReminderScheduler::Impl::on_bus(GDBusConnection *connection, GError *error) {
  bus_requested = false;
  if (connection == nullptr && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    log_line(std::string(messages::log_bus_unavailable) + error->message);
  if (connection != nullptr) {
    // Subscribed on this thread, so the signals are dispatched here.
    action_subscription = g_dbus_connection_signal_subscribe(
        connection, server_name, server_interface, "ActionInvoked", server_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection *, const gchar *sender, const gchar *, const gchar *, const gchar *, GVariant *parameters,
           gpointer self) { static_cast<Impl *>(self)->on_action(sender, parameters); },
        this, nullptr);
    closed_subscription = g_dbus_connection_signal_subscribe(
        connection, server_name, server_interface, "NotificationClosed", server_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection *, const gchar *sender, const gchar *, const gchar *, const gchar *, GVariant *parameters,
           gpointer self) { static_cast<Impl *>(self)->on_closed(sender, parameters); },
        this, nullptr);
  }
  {
    std::lock_guard lock(bus_mutex);
    bus = connection;
    bus_settled = true;
  }
  bus_settled_changed.notify_all();
}

// ---- timer and delivery ---------------------------------------------------------------------

void ReminderScheduler::Impl::rearm_locked() {
  if (timer_fd < 0) return;
  itimerspec setting{}; // all zero: disarmed
  if (!pending.empty()) {
    double next = latest_timer_second;
    for (const auto &[identifier, reminder] : pending) next = std::min(next, reminder.due);
    // Rounded up, so that the timer never fires before the wall clock has reached `due`.
    double seconds = std::floor(next);
    long nanoseconds = static_cast<long>(std::ceil((next - seconds) * 1e9));
    if (nanoseconds >= 1'000'000'000L) {
      seconds += 1;
      nanoseconds -= 1'000'000'000L;
    }
    if (seconds < 0) seconds = 0;
    setting.it_value.tv_sec = static_cast<time_t>(seconds);
    setting.it_value.tv_nsec = nanoseconds;
    // A zero value would disarm; anything in the past fires at once.
    if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0) setting.it_value.tv_nsec = 1;
  }
  // An absolute CLOCK_REALTIME timer follows changes of the system clock and fires on resume
  // when its time passed during suspend; a relative one would run late by the time suspended.
  timerfd_settime(timer_fd, TFD_TIMER_ABSTIME, &setting, nullptr);
}

void ReminderScheduler::Impl::save_locked() {
  const std::string error = save_pending_file(pending_file, encode_pending(pending));
  if (!error.empty()) log_line(std::string(messages::log_store_failed) + error + " (" + pending_file + ")");
}

gboolean ReminderScheduler::Impl::on_timer() {
  std::uint64_t expirations = 0;
  // Nothing to read when a re-arm raced the expiry; the due check below decides either way.
  (void)!read(timer_fd, &expirations, sizeof expirations);

  std::vector<std::pair<std::string, PendingReminder>> due;
  {
    std::lock_guard state(state_mutex);
    const double now = wall_now();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->second.due <= now) {
        due.emplace_back(it->first, std::move(it->second));
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    rearm_locked();
  }
  if (due.empty()) return G_SOURCE_CONTINUE;

  std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) {
    return std::tie(a.second.due, a.second.fire_at) < std::tie(b.second.due, b.second.fire_at);
  });
  for (const auto &[identifier, reminder] : due) deliver(identifier, reminder);

  std::lock_guard state(state_mutex);
  save_locked();
  return G_SOURCE_CONTINUE;
}

void ReminderScheduler::Impl::deliver(const std::string &identifier, const PendingReminder &reminder) {
  if (bus == nullptr) {
    log_line(std::string(messages::log_delivery_failed) + identifier + ": the session bus is unavailable");
    return;
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open Plumdial");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));

  GDBusMessage *message = g_dbus_message_new_method_call(server_name, server_path, server_interface, "Notify");
  g_dbus_message_set_body(message, g_variant_new("(susssasa{sv}i)", "Plumdial", 0u, desktop_entry,
                                                 reminder.title.c_str(), reminder.body.c_str(), &actions, &hints, -1));
  // The message form of the call, because the reply's sender is needed to recognise the
  // notification's signals later.
  ++calls_in_flight;
  g_dbus_connection_send_message_with_reply(
      bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, notify_timeout_ms, nullptr, cancellable,
      [](GObject *source, GAsyncResult *result, gpointer self) {
        GError *error = nullptr;
        GDBusMessage *reply =
            g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error);
        // An error reply arrives as a message; it is a failure all the same.
        if (reply != nullptr && g_dbus_message_to_gerror(reply, &error)) g_clear_object(&reply);
        static_cast<Impl *>(self)->on_notify_reply(reply, error);
        if (reply != nullptr) g_object_unref(reply);
        if (error != nullptr) g_error_free(error);
      },
      this);
  g_object_unref(message);
}

void ReminderScheduler::Impl::on_notify_reply(GDBusMessage *reply, GError *error) {
  --calls_in_flight;
  if (reply == nullptr) {
    // The reminder has left the pending set either way: a server that is gone now would
    // otherwise be retried forever.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      log_line(std::string(messages::log_delivery_failed) + error_text(error));
    return;
  }
  GVariant *body = g_dbus_message_get_body(reply);
  const gchar *sender = g_dbus_message_get_sender(reply);
  if (body == nullptr || sender == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) return;
  guint32 id = 0;
  g_variant_get(body, "(u)", &id);
  if (sent.size() >= max_tracked_notifications) sent.erase(sent.begin());
  sent.emplace(sender, id);
}

void ReminderScheduler::Impl::on_action(const gchar *sender, GVariant *parameters) {
  if (sender == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  guint32 id = 0;
  g_variant_get(parameters, "(u&s)", &id, nullptr);
  // The action key is not looked at: our only action is the default one, and a server may
  // report a click on the notification itself under any key.
  if (!sent.contains({sender, id})) return;

  PendingActivation activation{};
  {
    std::lock_guard lock(handler_mutex);
    activation = {handler, handler_data};
  }
  if (activation.handler == nullptr) return;
  // Always through the default context, even if no one owns it right now: the handler
  // touches GTK, which belongs to the main thread.
  GSource *idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer call) {
        auto *pending = static_cast<PendingActivation *>(call);
        pending->handler(pending->data);
        return G_SOURCE_REMOVE;
      },
      new PendingActivation(activation), [](gpointer call) { delete static_cast<PendingActivation *>(call); });
  g_source_attach(idle, g_main_context_default());
  g_source_unref(idle);
}

void ReminderScheduler::Impl::on_closed(const gchar *sender, GVariant *parameters) {
  if (sender == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
  guint32 id = 0;
  guint32 reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  sent.erase({sender, id});
}

// ---- sync -----------------------------------------------------------------------------------

Presence ReminderScheduler::Impl::query_server() {
  const auto deadline = std::chrono::steady_clock::now() + server_query_timeout;
  GDBusConnection *connection = nullptr;
  {
    std::unique_lock lock(bus_mutex);
    if (!bus_settled_changed.wait_until(lock, deadline, [this] { return bus_settled; })) return Presence::timed_out;
    if (bus == nullptr) return Presence::unavailable;
    connection = G_DBUS_CONNECTION(g_object_ref(bus));
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  GError *error = nullptr;
  // With auto-start, so that a notification daemon started on demand by the bus counts.
  GVariant *reply = g_dbus_connection_call_sync(
      connection, server_name, server_path, server_interface, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(std::max<long long>(left.count(), 1)), nullptr, &error);
  g_object_unref(connection);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return Presence::available;
  }
  const Presence presence = is_timeout(error) ? Presence::timed_out : Presence::unavailable;
  g_error_free(error);
  return presence;
}

SyncReport ReminderScheduler::Impl::run_sync(std::string_view json) {
  auto reminders = parse_reminders(json);
  if (!reminders) return {SyncAnswer::failure(messages::invalid_reminders), {}};

  const Presence presence = query_server();
  // As when the system's settings cannot be read: nothing is changed.
  if (presence == Presence::timed_out) return {SyncAnswer::failure(messages::unreadable_permissions), {}};

  // Without a server nothing could be shown, so none of ours stays pending (as when
  // permission is denied); the next sync schedules them again once a server is back.
  const bool available = presence == Presence::available;
  const double now = wall_now();
  const DesiredSet desired = available ? desired_reminders(std::move(*reminders), now) : DesiredSet{};

  std::lock_guard state(state_mutex);
  const SyncChanges changes = apply_sync(pending, desired, now);
  if (changes.any()) {
    save_locked();
    rearm_locked();
  }
  if (!available) return {SyncAnswer::failure(messages::notifications_unavailable), changes};
  return {SyncAnswer::granted(desired.size()), changes};
}

SyncReport ReminderScheduler::sync(std::string_view json) {
  std::lock_guard whole(impl_->sync_lock);
  SyncReport report = impl_->run_sync(json);
  log_line(answer_log_line(report.answer));
  return report;
}

void ReminderScheduler::set_activation_handler(ActivationHandler handler, void *data) {
  std::lock_guard lock(impl_->handler_mutex);
  impl_->handler = handler;
  impl_->handler_data = data;
}

} // namespace plumdial::notifications

// ---- the process-wide scheduler -------------------------------------------------------------

namespace {

std::once_flag init_once;
std::mutex api_mutex;
plumdial::notifications::ReminderScheduler *scheduler = nullptr; // lives as long as the process
plumdial::notifications::ActivationHandler activation_handler = nullptr;
void *activation_data = nullptr;

} // namespace

extern "C" void venna_notifications_init(void) {
  std::call_once(init_once, [] {
    auto *created = new plumdial::notifications::ReminderScheduler(
        plumdial::notifications::pending_file_path(g_getenv("XDG_STATE_HOME"), g_get_home_dir()));
    std::lock_guard lock(api_mutex);
    created->set_activation_handler(activation_handler, activation_data);
    scheduler = created;
  });
}

extern "C" char *venna_notifications_sync(const char *json) {
  venna_notifications_init();
  const auto report = scheduler->sync(json != nullptr ? std::string_view(json) : std::string_view());
  return g_strdup(plumdial::notifications::answer_json(report.answer).c_str());
}

extern "C" void venna_notifications_free(char *text) { g_free(text); }

extern "C" void plumdial_notifications_set_activation_handler(void (*handler)(void *data), void *data) {
  std::lock_guard lock(api_mutex);
  activation_handler = handler;
  activation_data = data;
  if (scheduler != nullptr) scheduler->set_activation_handler(handler, data);
}
