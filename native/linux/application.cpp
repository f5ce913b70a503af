// Start-up order, run events and the process lifetime of the Linux shell.
#include <glib-unix.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "app.hpp"
#include "app_icon_linux.hpp"
#include "colour_scheme.hpp"
#include "config.hpp"
#include "engine_choice.hpp"
#include "notifications_linux.hpp"
#include "render_choice.hpp"
#include "result.hpp"
#include "shell.hpp"
#include "update_install.hpp"
#include "url_policy.hpp"

namespace plumdial {

namespace linux_shell {
namespace {

struct StartError {
  std::string message;
};

// Runs once on the main thread after the window exists and before the application is
// reported ready. Later subsystems (reminders, app icon, status item) initialise here.
Result<void, StartError> setup(Shell &shell) {
  venna_notifications_init();
  // A click on one of our notifications brings the window forward.
  plumdial_notifications_set_activation_handler([](void *data) { reveal_main_window(*static_cast<Shell *>(data)); },
                                                &shell);
  plumdial_app_icon_init();
  if (auto started = shell.menu_bar.init(shell); !started) return StartError{started.error().message};
  return {};
}

void on_startup(GApplication *, Shell *shell) {
  register_commands(*shell);
  register_update_commands(*shell);
  install_application_menu(*shell);
  shell->service = start_local_service_if_needed(*shell);
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &shell->initial_prefer_dark, nullptr);
  follow_desktop_colour_scheme(*shell);
  create_web_view(*shell);
  shell->window = create_main_window(*shell);
  if (auto set_up = setup(*shell); !set_up) {
    std::cerr << "Plumdial could not start: " << set_up.error().message << "\n";
    std::exit(1);
  }
  // Application ready.
  reveal_main_window(*shell);
}

// A second launch without URLs arrives here in the running instance: the re-open.
void on_activate(GApplication *, Shell *shell) { reveal_main_window(*shell); }

void on_open(GApplication *, GFile **files, gint count, gchar *, Shell *shell) {
  std::vector<std::string> urls;
  for (gint i = 0; i < count; ++i) {
    gchar *uri = g_file_get_uri(files[i]);
    if (auto link = accept_deep_link(uri, config::identifier))
      urls.push_back(*link);
    else
      std::cerr << "Plumdial ignored a link it could not read: " << printable(uri) << "\n";
    g_free(uri);
  }
  reveal_main_window(*shell);
  if (urls.empty()) return;
  shell->current_urls = urls;
  emit_event(*shell, "deep-link://new-url", urls);
}

void on_shutdown(GApplication *, Shell *shell) {
  shell->menu_bar.stop();
  plumdial_app_icon_on_change(nullptr, nullptr);
  shell->controls_bar = nullptr;
  if (shell->window) gtk_widget_destroy(GTK_WIDGET(shell->window));
  shell->window = nullptr;
  shell->view = nullptr;
  stop_local_service(shell->service);
  shell->service = nullptr;
  if (shell->last_press) gdk_event_free(shell->last_press);
  shell->last_press = nullptr;
}

} // namespace
} // namespace linux_shell

int run(int argc, char **argv) {
  using namespace linux_shell;
  Shell shell;
  // WebKitWebDriver starts the app with the inspector server address in the environment;
  // --automation asks for the same by hand. The flag is ours to read, not GApplication's.
  shell.automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  std::vector<char *> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0)
      shell.automation = true;
    else
      args.push_back(argv[i]);
  }
  args.push_back(nullptr);

  // Before anything of WebKit starts: its processes read the variable when they start.
  if (should_turn_off_dmabuf(g_getenv(kDmabufVariable), render_nodes())) g_setenv(kDmabufVariable, "1", TRUE);
  for (const auto &[name, value] : engine_settings_to_set(g_getenv)) g_setenv(name.c_str(), value.c_str(), TRUE);

  g_set_application_name(config::product_name.data());
  g_set_prgname(config::identifier.data());
  shell.app = gtk_application_new(config::identifier.data(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(shell.app, "startup", G_CALLBACK(on_startup), &shell);
  g_signal_connect(shell.app, "activate", G_CALLBACK(on_activate), &shell);
  g_signal_connect(shell.app, "open", G_CALLBACK(on_open), &shell);
  g_signal_connect(shell.app, "shutdown", G_CALLBACK(on_shutdown), &shell);
  // A polite stop from the session or a terminal ends the loop normally, so the local
  // service is stopped and the page's storage is written out.
  auto quit = +[](gpointer app) -> gboolean {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, quit, shell.app);
  g_unix_signal_add(SIGINT, quit, shell.app);
  const int status = g_application_run(G_APPLICATION(shell.app), static_cast<int>(args.size()) - 1, args.data());
  g_object_unref(shell.app);

  if (shell.restart_requested) {
    // After an update `current` names the new release; otherwise this is the same program again.
    execv(linux_shell::updates::restart_program().c_str(), argv);
    std::cerr << "Plumdial could not restart: " << std::strerror(errno) << "\n";
    return 1;
  }
  return status;
}

} // namespace plumdial
