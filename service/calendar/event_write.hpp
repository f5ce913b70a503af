// One change to a calendar, as a change plan computes it and the store writes
// it: kept here so that planning a change needs nothing from the store.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "calendar/model.hpp"

namespace plumdial::calendar {

// Written in one transaction: every `expect` entry (event id → version read
// before the change was computed) must still hold, else nothing is written.
// `put` rows replace the row of the same id or are added; `remove` ids are
// deleted.
struct EventWrite {
  std::vector<std::pair<std::string, std::int64_t>> expect;
  std::vector<EventRecord> put;
  std::vector<std::string> remove;
};

} // namespace plumdial::calendar
