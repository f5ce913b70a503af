// The commands the page may call. Registering a command here is what allows it.
#include <gdk/gdkwayland.h>

#include <cmath>
#include <iostream>

#include "app_icon_linux.hpp"
#include "config.hpp"
#include "icon_ids.hpp"
#include "native_records.hpp"
#include "notifications_linux.hpp"
#include "shell.hpp"
#include "url_policy.hpp"

namespace plumdial::linux_shell {

using nlohmann::json;

namespace {

CommandResult start_dragging(Shell &shell) {
  // The page asks on its own mouse-down, so the press that started it is the last one seen.
  if (!shell.last_press || !shell.window) return CommandError{"No mouse button is pressed on the window"};
  // The move request carries the original press's button, root coordinates and time, which the
  // window system uses to tie the drag to that press. The reply only says that the move was
  // requested, not that it ended.
  const auto *press = reinterpret_cast<GdkEventButton *>(shell.last_press);
  gtk_window_begin_move_drag(shell.window, static_cast<gint>(press->button), static_cast<gint>(press->x_root),
                             static_cast<gint>(press->y_root), press->time);
  return no_value();
}

// Takes three cases: "dark", "light" or no value, which returns the window to the desktop's
// preference. An unknown name returns before anything is stored, so the current theme and the
// page_theme_chosen flag stay as they were.
CommandResult set_theme(Shell &shell, const std::optional<std::string> &theme) {
  GtkSettings *settings = gtk_settings_get_default();
  if (!settings) return CommandError{"The window theme is unavailable"};
  gboolean dark = shell.initial_prefer_dark; // no theme: follow the system again
  if (theme == "dark")
    dark = TRUE;
  else if (theme == "light")
    dark = FALSE;
  else if (theme)
    return CommandError{"Unknown window theme: " + printable(*theme)};
  // While this is set, desktop_prefers_dark records changes without applying them. If the page
  // picks light and the desktop then turns dark, the window stays light; when the page clears its
  // theme, the dark value recorded meanwhile is applied by the line below.
  shell.page_theme_chosen = theme.has_value();
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  return no_value();
}

CommandResult set_zoom(Shell &shell, double factor) {
  // NaN compares false with both bounds and would pass a range test alone, hence the separate
  // check. The limits 0.25 and 5 are themselves accepted.
  if (!std::isfinite(factor) || factor < 0.25 || factor > 5) return CommandError{"Zoom must be between 25% and 500%"};
  webkit_web_view_set_zoom_level(shell.view, factor);
  return no_value();
}

// Answers exactly once: at once when external_url rejects the link, otherwise from the launch
// callback. What gets launched is the string external_url returned, not the page's own text.
void open_url(const std::string &requested, Reply reply) {
  const auto url = external_url(requested);
  if (!url) {
    reply(CommandError{"Plumdial opens only web, mail and phone links"});
    return;
  }
  // The launch finishes after this function has returned, so the reply moves to the heap and
  // passes through the C callback as a raw pointer. The callback takes it back into a unique_ptr,
  // which frees it on both outcomes.
  auto *pending = new Reply(std::move(reply));
  g_app_info_launch_default_for_uri_async(
      url->c_str(), nullptr, nullptr,
      [](GObject *, GAsyncResult *result, gpointer data) {
        std::unique_ptr<Reply> reply(static_cast<Reply *>(data));
        GError *error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*reply)(no_value());
        } else {
          (*reply)(CommandError{std::string("Could not open the link: ") + error->message});
          g_error_free(error);
        }
      },
      pending);
}

// sync_reminders runs off the main thread: decoding and validation on a worker, then the
// blocking hand-over to the scheduler on the same worker. The reply comes back on the main
// thread, where the task was created.
struct ReminderJob {
  // Shared by the two threads without a lock, because they use it in turn: the worker fills in
  // result, and the main thread reads it only once the task has finished. The preset error is what
  // the page gets if the scheduler returns no answer.
  json args;
  Reply reply;
  CommandResult result = CommandError{"Notifications could not be scheduled"};
};

// Returns TRUE to the task on every path, even after a failure, since the page's error travels in
// job->result. A GError in the completion callback therefore means that the task itself failed.
void sync_reminders_on_worker(GTask *task, gpointer, gpointer data, GCancellable *) {
  auto *job = static_cast<ReminderJob *>(data);
  auto decoded = decode_reminders(job->args);
  if (!decoded) {
    job->result = CommandError{decoded.error().message};
    return g_task_return_boolean(task, TRUE);
  }
  std::string text;
  try {
    // An exception must not leave this function, which GLib's C code calls on its own thread, so a
    // JSON failure becomes the command's error here.
    text = encode_reminders(*decoded);
  } catch (const json::exception &error) {
    job->result = CommandError{error.what()};
    return g_task_return_boolean(task, TRUE);
  }
  // The scheduler takes a C string, which ends at the first NUL: the rest of the list would be cut
  // off without notice.
  if (text.find('\0') != std::string::npos) {
    job->result = CommandError{"The reminders contain a NUL byte"};
    return g_task_return_boolean(task, TRUE);
  }
  char *answer = venna_notifications_sync(text.c_str());
  if (!answer) return g_task_return_boolean(task, TRUE); // "Notifications could not be scheduled"
  // Makes a repaired copy, so the scheduler's buffer can go back to its own free function straight
  // away; the copy belongs to GLib and is released with g_free.
  gchar *valid = g_utf8_make_valid(answer, -1);
  venna_notifications_free(answer);
  // The false argument turns exceptions off: text that doesn't parse gives a discarded value,
  // which is tested below.
  json parsed = json::parse(valid, nullptr, false);
  g_free(valid);
  if (parsed.is_discarded())
    job->result = CommandError{"The scheduler's answer is not valid JSON"};
  else
    job->result = std::move(parsed);
  g_task_return_boolean(task, TRUE);
}

