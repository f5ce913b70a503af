#include "state.hpp"

#include <algorithm>

namespace plumdial::menu_bar {

MenuBarResult MenuBarState::replace_events(std::vector<MenuBarEvent> events) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return MenuBarError{state_unavailable};
  snapshot_.events = std::move(events);
  return {};
}

MenuBarResult MenuBarState::render(StatusItem *item, std::int64_t now) {
  // A poisoned lock is used anyway: drawing only reads the list and replaces `last`.
  std::lock_guard lock(mutex_);
  // If anything below throws, the snapshot may be half-changed: later syncs refuse it.
  struct PoisonOnUnwind {
    bool &flag;
    int exceptions = std::uncaught_exceptions();
    ~PoisonOnUnwind() {
      if (std::uncaught_exceptions() > exceptions) flag = true;
    }
  } guard{poisoned_};

  auto &events = snapshot_.events;
  events.erase(std::remove_if(events.begin(), events.end(), [now](const MenuBarEvent &e) { return e.end <= now; }),
               events.end());
  Presentation p = presentation(events, now);
  if (snapshot_.last == p || !item) return {};

  if (!snapshot_.last || snapshot_.last->color != p.color) {
    auto drawn = p.color ? item->set_icon(color_bar(*p.color), false) : item->set_icon(plane(), true);
    if (!drawn) return drawn;
  }
  if (auto drawn = item->set_title(p.title); !drawn) return drawn;
  if (auto drawn = item->set_tooltip(p.detail); !drawn) return drawn;
  if (auto drawn = item->set_detail(p.detail); !drawn) return drawn;
  snapshot_.last = std::move(p);
  return {};
}

Snapshot MenuBarState::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

} // namespace plumdial::menu_bar
