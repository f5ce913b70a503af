#pragma once
// The status-bar item's shared state: the events last received and what was last shown.
// `sync` runs inside the command on the main thread, `render` runs posted on the main
// thread; both go through one lock, which also serialises drawings.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "presentation.hpp"

namespace plumdial::menu_bar {

// The platform's status-bar item, as drawing needs it. Each call answers an error text,
// or nothing when it worked.
class StatusItem {
public:
  virtual ~StatusItem() = default;
  virtual std::optional<std::string> set_icon(const RgbaImage &image, bool is_template) = 0;
  virtual std::optional<std::string> set_title(const std::string &title) = 0;
  virtual std::optional<std::string> set_tooltip(const std::string &tooltip) = 0;
  virtual std::optional<std::string> set_detail(const std::string &detail) = 0;
};

struct Snapshot {
  std::vector<MenuBarEvent> events;
  std::optional<Presentation> last;
};

class MenuBarState {
public:
  // Replaces the whole list; the caller then schedules a drawing.
  // Fails with "Menu bar state unavailable" when a holder failed while holding the lock.
  std::optional<std::string> replace_events(std::vector<MenuBarEvent> events);

  // Brings `item` up to date at `now`; answers the drawing's error, if any. A null item
  // (not built) is a success that draws nothing.
  std::optional<std::string> render(StatusItem *item, std::int64_t now);

  Snapshot snapshot() const;

private:
  mutable std::mutex mutex_;
  Snapshot snapshot_;
  bool poisoned_ = false;
};

inline constexpr const char *state_unavailable = "Menu bar state unavailable";

} // namespace plumdial::menu_bar
