#pragma once
// The status-bar item's shared state: the events last received and what was last shown.
// `sync` runs inside the command on the main thread, `render` runs posted on the main
// thread; both go through one lock, which also serialises drawings.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../lib/result.hpp"
#include "presentation.hpp"

namespace plumdial::menu_bar {

// Why the status-bar item couldn't be built, updated or drawn: for the log, or for the
// page as a command's error.
struct MenuBarError {
  std::string message;
};

using MenuBarResult = Result<void, MenuBarError>;

// The platform's status-bar item, as drawing needs it.
class StatusItem {
public:
  virtual ~StatusItem() = default;
  virtual MenuBarResult set_icon(const RgbaImage &image, bool is_template) = 0;
  virtual MenuBarResult set_title(const std::string &title) = 0;
  virtual MenuBarResult set_tooltip(const std::string &tooltip) = 0;
  virtual MenuBarResult set_detail(const std::string &detail) = 0;
};

struct Snapshot {
  std::vector<MenuBarEvent> events;
  std::optional<Presentation> last;
};

class MenuBarState {
public:
  // Replaces the whole list; the caller then schedules a drawing.
  // Fails with "Menu bar state unavailable" when a holder failed while holding the lock.
  MenuBarResult replace_events(std::vector<MenuBarEvent> events);

  // Brings `item` up to date at `now`; fails with the drawing's error. A null item (not
  // built) is a success that draws nothing.
  MenuBarResult render(StatusItem *item, std::int64_t now);

  Snapshot snapshot() const;

private:
  mutable std::mutex mutex_;
  Snapshot snapshot_;
  bool poisoned_ = false;
};

inline constexpr const char *state_unavailable = "Menu bar state unavailable";

} // namespace plumdial::menu_bar