// The job owns a copy of the arguments, as the caller's reference need not last until the worker
// reads them.
void sync_reminders(const json &args, Reply reply) {
  auto *job = new ReminderJob{args, std::move(reply)};
  GTask *task = g_task_new(
      nullptr, nullptr,
      [](GObject *, GAsyncResult *result, gpointer data) {
        std::unique_ptr<ReminderJob> job(static_cast<ReminderJob *>(data));
        GError *error = nullptr;
        if (!g_task_propagate_boolean(G_TASK(result), &error)) {
          job->result = CommandError{error ? error->message : "The reminder worker failed"};
          if (error) g_error_free(error);
        }
        // The reply runs before the unique_ptr deletes the job that holds it.
        job->reply(std::move(job->result));
      },
      job);
  g_task_set_task_data(task, job, nullptr); // what the worker receives; the callback owns it
  g_task_run_in_thread(task, sync_reminders_on_worker);
  // GLib keeps its own reference while the task runs, so this one can be dropped now.
  g_object_unref(task);
}

} // namespace

// The handlers keep a reference to the shell, so it has to outlive the command table. Those added
// with add_sync return their result, while those added with add receive a Reply and may answer
// later. Where Args is used, the value is read first and used only after ok() confirms it.
void register_commands(Shell &shell) {
  auto &commands = shell.commands;
  commands.add_sync("sync_menu_bar", [&shell](const json &raw) -> CommandResult {
    auto decoded = decode_menu_bar_events(raw);
    if (!decoded) return CommandError{decoded.error().message};
    // Success means that the list was accepted; the drawing follows in a later turn of the main
    // loop.
    auto synced = shell.menu_bar.sync(std::move(decoded).value());
    if (!synced) return CommandError{synced.error().message};
    return no_value();
  });
  commands.add_sync("set_menu_bar_visible", [&shell](const json &raw) -> CommandResult {
    Args args("set_menu_bar_visible", raw);
    bool visible = args.boolean("visible");
    if (!args.ok()) return args.failure();
    auto shown = shell.menu_bar.set_visible(visible);
    if (!shown) return CommandError{shown.error().message};
    return no_value();
  });
  commands.add("sync_reminders", sync_reminders);
  commands.add_sync("get_app_icon", [](const json &) -> CommandResult {
    // JSON text must be valid UTF-8, and the library throws on serialising anything else, so the
    // id is repaired first.
    gchar *id = g_utf8_make_valid(plumdial_app_icon_get(), -1);
    json icon = std::string(id);
    g_free(id);
    return icon;
  });
  commands.add_sync("set_app_icon", [](const json &raw) -> CommandResult {
    Args args("set_app_icon", raw);
    std::string icon = args.string("icon");
    if (!args.ok()) return args.failure();
    if (!app_icon::is_icon_id(icon)) return CommandError{"Unknown Dock icon"};
    plumdial_app_icon_set(icon.c_str());
    return no_value();
  });
  // Whether the desktop shows the icon a running window sets: Wayland compositors draw the
  // launcher's icon instead, and the chooser says so rather than pretend.
  commands.add_sync("app_icon_shown", [](const json &) -> CommandResult {
    GdkDisplay *display = gdk_display_get_default();
    // Having no display counts as shown, as does X11; only a Wayland display gives false.
    json shown = !(display && GDK_IS_WAYLAND_DISPLAY(display));
    return shown;
  });
  commands.add_sync("window_start_dragging", [&shell](const json &) { return start_dragging(shell); });
  // Where the window's own controls are drawn; later changes arrive as "window-controls".
  commands.add_sync("window_controls",
                    [&shell](const json &) -> CommandResult { return controls_json(shell.controls); });
  commands.add_sync("window_set_theme", [&shell](const json &raw) -> CommandResult {
    Args args("window_set_theme", raw);
    // A null theme is a valid argument here and reaches set_theme as an empty optional.
    auto theme = args.nullable_string("theme");
    return args.ok() ? set_theme(shell, theme) : args.failure();
  });
  commands.add_sync("webview_set_zoom", [&shell](const json &raw) -> CommandResult {
    Args args("webview_set_zoom", raw);
    double factor = args.number("factor");
    return args.ok() ? set_zoom(shell, factor) : args.failure();
  });
  commands.add("opener_open_url", [](const json &raw, Reply reply) {
    Args args("opener_open_url", raw);
    std::string url = args.string("url");
    if (!args.ok()) return reply(args.failure());
    open_url(url, std::move(reply));
  });
  commands.add_sync("deep_link_get_current", [&shell](const json &) -> CommandResult {
    // The page gets null, not an empty list, when no links are stored.
    return shell.current_urls ? json(*shell.current_urls) : json(nullptr);
  });
  commands.add_sync("process_restart", [&shell](const json &) {
    // Set before the quit request, so the flag is already in place when the main loop ends.
    shell.restart_requested = true;
    g_application_quit(G_APPLICATION(shell.app));
    return no_value();
  });
}

} // namespace plumdial::linux_shell
