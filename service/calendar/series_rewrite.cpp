#include "calendar/series_rewrite.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "calendar/event_rows.hpp"
#include "calendar/recurrence_lines.hpp"
#include "common/text.hpp"

namespace plumdial::calendar {

namespace {

using std::chrono::seconds;

// How a series' times move. Every point p of the old series (a wall time, or
// a date as its midnight) lands at base(p) + shift, where base keeps p when
// the series stays or becomes timed and takes its day when it becomes
// all-day. The shift is what the user did to the opened occurrence, read on
// the series' own wall clock: a weekly Monday 09:00 series in Asia/Tokyo
// moved by an hour from a calendar shown in New York moves to 10:00 Tokyo
// time on Mondays, whatever New York's clocks did that week.
struct Rhythm {
  bool old_all_day = false;
  bool new_all_day = false;
  const date::time_zone *old_zone = nullptr;
  const date::time_zone *new_zone = nullptr;
  bool moves = false;
  seconds shift{0};
  seconds length{0};  // timed: each plain occurrence's length afterwards
  date::days days{1}; // all-day: likewise

  bool kind_changes() const { return old_all_day != new_all_day; }
  Wall operator()(Wall point) const { return (new_all_day ? Wall{date::floor<date::days>(point)} : point) + shift; }
  // A stored point of the old series as the new series stores it.
  std::string moved(const std::string &text) const {
    if (!moves) return text;
    auto point = read_point(text, old_all_day);
    return point ? write_point((*this)(*point), new_all_day) : text;
  }
};

Rhythm rhythm_for(const SeriesEdit &edit, const EventRecord &master, const date::time_zone *floating) {
  const auto &shown = edit.shown.occurrence;
  const auto &wanted = edit.wanted;
  Rhythm r;
  r.old_all_day = master.all_day;
  r.old_zone = zone_of(master, floating);
  // The kind changes only when the user changed it on the occurrence.
  r.new_all_day = wanted.all_day != shown.all_day ? wanted.all_day : master.all_day;
  const auto &request = edit.request;
  const bool zone_changes =
      !r.new_all_day && request.zone_given && (master.all_day || request.zone->name() != master.zone);
  r.new_zone = zone_changes ? request.zone : r.old_zone;
  r.moves = r.kind_changes() || zone_changes || !same_time(shown, wanted);

  r.length = master.all_day ? seconds{0} : timed_length(master, r.old_zone);
  const auto master_days = [&] {
    auto first = parse_date(master.start), last = parse_date(master.end);
    return first && last ? std::max(date::days{1}, *last - *first) : date::days{1};
  }();
  r.days = master_days;
  if (!r.moves) return r;

  const Wall from = shown.all_day ? Wall{shown.start_day} : to_wall(shown.start, r.old_zone);
  const Wall to = wanted.all_day ? Wall{wanted.start_day} : to_wall(wanted.start, r.new_zone);
  r.shift = to - (r.new_all_day ? Wall{date::floor<date::days>(from)} : from);
  // A length the user changed applies to the series; one they left alone
  // stays the series' own (the opened occurrence may have had its own).
  const bool same_kind_as_shown = shown.all_day == wanted.all_day;
  if (wanted.all_day) {
    const auto wanted_days = wanted.end_day - wanted.start_day;
    if (!same_kind_as_shown || !master.all_day || wanted_days != shown.end_day - shown.start_day) r.days = wanted_days;
  } else {
    const auto wanted_length = wanted.end - wanted.start;
    if (!same_kind_as_shown || master.all_day || wanted_length != shown.end - shown.start) r.length = wanted_length;
  }
  return r;
}

std::string compact_wall(Wall wall) { return date::format("%Y%m%dT%H%M%S", wall); }
std::string compact_day(Wall wall) { return date::format("%Y%m%d", date::floor<date::days>(wall)); }

// The rule's UNTIL moved with the rhythm, so the series keeps its number of
// occurrences; written in the form the new kind of series reads. It is first
// brought down to the series' last start it allows (its time of day on the
// UNTIL's day, or the day before): 18:29 on the 3rd for a series at 18:30
// means the 2nd, also once the series is all-day.
std::string moved_until(const std::string &rrule, const EventRecord &master, const Rhythm &r) {
  auto until = rule_part(rrule, "UNTIL");
  if (!r.moves || !until) return rrule;
  auto written = parse_basic_time(*until);
  if (!written) return rrule;
  std::optional<Wall> point;
  if (written->day) point = Wall{*written->day};
  if (written->utc) point = to_wall(*written->utc, r.old_zone);
  if (written->wall) point = written->wall;
  auto start = read_point(master.start, master.all_day);
  if (!point || !start) return rrule;
  const bool several_a_day = rule_part(rrule, "BYHOUR") || rule_part(rrule, "BYMINUTE") || rule_part(rrule, "BYSECOND");
  if (!several_a_day) {
    const auto time_of_day = *start - Wall{date::floor<date::days>(*start)};
    Wall last = Wall{date::floor<date::days>(*point)} + time_of_day;
    if (last > *point) last -= date::days{1};
    point = last;
  }
  const Wall moved = r(*point);
  std::string value;
  if (r.new_all_day) {
    value = compact_day(moved);
  } else if (written->wall) {
    value = compact_wall(moved);
  } else {
    value = compact_utc(to_utc(moved, r.new_zone));
  }
  return with_rule_part(rrule, "UNTIL", value);
}

// The rule's weekdays and days of the month moved by whole days, so a series
// moved from Mondays to Tuesdays repeats on Tuesdays; with an INTERVAL the
// week start moves too, so the same days keep falling into one week.
// Weekdays with an ordinal (the 2nd Monday) and month days that would leave
// 1–28 stay as they are: no day shift keeps their meaning. `keep` names the
// parts the user wrote anew in this change, which are taken as written.
std::string moved_days(const std::string &rrule, int days, const std::function<bool(std::string_view)> &keep) {
  if (days == 0) return rrule;
  static constexpr std::string_view kWeekdays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  auto shifted = [&](std::string_view code) {
    auto found = std::ranges::find(kWeekdays, code);
    if (found == std::end(kWeekdays)) return std::string(code);
    const auto index = static_cast<int>(found - std::begin(kWeekdays));
    return std::string(kWeekdays[((index + days) % 7 + 7) % 7]);
  };
  std::string out = rrule;
  auto byday = rule_part(rrule, "BYDAY");
  if (byday && !keep("BYDAY")) {
    std::string moved;
    for (auto item : text::split(*byday, ',')) moved += (moved.empty() ? "" : ",") + shifted(item);
    out = with_rule_part(out, "BYDAY", moved);
    const auto interval = rule_part(rrule, "INTERVAL");
    if (rule_part(rrule, "FREQ") == "WEEKLY" && interval && std::atoi(interval->c_str()) > 1 && !keep("WKST")) {
      out = with_rule_part(out, "WKST", shifted(rule_part(rrule, "WKST").value_or("MO")));
    }
  }
  auto bymonthday = rule_part(rrule, "BYMONTHDAY");
  if (bymonthday && !keep("BYMONTHDAY")) {
    std::string moved;
    bool fits = true;
    for (auto item : text::split(*bymonthday, ',')) {
      const int day = std::atoi(std::string(item).c_str());
      fits = fits && day >= 1 && day + days >= 1 && day + days <= 28;
      moved += (moved.empty() ? "" : ",") + std::to_string(day + days);
    }
    if (fits) out = with_rule_part(out, "BYMONTHDAY", moved);
  }
  return out;
}

void sort_unique(std::vector<std::string> &list) {
  std::ranges::sort(list);
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// The occurrence's own times as the user saw them.
std::optional<Occurrence> own_times(const EventRecord &row, const date::time_zone *floating) {
  return original_occurrence(row, row.start, floating);
}

// Moves a series row (the master, or the new half of a split) with the
// rhythm: its start, length, extra and excluded dates and UNTIL.
void move_series_row(EventRecord &series, const Rhythm &r, const SeriesEdit &edit, bool rule_replaced,
                     const std::string &stored_rule) {
  if (!r.moves) return;
  const EventRecord before_move = series;
  auto start = read_point(series.start, r.old_all_day);
  if (!start) return;
  const Wall new_start = r(*start);
  // The series' own first start keeps the pass of a repeated hour the user
  // put it in; later occurrences read a repeated wall time as its first pass.
  const bool later = !r.new_all_day && !edit.wanted.all_day && new_start == to_wall(edit.wanted.start, r.new_zone) &&
                     is_later_of_repeat(edit.wanted.start, r.new_zone);
  place(series, new_start, r.new_all_day, r.new_zone, later, r.length, r.days);
  for (auto *list : {&series.exdates, &series.rdates}) {
    for (auto &point : *list) point = r.moved(point);
    sort_unique(*list);
  }
  // A part the user wrote anew in this change is theirs; the parts they
  // left as they were move with the rhythm.
  auto keep = [&](std::string_view name) {
    return rule_replaced && rule_part(series.rrule, name) != rule_part(stored_rule, name);
  };
  if (!keep("UNTIL")) series.rrule = moved_until(series.rrule, before_move, r);
  const auto days = date::floor<date::days>(new_start) - date::floor<date::days>(*start);
  series.rrule = moved_days(series.rrule, static_cast<int>(days.count()), keep);
}

// The request's repeat lines, read in the series' frame before the change
// (they name the original starts the editor was shown). Nothing when the
// request leaves them as stored; `rule_replaced` when its RRULE differs.
std::optional<Checked<Recurrence>> requested_lines(const SeriesEdit &edit, const EventRecord &master, const Rhythm &r) {
  const auto &lines = edit.request.recurrence_rules;
  if (!lines || *lines == recurrence_lines(master)) return std::nullopt;
  return read_recurrence_lines(*lines, master.all_day, r.old_zone);
}

struct ChangedFields {
  EventRecord proposed; // the opened occurrence's row with the request applied
  std::vector<const EventField *> fields;
};

ChangedFields changed_fields(const SeriesEdit &edit) {
  ChangedFields changed{.proposed = *edit.shown.record, .fields = {}};
  apply_details(changed.proposed, edit.request);
  for (const auto &field : event_fields()) {
    if (!field.same(*edit.shown.record, changed.proposed)) changed.fields.push_back(&field);
  }
  return changed;
}

// Writes the opened occurrence so it ends with exactly the request's values:
// its own override when it has one, or a new one when the series' plain
// occurrence would differ (a repeated hour's second pass, a moved day the
// rule doesn't reach); answers the row the occurrence is read from.
const EventRecord &finish_opened(PlannedChange &planned, const SeriesEdit &edit, const EventRecord &series,
                                 const std::optional<EventRecord> &own_row, const std::string &new_at, const Rhythm &r,
                                 const ChangeContext &context) {
  const auto *zone = edit.wanted.all_day ? r.old_zone : r.new_zone;
  if (!own_row) {
    auto plain = original_occurrence(series, new_at, context.floating);
    if (plain && same_time(*plain, edit.wanted)) return series;
  }
  EventRecord row = own_row ? *own_row : override_for(series, new_at, context.new_id(), context.floating);
  row.uid = series.uid;
  row.recurrence_id = new_at;
  apply_details(row, edit.request);
  place_exactly(row, edit.wanted, zone);
  row = bumped(std::move(row));
  planned.write.put.push_back(std::move(row));
  return planned.write.put.back();
}

void answer_with(PlannedChange &planned, const EventRecord &series, const std::string &new_at, std::int64_t version,
                 const ChangeContext &context) {
  planned.event_id = occurrence_feed_id(series, new_at, context.floating);
  planned.version = version;
}

std::optional<std::string> first_rule_start(const EventRecord &master, const std::string &at,
                                            const date::time_zone *floating) {
  if (master.rrule.empty()) return std::nullopt;
  EventRecord rule_only = master;
  rule_only.exdates.clear();
  rule_only.rdates.clear();
  auto point = read_point(at, master.all_day);
  if (!point) return std::nullopt;
  // Any rule of a yearly or finer frequency fires within INTERVAL years if it
  // still fires at all.
  int interval = 1;
  if (auto text = rule_part(master.rrule, "INTERVAL")) interval = std::max(1, std::atoi(text->c_str()));
  const auto horizon = date::days{400} * interval;
  Window window{};
  if (master.all_day) {
    const Days day = date::floor<date::days>(*point);
    window = window_of_days(day, day + horizon);
  } else {
    const Instant from = start_instant(master, *point, zone_of(master, floating));
    window = window_of_instants(from, from + horizon);
  }
  auto found = expand(rule_only, window, floating);
  if (!found) return std::nullopt;
  for (const auto &occurrence : *found) {
    if (!before(occurrence.recurrence_id, at, master.all_day)) return occurrence.recurrence_id;
  }
  return std::nullopt;
}

// Whether the series has an occurrence with that recurrence id (excluded or
// not): an override of one it no longer has (a lower COUNT, a new rule)
// replaces nothing and goes.
bool has_occurrence(const EventRecord &series, const std::string &recurrence_id, const date::time_zone *floating) {
  EventRecord probe = series;
  probe.exdates.clear();
  auto original = original_occurrence(probe, recurrence_id, floating);
  if (!original) return false;
  const Window window = original->all_day ? window_of_days(original->start_day, original->start_day + date::days{1})
                                          : window_of_instants(original->start, original->start + seconds{1});
  auto found = expand(probe, window, floating);
  return found && std::ranges::any_of(*found, [&](const Occurrence &o) { return o.recurrence_id == recurrence_id; });
}

// How many times the rule fired before `at` (COUNT counts the rule's own
// instances, excluded ones included).
int instances_before(const EventRecord &master, const std::string &at, const date::time_zone *floating) {
  EventRecord rule_only = master;
  rule_only.exdates.clear();
  rule_only.rdates.clear();
  auto first = read_point(master.start, master.all_day), last = read_point(at, master.all_day);
  if (!first || !last) return 0;
  Window window{};
  if (master.all_day) {
    window = window_of_days(date::floor<date::days>(*first), date::floor<date::days>(*last));
  } else {
    const auto *zone = zone_of(master, floating);
    window = window_of_instants(start_instant(master, *first, zone), start_instant(master, *last, zone));
  }
  auto found = expand(rule_only, window, floating);
  if (!found) return 0;
  return static_cast<int>(
      std::ranges::count_if(*found, [&](const Occurrence &o) { return before(o.recurrence_id, at, master.all_day); }));
}

} // namespace

bool before(const std::string &a, const std::string &b, bool all_day) {
  auto x = read_point(a, all_day), y = read_point(b, all_day);
  return x && y ? *x < *y : a < b;
}

bool starts_series(const EventRecord &master, const std::string &at) {
  // The first occurrence is the earliest of the series' start and its extra
  // dates.
  return !before(master.start, at, master.all_day) &&
         std::ranges::none_of(master.rdates, [&](const std::string &d) { return before(d, at, master.all_day); });
}

std::optional<EventRecord> end_before(const EventRecord &master, const std::string &at,
                                      const date::time_zone *floating) {
  auto point = read_point(at, master.all_day);
  auto start = read_point(master.start, master.all_day);
  if (!point || !start) return std::nullopt;
  EventRecord ended = bumped(master);
  std::erase_if(ended.exdates, [&](const std::string &d) { return !before(d, at, master.all_day); });
  std::erase_if(ended.rdates, [&](const std::string &d) { return !before(d, at, master.all_day); });
  if (*start >= *point) {
    // Only extra dates come before it: the earliest becomes the start of
    // what is left, which no longer repeats by rule.
    if (ended.rdates.empty()) return std::nullopt;
    const auto length = master.all_day ? seconds{0} : timed_length(master, zone_of(master, floating));
    auto first = read_point(ended.rdates.front(), master.all_day);
    auto first_day = parse_date(master.start), last_day = parse_date(master.end);
    const auto days = first_day && last_day ? *last_day - *first_day : date::days{1};
    ended.rdates.erase(ended.rdates.begin());
    ended.rrule.clear();
    if (first) place(ended, *first, master.all_day, zone_of(master, floating), false, length, days);
    if (!master.all_day && master.zone.empty()) ended.zone.clear();
    return ended;
  }
  if (!ended.rrule.empty()) {
    if (rule_part(ended.rrule, "COUNT")) {
      // A COUNT stays a COUNT: an UNTIL would let the rule run on past the
      // instances the count allowed (up to an extra date after its end).
      ended.rrule =
          with_rule_part(ended.rrule, "COUNT", std::to_string(std::max(1, instances_before(master, at, floating))));
    } else {
      std::string until;
      if (master.all_day) {
        until = compact_day(*point - date::days{1});
      } else {
        until = compact_utc(start_instant(master, *point, zone_of(master, floating)) - seconds{1});
      }
      // An earlier end stays.
      auto current = rule_part(ended.rrule, "UNTIL");
      const bool earlier = current && current->size() == until.size() && *current < until;
      if (!earlier) ended.rrule = with_rule_part(ended.rrule, "UNTIL", until);
    }
  }
  return ended;
}

Checked<PlannedChange> rewrite_series(const SeriesEdit &edit, const Target &target, const ChangeContext &context) {
  const auto &master = target.record;
  const Rhythm r = rhythm_for(edit, master, context.floating);
  const auto changed = changed_fields(edit);
  PlannedChange planned;
  planned.write.expect.emplace_back(master.id, master.version);

  EventRecord series = bumped(master);
  bool rule_replaced = false;
  if (auto lines = requested_lines(edit, master, r)) {
    if (auto *refused = std::get_if<Refusal>(&*lines)) return *refused;
    auto &read = std::get<Recurrence>(*lines);
    rule_replaced = read.rrule != master.rrule;
    series.rrule = read.rrule;
    series.exdates = read.exdates;
    series.rdates = read.rdates;
  }
  for (const auto *field : changed.fields) field->take(series, changed.proposed);
  move_series_row(series, r, edit, rule_replaced, master.rrule);

  // Every other override: the rhythm moves its recurrence id; it takes each
  // changed field unless it held its own value for it, and the new time
  // unless it was moved on its own.
  std::set<std::string> taken;
  std::optional<EventRecord> opened_row;
  std::vector<EventRecord> rewritten;
  for (const auto &o : target.overrides) {
    planned.write.expect.emplace_back(o.id, o.version);
    if (target.override_row && o.id == target.override_row->id) {
      opened_row = o;
      continue;
    }
    EventRecord row = o;
    row.recurrence_id = r.moved(o.recurrence_id);
    if (!o.cancelled) {
      for (const auto *field : changed.fields) {
        if (field->same(o, master)) field->take(row, changed.proposed);
      }
      if (r.moves) {
        auto original = original_occurrence(master, o.recurrence_id, context.floating);
        auto own = own_times(o, context.floating);
        const bool moved_alone = !original || !own || !same_time(*own, *original);
        if (!moved_alone) {
          if (auto at = read_point(row.recurrence_id, r.new_all_day)) {
            place(row, *at, r.new_all_day, r.new_zone, false, r.length, r.days);
          }
        } else if (r.kind_changes() && own) {
          // No time of its own survives a change of kind: it changes kind on
          // its own day.
          const Wall point = own->all_day ? Wall{own->start_day} : to_wall(own->start, r.old_zone);
          place(row, r(point), r.new_all_day, r.new_zone, false, r.length, r.days);
        }
      }
    }
    rewritten.push_back(std::move(row));
  }
  const std::string new_at = r.moved(edit.at);
  taken.insert(new_at);
  for (auto &row : rewritten) {
    // Removed first and written anew: a move by whole weeks can land one
    // override on the recurrence id another one still holds.
    planned.write.remove.push_back(row.id);
    if (!taken.insert(row.recurrence_id).second) continue; // two became one: the opened one wins
    if (!has_occurrence(series, row.recurrence_id, context.floating)) continue;
    planned.write.put.push_back(bumped(std::move(row)));
  }
  if (opened_row) planned.write.remove.push_back(opened_row->id);
  planned.write.put.push_back(series);
  const auto &read_from = finish_opened(planned, edit, series, opened_row, new_at, r, context);
  answer_with(planned, series, new_at, read_from.version, context);
  return planned;
}

Checked<PlannedChange> rewrite_following(const SeriesEdit &edit, const Target &target, const ChangeContext &context) {
  const auto &master = target.record;
  const auto &at = edit.at;
  auto ended = end_before(master, at, context.floating);
  if (!ended) return refusal(500, texts::kStoredUnreadable);
  const Rhythm r = rhythm_for(edit, master, context.floating);
  const auto changed = changed_fields(edit);
  PlannedChange planned;
  planned.write.expect.emplace_back(master.id, master.version);

  // The later half: the same occurrences from `at` on. Its exceptions are
  // reset; deleted occurrences stay deleted.
  EventRecord series = master;
  series.id = context.new_id();
  series.uid = series.id;
  series.request_id.clear();
  series.version = 0;
  series.start_later = false;
  auto from_at = [&](std::vector<std::string> list) {
    std::erase_if(list, [&](const std::string &d) { return before(d, at, master.all_day); });
    return list;
  };
  series.exdates = from_at(master.exdates);
  series.rdates = from_at(master.rdates);
  for (const auto &o : target.overrides) {
    if (before(o.recurrence_id, at, master.all_day)) continue;
    planned.write.expect.emplace_back(o.id, o.version);
    planned.write.remove.push_back(o.id);
    if (o.cancelled) series.exdates.push_back(o.recurrence_id);
  }
  sort_unique(series.exdates);
  const auto *zone = zone_of(master, context.floating);
  if (auto first = first_rule_start(master, at, context.floating)) {
    if (auto count = rule_part(master.rrule, "COUNT")) {
      const int left = std::atoi(count->c_str()) - instances_before(master, *first, context.floating);
      series.rrule = with_rule_part(series.rrule, "COUNT", std::to_string(std::max(1, left)));
    }
    if (auto point = read_point(*first, master.all_day))
      place(series, *point, master.all_day, zone, false, r.length, r.days);
  } else {
    // Only extra dates are left: the later half starts with the opened one.
    series.rrule.clear();
    if (auto point = read_point(at, master.all_day))
      place(series, *point, master.all_day, zone, false, r.length, r.days);
  }
  if (!master.all_day && master.zone.empty()) series.zone.clear();

  bool rule_replaced = false;
  if (auto lines = requested_lines(edit, master, r)) {
    if (auto *refused = std::get_if<Refusal>(&*lines)) return *refused;
    auto &read = std::get<Recurrence>(*lines);
    rule_replaced = read.rrule != master.rrule;
    if (rule_replaced) series.rrule = read.rrule;
    series.exdates = from_at(read.exdates);
    series.rdates = from_at(read.rdates);
  }
  for (const auto *field : changed.fields) field->take(series, changed.proposed);
  series = bumped(std::move(series));
  move_series_row(series, r, edit, rule_replaced, master.rrule);

  planned.write.put.push_back(std::move(*ended));
  planned.write.put.push_back(series);
  const std::string new_at = r.moved(at);
  const auto &read_from = finish_opened(planned, edit, series, target.override_row, new_at, r, context);
  answer_with(planned, series, new_at, read_from.version, context);
  return planned;
}

} // namespace plumdial::calendar
