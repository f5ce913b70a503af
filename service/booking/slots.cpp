#include "booking/slots.hpp"

#include <algorithm>
#include <map>

namespace plumdial::booking {

SlotRules rules_of(const BookingSettings &settings) {
  return SlotRules{
      .windows = settings.windows,
      .duration = std::chrono::minutes(settings.duration_minutes),
      .buffer_before = std::chrono::minutes(settings.buffer_before),
      .buffer_after = std::chrono::minutes(settings.buffer_after),
      .notice = std::chrono::minutes(settings.notice_minutes),
      .max_per_day = settings.max_per_day,
      .expires_at = settings.expires_at,
      .zone = calendar::find_zone(settings.timezone),
  };
}

std::vector<Range> compute_slots(const SlotRules &rules, const std::vector<Range> &busy,
                                 const std::vector<calendar::Instant> &link_bookings, calendar::Instant now) {
  std::vector<Range> slots;
  if (!rules.zone || rules.duration <= std::chrono::minutes(0)) return slots;

  // Grow each busy range by the buffers, so that a start is blocked exactly
  // when [s, s + d) meets a grown range, then merge them for one sweep.
  std::vector<Range> blocked;
  blocked.reserve(busy.size());
  for (const auto &range : busy) {
    if (range.end <= range.start) continue;
    blocked.push_back({range.start - rules.buffer_after, range.end + rules.buffer_before});
  }
  std::ranges::sort(blocked, {}, &Range::start);
  std::vector<Range> merged;
  for (const auto &range : blocked) {
    if (!merged.empty() && range.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }

  // Bookings per day of the link's zone: a wall date, never a UTC date, so
  // 23:30 in Los Angeles counts for its own evening, and a night the clocks
  // change is one day like any other.
  std::map<calendar::Days, int> per_day;
  for (const auto &start : link_bookings) {
    ++per_day[date::floor<date::days>(calendar::to_wall(start, rules.zone))];
  }
  const auto full_day = [&](calendar::Instant start) {
    if (!rules.max_per_day) return false;
    auto found = per_day.find(date::floor<date::days>(calendar::to_wall(start, rules.zone)));
    return found != per_day.end() && found->second >= *rules.max_per_day;
  };

  const auto earliest = now + rules.notice;
  auto next_block = merged.begin();
  for (const auto &window : rules.windows) {
    for (auto start = window.start; start + rules.duration <= window.end; start += rules.duration) {
      if (start < earliest) continue;
      if (rules.expires_at && start >= *rules.expires_at) return slots;
      const auto end = start + rules.duration;
      // Windows and their starts only grow, so blocks wholly before this
      // start are behind every later one too.
      while (next_block != merged.end() && next_block->end <= start) ++next_block;
      if (next_block != merged.end() && next_block->start < end) continue;
      if (full_day(start)) continue;
      slots.push_back({start, end});
    }
  }
  return slots;
}

} // namespace plumdial::booking
