#pragma once
// The status-bar item's life in the app: built hidden at start-up, redrawn on the main
// thread, ticked by its own thread every 15 seconds.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "state.hpp"
#include "status_notifier.hpp"

namespace plumdial::linux_shell {

struct Shell;

class MenuBar {
public:
  // Builds the item (hidden) and starts the thread; fails when the thread can't start.
  menu_bar::MenuBarResult init(Shell &shell);
  void stop();

  // Replaces the list and posts a drawing; the command's result.
  menu_bar::MenuBarResult sync(std::vector<menu_bar::MenuBarEvent> events);
  menu_bar::MenuBarResult set_visible(bool visible);

  // Whether a desktop panel shows the item now: registered with a status area's watcher and
  // not hidden by the user. Only then is the item a way back to a hidden window.
  bool shown_in_status_area() const { return item_ && item_->registered() && item_->visible(); }

  void schedule_render();
  menu_bar::MenuBarState &state() { return state_; }

private:
  void render();
  void tick_loop();

  Shell *shell_ = nullptr;
  menu_bar::MenuBarState state_;
  std::unique_ptr<StatusNotifier> item_;
  std::thread thread_;
  std::mutex stop_mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
};

} // namespace plumdial::linux_shell
