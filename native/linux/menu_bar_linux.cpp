/*
 * Drives the status item from two threads. The tick thread touches neither the item nor the event
 * list: it only posts tasks, and the main loop runs them. A new list from sync and each 15-second
 * tick therefore share one path, schedule_render and then render. The mutex guards only the stop
 * flag.
 */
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
  // The idle callback runs after this function has returned, so the closure lives on the heap.
  // GLib calls the destroy notifier when the source goes, whether or not it ran.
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

// Without an item this still succeeds and the thread still ticks; set_visible then reports the
// item as unavailable.
menu_bar::MenuBarResult MenuBar::init(Shell &shell) {
  shell_ = &shell;
  auto item = StatusNotifier::create({[this] { reveal_main_window(*shell_); }, [this] { quit_application(*shell_); }});
  if (item) {
    item_ = std::move(item).value();
  } else {
    std::cerr << "Plumdial runs without its menu bar item: " << item.error().message << "\n";
  }
  try {
    thread_ = std::thread([this] { tick_loop(); });
  } catch (const std::system_error &) {
    return menu_bar::MenuBarError{"failed to spawn thread"};
  }
  return {};
}

// The flag changes under the mutex so that the tick thread can't miss the wake-up between testing
// it and going to sleep. The item goes only after the join.
void MenuBar::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  if (thread_.joinable()) thread_.join();
  item_.reset();
}

menu_bar::MenuBarResult MenuBar::sync(std::vector<menu_bar::MenuBarEvent> events) {
  if (auto replaced = state_.replace_events(std::move(events)); !replaced) return replaced;
  schedule_render();
  return {};
}

menu_bar::MenuBarResult MenuBar::set_visible(bool visible) {
  if (!item_) return menu_bar::MenuBarError{"Plumdial menu bar is unavailable"};
  item_->set_visible(visible);
  return {};
}

void MenuBar::schedule_render() {
  post_to_main([this] { render(); });
}

void MenuBar::render() {
  if (auto drawn = state_.render(item_.get(), unix_now()); !drawn)
    std::cerr << "Could not update Plumdial menu bar: " << drawn.error().message << "\n";
}

void MenuBar::tick_loop() {
  // Counting from 1 puts the first refresh at tick 20 instead of at start-up.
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
