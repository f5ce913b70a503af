#include "menu_bar_linux.hpp"

#include <chrono>
#include <iostream>

#include "shell.hpp"

namespace plumdial::linux_shell {

namespace {

std::int64_t unix_now() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? 0 : seconds;
}

// Work handed to the main thread; the menu bar outlives every posted task because the
// thread is joined and the loop drained before it goes.
template <class F> void post_to_main(F &&work) {
  auto *task = new std::function<void()>(std::forward<F>(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()> *>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

} // namespace

std::optional<std::string> MenuBar::init(Shell &shell) {
  shell_ = &shell;
  std::string error;
  item_ =
      StatusNotifier::create({[this] { reveal_main_window(*shell_); }, [this] { quit_application(*shell_); }}, error);
  if (!item_) std::cerr << "Plumdial runs without its menu bar item: " << error << "\n";
  try {
    thread_ = std::thread([this] { tick_loop(); });
  } catch (const std::system_error &) {
    return "failed to spawn thread";
  }
  return std::nullopt;
}

void MenuBar::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  if (thread_.joinable()) thread_.join();
  item_.reset();
}

std::optional<std::string> MenuBar::sync(std::vector<menu_bar::MenuBarEvent> events) {
  if (auto error = state_.replace_events(std::move(events))) return error;
  schedule_render();
  return std::nullopt;
}

std::optional<std::string> MenuBar::set_visible(bool visible) {
  if (!item_) return "Plumdial menu bar is unavailable";
  item_->set_visible(visible);
  return std::nullopt;
}

void MenuBar::schedule_render() {
  post_to_main([this] { render(); });
}

void MenuBar::render() {
  if (auto error = state_.render(item_.get(), unix_now()))
    std::cerr << "Could not update Plumdial menu bar: " << *error << "\n";
}

void MenuBar::tick_loop() {
  for (std::uint64_t counter = 1;; ++counter) {
    std::unique_lock lock(stop_mutex_);
    if (stop_signal_.wait_for(lock, std::chrono::seconds(15), [this] { return stopping_; })) return;
    lock.unlock();
    schedule_render();
    // Every 300 seconds the page reloads the feed the item shows.
    if (counter % 20 == 0) post_to_main([this] { emit_event(*shell_, "menu-bar-refresh", nullptr); });
  }
}

} // namespace plumdial::linux_shell
