// The updater's commands: check, download-and-install with progress events, on GLib's worker
// threads so that the main thread stays free. The restart is the process command's.
#include <glib.h>

#include <iostream>
#include <memory>
#include <mutex>

#include "config.hpp"
#include "shell.hpp"
#include "texts.hpp"
#include "update_install.hpp"

namespace plumdial::linux_shell {

using nlohmann::json;
namespace texts = updater::texts;

namespace {

// The page listens for this exact name, so changing it here alone would silence the progress
// display.
constexpr const char *kProgressEvent = "updater://progress";

struct UpdaterState {
  updates::Installation installation;
  updater::Settings settings;
  std::optional<updater::Offer> offer; // the last update found; touched on the main thread only
  // Raised before the worker starts and lowered in its completion callback, both on the main
  // thread, so it needs no lock.
  bool installing = false;
};

// Built on the first call and kept until exit. Commands copy what a worker needs out of it on the
// main thread, so the worker never reads it.
UpdaterState &state() {
  static UpdaterState instance;
  return instance;
}

// An empty XDG_CONFIG_HOME counts as unset: with home /home/ann the result is then
// /home/ann/.config/plumdial.
std::string config_dir() {
  const char *xdg = g_getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/plumdial";
  return std::string(g_get_home_dir()) + "/.config/plumdial";
}

// Runs `work` on a worker thread and `done` with its result back on the main thread.
template <class T> void on_worker(std::function<T()> work, std::function<void(T)> done) {
  struct Job {
    std::function<T()> work;
    std::function<void(T)> done;
    // Empty until the worker fills it, so T needs no default constructor.
    std::optional<T> result;
  };
  auto *job = new Job{std::move(work), std::move(done), std::nullopt};
  // GTask delivers the completion callback to the main context of the thread that creates the
  // task, so on_worker has to be called on the main thread for `done` to run there.
  GTask *task = g_task_new(
      nullptr, nullptr,
      [](GObject *, GAsyncResult *, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job *>(data));
        job->done(std::move(*job->result));
      },
      job);
  // No destroy function: the completion callback already owns the job through its unique_ptr, and
  // a second owner would free it twice.
  g_task_set_task_data(task, job, nullptr);
  g_task_run_in_thread(task, [](GTask *task, gpointer, gpointer data, GCancellable *) {
    auto *job = static_cast<Job *>(data);
    // The result must be stored before the task returns. From then on the main thread may run
    // `done` and delete the job, so nothing here may touch it afterwards.
    job->result.emplace(job->work());
    g_task_return_boolean(task, TRUE);
  });
  // Drops only the creator's reference; the running task holds its own until the callback has been
  // called.
  g_object_unref(task);
}

// Hands a progress event from the download's thread to the page, in order.
void post_progress(Shell &shell, json payload) {
  struct Post {
    Shell *shell;
    json payload;
  };
  // Sources of equal priority run in the order they were added, and a GTask completes at this
  // priority by default, so events posted during an install reach the page before its reply.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto *post = static_cast<Post *>(data);
        emit_event(*post->shell, kProgressEvent, post->payload);
        return G_SOURCE_REMOVE;
      },
      new Post{&shell, std::move(payload)}, [](gpointer data) { delete static_cast<Post *>(data); });
}

void check(const json &, Reply reply) {
  const auto settings = state().settings;
  using Found = Result<std::optional<updater::Offer>, updater::UpdateError>;
  on_worker<Found>([settings] { return updater::check(settings); },
                   [reply = std::move(reply)](Found found) {
                     if (!found) {
                       std::cerr << "Could not check for Plumdial updates: " << found.error().message << "\n";
                       return reply(CommandError{found.error().message});
                     }
                     // A check that finds nothing clears the earlier offer, while a failed one has
                     // returned above and leaves it in place.
                     state().offer = *found;
                     if (!*found) return reply(json(nullptr));
                     const auto &offer = **found;
                     // A package manager's copy still hears of the update but leaves it to the system.
                     const bool system = state().installation.kind == updates::InstallKind::package_manager;
                     reply(json{{"version", offer.version},
                                {"body", offer.notes},
                                {"date", offer.pub_date},
                                {"installedBySystem", system}});
                   });
}

void install(Shell &shell, const json &, Reply reply) {
  auto &updater = state();
  if (updater.installing) return reply(CommandError{std::string(texts::busy)});
  if (!updater.offer) return reply(CommandError{"There is no update to install"});
  updater.installing = true;
  const auto settings = updater.settings;
  const auto installation = updater.installation;
  // A copy, because a check that completes during the download may replace the stored offer.
  const auto offer = *updater.offer;
  using Installed = Result<void, updater::UpdateError>;
  on_worker<Installed>(
      [&shell, settings, installation, offer] {
        // The events hold this by reference, so they may be called only until download_and_install
        // returns.
        bool started = false;
        updater::DownloadEvents events{
            [&](std::optional<std::int64_t> length) {
              started = true;
              post_progress(
                  shell, {{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
            },
            [&](std::int64_t chunk) {
              post_progress(shell, {{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
            },
            [&] {
              // An empty answer has no first byte to announce it.
              if (!started) post_progress(shell, {{"event", "Started"}, {"data", {{"contentLength", nullptr}}}});
              post_progress(shell, {{"event", "Finished"}, {"data", json::object()}});
            }};
        return updates::download_and_install(settings, installation, offer, events);
      },
      [reply = std::move(reply)](Installed installed) {
        // Lowered before the outcome is looked at, so a failed install can be tried again with the
        // same offer.
        state().installing = false;
        if (!installed) {
          std::cerr << "Could not install the Plumdial update: " << installed.error().message << "\n";
          return reply(CommandError{installed.error().message});
        }
        reply(no_value());
      });
}

} // namespace

void register_update_commands(Shell &shell) {
  auto &updater = state();
  updater.installation = updates::this_installation();
  // Deletes the downloads folder and half-unpacked releases, so it has to come before the install
  // command is registered.
  updates::finish_start(updater.installation);
  std::vector<std::string> notes;
  const char *endpoint = g_getenv("PLUMDIAL_UPDATE_ENDPOINT");
  const char *ca_file = g_getenv("PLUMDIAL_UPDATE_CA_FILE");
  updater.settings =
      updater::load_settings(endpoint && *endpoint ? endpoint : PLUMDIAL_UPDATE_ENDPOINT, std::string(config::version),
                             config_dir() + "/update-keys", ca_file ? ca_file : "", notes);
  for (const auto &line : notes) std::cerr << "Plumdial updates: " << line << "\n";
  shell.commands.add("updater_check", check);
  shell.commands.add("updater_install",
                     [&shell](const json &args, Reply reply) { install(shell, args, std::move(reply)); });
}

} // namespace plumdial::linux_shell
