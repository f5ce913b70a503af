#include "calendar/feed.hpp"

#include "calendar/json_text.hpp"
#include "calendar/occurrence_ids.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace plumdial::calendar {

namespace texts {
std::string calendar_unreadable(const std::string &name) {
  return "We couldn’t read your calendar “" + name + "”. Your other calendars are shown.";
}
std::string events_unreadable(const std::string &name) {
  return "Some events in “" + name + "” couldn’t be read, so they aren’t shown.";
}
std::string too_many_events(const std::string &name) {
  return "“" + name +
         "” has more events in these weeks than Plumdial can show at once, so some aren’t shown. "
         "An event that repeats many times a day may be the cause.";
}
} // namespace texts

namespace {

constexpr std::string_view kCalendarColor = "#8e6bbf";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which the
// bytes of UTF-8 text can be where char is signed.
std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// An occurrence ready for sorting. The text is shared and const because the same string may sit in
// the entry memo and in feeds being built on other threads.
struct Entry {
  Instant sort_key;
  bool all_day;
  std::shared_ptr<const std::string> json; // one FeedEvent as JSON text
};

// An all-day occurrence has no instant of its own, so the midnight of its day, read as UTC, takes
// that place.
Instant sort_key_of(const Occurrence &occurrence) {
  return occurrence.all_day ? Instant{occurrence.start_day.time_since_epoch()} : occurrence.start;
}

bool declined_by(const EventRecord &event, const std::string &self_email) {
  // Without this, an attendee row with no address would match a user with no address.
  if (self_email.empty()) return false;
  return std::ranges::any_of(event.attendees, [&](const auto &a) {
    return a.response_status == "declined" && lower(a.email) == lower(self_email);
  });
}

// The minutes before start at which the user wants a notification: the
// event's own reminder when it has one set (null: none), else the calendar's.
// An invitation the user declined notifies no one, as calendar providers do.
void write_notification_minutes(std::string &out, const EventRecord &event, const CalendarRecord &calendar,
                                const std::string &self_email) {
  out += '[';
  // The outer optional tells whether the event has a setting, the inner one whether that setting
  // is a number. With a calendar default of 10, an unset reminder gives [10], one set to none
  // gives [] and one set to 30 gives [30].
  const auto chosen = event.reminder_minutes ? *event.reminder_minutes : calendar.default_reminder_minutes;
  if (chosen && !declined_by(event, self_email)) out += std::to_string(*chosen);
  out += ']';
}

void write_guests(std::string &out, const EventRecord &event, const std::string &self_email) {
  const std::string self = lower(self_email);
  out += '[';
  bool first = true;
  for (const auto &a : event.attendees) {
    if (!first) out += ',';
    first = false;
    // The object appends straight to out, so it has to be closed before the next comma or the
    // closing bracket is written.
    json_text::Object guest(out);
    guest.text("email", a.email)
        .text("responseStatus", a.response_status)
        .boolean("organizer", a.organizer)
        .boolean("optional", a.optional)
        .boolean("self", !self.empty() && lower(a.email) == self);
    if (!a.display_name.empty()) guest.text("displayName", a.display_name);
    guest.close();
  }
  out += ']';
}

Entry entry(const EventRecord &event, const Occurrence &occurrence, const std::string &provider_id, bool recurring,
            const CalendarRecord &calendar, const FeedInput &input, const date::time_zone *zone) {
  Entry out{};
  out.all_day = occurrence.all_day;
  out.sort_key = sort_key_of(occurrence);
  std::string text;
  // An occurrence takes some 500 bytes before its own texts and guests: one
  // allocation, not three as the string doubles.
  text.reserve(768 + event.title.size() + event.description.size() + event.location.size() +
               event.attendees.size() * 128);
  json_text::Object j(text);
  j.text("id", calendar.account_id + "|" + calendar.id + "|" + provider_id)
      .text("title", event.title)
      .text("accountId", calendar.account_id)
      .text("calendarId", calendar.id)
      .text("googleEventId", provider_id)
      .text("calendarName", calendar.name);
  const auto when = [&](std::string_view name, std::string_view kind, const std::string &value) {
    json_text::Object time(j.raw(name));
    time.text(kind, value);
    time.close();
  };
  if (occurrence.all_day) {
    when("start", "date", format_date(occurrence.start_day));
    when("end", "date", format_date(occurrence.end_day));
  } else {
    when("start", "dateTime", format_instant(occurrence.start, zone));
    when("end", "dateTime", format_instant(occurrence.end, zone));
  }
  auto color = event_color(event.color_id);
  // Without a colour of its own an event takes its calendar's (a remote
  // calendar's colour there), else the service's.
  j.text("color", color ? *color : !calendar.color.empty() ? calendar.color : std::string(kCalendarColor));
  if (color) j.text("colorId", event.color_id);
  if (!event.location.empty()) j.text("location", event.location);
  if (!event.description.empty()) j.text("description", event.description);
  if (!event.all_day && !event.zone.empty()) j.text("timeZone", event.zone);
  if (recurring) j.boolean("recurring", true);
  if (event.reminder_minutes) {
    if (*event.reminder_minutes) {
      j.number("reminderMinutes", **event.reminder_minutes);
    } else {
      j.null("reminderMinutes");
    }
  }
  write_notification_minutes(j.raw("notificationMinutes"), event, calendar, input.user_email);
  if (!event.attendees.empty()) {
    // The guest field lists the people invited: the user organising the
    // event is no guest of their own (guestDetails still names them).
    std::string &emails = j.raw("attendees");
    emails += '[';
    bool first = true;
    for (const auto &a : event.attendees) {
      if (a.organizer && !input.user_email.empty() && lower(a.email) == lower(input.user_email)) continue;
      if (!first) emails += ',';
      first = false;
      json_text::quote(emails, a.email);
    }
    emails += ']';
    write_guests(j.raw("guestDetails"), event, input.user_email);
  }
  j.text("etag", "\"" + std::to_string(event.version) + "\"");
  j.close();
  out.json = std::make_shared<const std::string>(std::move(text));
  return out;
}

// Whether entry() would write the same text for `a` as for `b`: every member
// it reads, and nothing else (a series' rule is read by the expansion, whose
// occurrences are compared on their own). Keep in step with entry().
bool same_entry_inputs(const EventRecord &a, const EventRecord &b) {
  const auto same_guests = [](const std::vector<Attendee> &x, const std::vector<Attendee> &y) {
    return std::ranges::equal(x, y, [](const Attendee &p, const Attendee &q) {
      return p.email == q.email && p.display_name == q.display_name && p.response_status == q.response_status &&
             p.organizer == q.organizer && p.optional == q.optional;
    });
  };
  return a.version == b.version && a.all_day == b.all_day && a.reminder_minutes == b.reminder_minutes && a.id == b.id &&
         a.title == b.title && a.color_id == b.color_id && a.zone == b.zone && a.location == b.location &&
         a.description == b.description && same_guests(a.attendees, b.attendees);
}

// The access role is left out because no entry carries it; build_feed_text writes it anew for each
// feed.
bool same_calendar(const CalendarRecord &a, const CalendarRecord &b) {
  return a.account_id == b.account_id && a.id == b.id && a.name == b.name && a.color == b.color &&
         a.default_reminder_minutes == b.default_reminder_minutes;
}

// Only the pair of fields that belongs to the kind is compared, since entry() doesn't write the
// other pair.
bool same_occurrence(const Occurrence &a, const Occurrence &b) {
  if (a.all_day != b.all_day) return false;
  return a.all_day ? a.start_day == b.start_day && a.end_day == b.end_day : a.start == b.start && a.end == b.end;
}

// Built on the row's id, not its uid: an override shares the uid of its series and would otherwise
// take over the series' place in the memos.
std::string memo_key(const CalendarRecord &calendar, const EventRecord &e) {
  return calendar.account_id + '|' + calendar.id + '|' + e.id;
}

// True when every occurrence of the series starts too early to reach the
// window: its last start is further back than the expansion ever looks (14
// hours for any zone, the event's length, an hour for a clock change).
bool ended_before(const EventRecord &e, const CalendarRecord &calendar, const Window &window, const FeedInput &input) {
  // Needs a series memo, which the caller checks. Whenever the answer is uncertain this returns
  // false, so the series is expanded rather than dropped.
  const auto last = input.series_memo->last_start(memo_key(calendar, e), e);
  if (!last) return false;
  // All-day rows hold plain dates, which count as midnight; timed rows hold a date and a time.
  const auto wall_of = [&](const std::string &text) -> std::optional<Wall> {
    if (!e.all_day) return parse_wall(text);
    auto day = parse_date(text);
    return day ? std::optional<Wall>(Wall{*day}) : std::nullopt;
  };
  const auto start = wall_of(e.start);
  const auto end = wall_of(e.end);
  if (!start || !end) return false;
  // An end before the start counts as no length, so that it can't shorten the margin. For a
  // 30-minute event the margin is 24:30 plus 15 hours, 39:30 in all: with a window from 5 October
  // 00:00, the series is passed over only if its last start lies before 3 October 08:30.
  const auto length = std::max(*end - *start, std::chrono::seconds{0}) + date::days{1};
  return *last + length + std::chrono::hours{15} < Wall{window.from.time_since_epoch()};
}

struct Expanded {
  bool complete = true; // every record could be read
  bool cut = false;     // some occurrences were left out for want of room
};

// Expands one calendar's records into at most `room` more entries, taking
// what it adds from `room`.
Expanded expand_calendar(const CalendarEvents &source, const FeedInput &input, const Window &window, std::size_t &room,
                         std::vector<Entry> &out) {
  const auto &events = *source.events;
  // Looked up by uid for every event of the calendar; the keys are the
  // rows' own uids, which outlive the maps.
  std::unordered_map<std::string_view, const EventRecord *> masters;
  std::unordered_map<std::string_view, std::set<std::string>> overridden;
  masters.reserve(events.size());
  static const std::set<std::string> kNoOverrides;
  for (const auto &e : events) {
    if (e.recurrence_id.empty()) {
      masters[e.uid] = &e;
    } else {
      overridden[e.uid].insert(e.recurrence_id);
    }
  }
  Expanded result;
  for (const auto &e : events) {
    // Checked first: a full answer walks no further series.
    if (room == 0) {
      result.cut = true;
      break;
    }
    const bool is_override = !e.recurrence_id.empty();
    if (is_override && e.cancelled) continue;
    if (!is_override && input.series_memo && is_series(e) && ended_before(e, source.calendar, window, input)) continue;
    const EventRecord *master = nullptr;
    if (is_override) {
      if (auto found = masters.find(e.uid); found != masters.end()) master = found->second;
    }
    // An override is one occurrence: expanded without its master's rule.
    std::optional<EventRecord> alone;
    if (is_override) {
      alone = e;
      alone->rrule.clear();
      alone->rdates.clear();
      alone->exdates.clear();
    }
    const EventRecord &single = alone ? *alone : e;
    const std::set<std::string> *skip = &kNoOverrides;
    if (!is_override) {
      if (auto found = overridden.find(e.uid); found != overridden.end()) skip = &found->second;
    }
    auto expanded =
        input.series_memo && !is_override && is_series(e)
            ? input.series_memo->occurrences(memo_key(source.calendar, e), single, window, input.floating, *skip)
            : expand_bounded(single, window, input.floating, *skip);
    if (!expanded) {
      result.complete = false;
      continue;
    }
    auto *occurrences = &expanded->occurrences;
    if (expanded->cut) result.cut = true;
    if (occurrences->size() > room) occurrences->resize(room);
    if (std::max(expanded->cost, occurrences->size()) > room) result.cut = true;
    room -= std::min(room, std::max(expanded->cost, occurrences->size()));
    const date::time_zone *found_zone = e.zone.empty() ? input.floating : find_zone(e.zone);
    const date::time_zone *zone = found_zone ? found_zone : input.floating;
    const bool series = !e.rrule.empty() || !e.rdates.empty();
    // The texts written for this event last time, when nothing they were
    // written from has changed since; each occurrence still has to match.
    std::string key;
    std::shared_ptr<const EntryMemo::Known> before;
    std::vector<EntryMemo::Made> made;
    bool changed = false;
    if (input.entry_memo) {
      key = memo_key(source.calendar, e);
      before = input.entry_memo->find(key);
      if (before && !(before->zone == zone && before->user_email == input.user_email &&
                      same_calendar(before->calendar, source.calendar) && same_entry_inputs(before->event, e))) {
        before.reset();
      }
      changed = !before || before->made.size() != occurrences->size();
      if (changed) made.reserve(occurrences->size());
    }
    for (std::size_t i = 0; i < occurrences->size(); ++i) {
      const auto &occurrence = (*occurrences)[i];
      std::string provider_id = e.id;
      bool recurring = series;
      if (series) provider_id = occurrence_event_id(e.id, occurrence);
      if (is_override && master) {
        // The id of the occurrence it replaces, from its original start in
        // the master's zone.
        recurring = true;
        provider_id = occurrence_feed_id(*master, e.recurrence_id, input.floating);
      }
      if (!input.entry_memo) {
        out.push_back(entry(e, occurrence, provider_id, recurring, source.calendar, input, zone));
        continue;
      }
      const auto *then = before && i < before->made.size() ? &before->made[i] : nullptr;
      if (then && then->recurring == recurring && then->provider_id == provider_id &&
          same_occurrence(then->occurrence, occurrence)) {
        out.push_back(Entry{sort_key_of(occurrence), occurrence.all_day, then->json});
        // Nothing to copy while all is as it was: then nothing is kept anew.
        if (changed) made.push_back(*then);
        continue;
      }
      if (!changed) {
        made.reserve(occurrences->size());
        made.assign(before->made.begin(), before->made.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
      }
      out.push_back(entry(e, occurrence, provider_id, recurring, source.calendar, input, zone));
      made.push_back(EntryMemo::Made{occurrence, std::move(provider_id), recurring, out.back().json});
    }
    if (input.entry_memo && changed) {
      // What the texts were written from: the row as read (the override's
      // cleared rule and dates aren't read by entry()).
      input.entry_memo->keep(key, std::make_shared<const EntryMemo::Known>(EntryMemo::Known{
                                      single, source.calendar, input.user_email, zone, std::move(made)}));
    }
  }
  return result;
}

} // namespace

nlohmann::json feed_event(const EventRecord &event, const Occurrence &occurrence, const std::string &provider_id,
                          bool recurring, const CalendarRecord &calendar, const std::string &user_email,
                          const date::time_zone *zone) {
  FeedInput input{
      .user_email = user_email, .accounts = {}, .calendars = {}, .errors = {}, .range = {}, .floating = zone};
  return nlohmann::json::parse(*entry(event, occurrence, provider_id, recurring, calendar, input, zone).json);
}

std::optional<std::string> event_color(const std::string &color_id) {
  static const std::map<std::string, std::string> kColors{
      {"1", "#7986cb"}, {"2", "#33b679"}, {"3", "#8e24aa"}, {"4", "#e67c73"},  {"5", "#f6bf26"},  {"6", "#f4511e"},
      {"7", "#039be5"}, {"8", "#616161"}, {"9", "#3f51b5"}, {"10", "#0b8043"}, {"11", "#d50000"},
  };
  auto found = kColors.find(color_id);
  if (found == kColors.end()) return std::nullopt;
  return found->second;
}

namespace {

// Deleted series leave entries behind; starting over now and then keeps the
// memory to what the calendars hold.
constexpr std::size_t kMemoLimit = 200'000; // series, over all shards

// The line end keeps neighbouring parts apart: "ab", "c" and "a", "bc" would otherwise make the
// same basis.
void add_line(std::string &basis, std::string_view part) {
  basis += part;
  basis += '\n';
}

} // namespace

SeriesMemo::Shard &SeriesMemo::shard(const std::string &key) {
  return shards_[std::hash<std::string>{}(key) % kShards];
}

std::optional<Wall> SeriesMemo::last_start(const std::string &key, const EventRecord &event) {
  // A row written anew under the same id (a mirror filled again) can't be
  // mistaken for the old one: the basis is the content, not a version.
  std::string basis;
  add_line(basis, event.start);
  add_line(basis, event.rrule);
  add_line(basis, event.all_day ? "d" : "t");
  for (const auto &rdate : event.rdates) add_line(basis, rdate);
  auto &part = shard(key);
  {
    std::lock_guard lock(part.mutex);
    auto found = part.known.find(key);
    if (found != part.known.end() && found->second.end_basis == basis) {
      found->second.used = now();
      return found->second.last;
    }
  }
  const auto last = calendar::last_start(event);
  std::lock_guard lock(part.mutex);
  if (part.known.size() > kMemoLimit / kShards) part.known.clear();
  auto &known = part.known[key];
  known.end_basis = std::move(basis);
  known.last = last;
  known.used = now();
  return last;
}

Result<Expansion> SeriesMemo::occurrences(const std::string &key, const EventRecord &event, const Window &window,
                                          const date::time_zone *floating, const std::set<std::string> &overridden) {
  std::string basis;
  for (const auto *part : {&event.start, &event.end, &event.zone, &event.rrule}) add_line(basis, *part);
  add_line(basis, event.all_day ? "d" : "t");
  add_line(basis, std::string(event.start_later ? "later" : "earlier") + (event.end_later ? " later" : " earlier"));
  add_line(basis, event.zone.empty() && floating ? floating->name() : "");
  for (const auto &rdate : event.rdates) add_line(basis, "+" + rdate);
  for (const auto &exdate : event.exdates) add_line(basis, "-" + exdate);
  for (const auto &id : overridden) add_line(basis, "=" + id);
  add_line(basis, std::to_string(window.from.time_since_epoch().count()) + ' ' +
                      std::to_string(window.to.time_since_epoch().count()) + ' ' + format_date(window.first_day) + ' ' +
                      format_date(window.end_day));
  auto &part = shard(key);
  std::shared_ptr<const Expansion> remembered;
  {
    std::lock_guard lock(part.mutex);
    auto found = part.known.find(key);
    if (found != part.known.end() && found->second.walk_basis == basis) {
      remembered = found->second.found;
      found->second.used = now();
    }
  }
  if (remembered) return *remembered; // copied outside the lock
  auto expanded = expand_bounded(event, window, floating, overridden);
  if (!expanded) return expanded;
  auto kept = std::make_shared<const Expansion>(*expanded);
  std::lock_guard lock(part.mutex);
  if (part.known.size() > kMemoLimit / kShards) part.known.clear();
  auto &known = part.known[key];
  known.walk_basis = std::move(basis);
  known.found = std::move(kept);
  known.used = now();
  return expanded;
}

std::size_t SeriesMemo::forget_unused(std::uint64_t builds) {
  const auto now = this->now();
  std::size_t gone = 0;
  for (auto &part : shards_) {
    std::vector<std::shared_ptr<const Expansion>> dropped; // let go of outside the lock
    std::lock_guard lock(part.mutex);
    gone += std::erase_if(part.known, [&](auto &item) {
      if (item.second.used + builds >= now) return false;
      dropped.push_back(std::move(item.second.found));
      return true;
    });
    // Buckets are kept otherwise: a burst's table would hold its size.
    if (part.known.empty()) std::unordered_map<std::string, Known>().swap(part.known);
  }
  return gone;
}

namespace {

// Texts kept over all shards: a few busy calendars' worth.
constexpr std::size_t kEntryMemoBytes = 96u << 20;

// An estimate that leaves out the shorter strings. It must give the same number when an entry is
// added and when it is replaced, which holds because a kept entry is const.
std::size_t size_of(const EntryMemo::Known &known) {
  std::size_t size = sizeof known + known.event.title.size() + known.event.description.size() +
                     known.event.location.size() + known.event.attendees.size() * sizeof(Attendee);
  for (const auto &m : known.made) size += sizeof m + m.provider_id.size() + m.json->size();
  return size;
}

} // namespace

EntryMemo::Shard &EntryMemo::shard(const std::string &key) { return shards_[std::hash<std::string>{}(key) % kShards]; }

std::shared_ptr<const EntryMemo::Known> EntryMemo::find(const std::string &key) {
  auto &part = shard(key);
  std::lock_guard lock(part.mutex);
  auto found = part.known.find(key);
  if (found == part.known.end()) return nullptr;
  found->second.used = now();
  return found->second.known;
}

void EntryMemo::keep(const std::string &key, std::shared_ptr<const Known> known) {
  const auto size = size_of(*known);
  auto &part = shard(key);
  std::shared_ptr<const Known> replaced; // let go of outside the lock
  std::lock_guard lock(part.mutex);
  auto &slot = part.known[key];
  if (slot.known) part.bytes -= size_of(*slot.known);
  replaced = std::exchange(slot.known, std::move(known));
  slot.used = now();
  part.bytes += size;
  // Deleted events and ranges no longer asked for leave texts behind:
  // starting the shard over now and then keeps it to what feeds use.
  if (part.bytes > kEntryMemoBytes / kShards) {
    part.known.clear();
    part.bytes = 0;
  }
}

std::size_t EntryMemo::forget_unused(std::uint64_t builds) {
  const auto now = this->now();
  std::size_t gone = 0;
  for (auto &part : shards_) {
    std::vector<std::shared_ptr<const Known>> dropped; // let go of outside the lock
    std::lock_guard lock(part.mutex);
    gone += std::erase_if(part.known, [&](auto &item) {
      if (item.second.used + builds >= now) return false;
      part.bytes -= size_of(*item.second.known);
      dropped.push_back(std::move(item.second.known));
      return true;
    });
    if (part.known.empty()) std::unordered_map<std::string, Slot>().swap(part.known);
  }
  return gone;
}

std::size_t EntryMemo::bytes() {
  std::size_t total = 0;
  for (auto &part : shards_) {
    std::lock_guard lock(part.mutex);
    total += part.bytes;
  }
  return total;
}

FeedRange feed_range(Days date) {
  const date::year_month_day ymd{date};
  const Days first{ymd.year() / ymd.month() / 1};
  // Weekday differences run from 0 to 6, so this goes back to the Monday on or before the 1st. For
  // 14 October 2026 the 1st is a Thursday, and the range is 28 September to 9 November. For 31
  // March 2026 the grid ends on 6 April, and the eight days carry the range on to 8 April.
  const Days grid = first - (date::weekday{first} - date::Monday);
  return FeedRange{std::min(grid, date), std::max(grid + date::days{42}, date + date::days{8})};
}

Window window_for(const FeedRange &range) { return window_of_days(range.from, range.to); }

std::string build_feed_text(const FeedInput &input) {
  const Window window = window_for(input.range);
  if (input.series_memo) input.series_memo->tick();
  if (input.entry_memo) input.entry_memo->tick();
  const auto dump = [](const nlohmann::json &value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  auto accounts = nlohmann::json::array();
  for (const auto &a : input.accounts) accounts.push_back({{"id", a.id}, {"email", a.email}});
  auto calendars = nlohmann::json::array();
  auto errors = nlohmann::json::array();
  for (const auto &e : input.errors) errors.push_back(e);
  std::vector<Entry> entries;
  // Calendars are taken in their order: once the answer is full, each one
  // whose events are left out is named.
  std::size_t room = input.max_occurrences;
  for (const auto &source : input.calendars) {
    calendars.push_back({{"id", source.calendar.id},
                         {"name", source.calendar.name},
                         {"accountId", source.calendar.account_id},
                         {"accessRole", source.calendar.access_role}});
    if (!source.events) {
      errors.push_back(texts::calendar_unreadable(source.calendar.name));
      continue;
    }
    const auto expanded = expand_calendar(source, input, window, room, entries);
    if (!expanded.complete) errors.push_back(texts::events_unreadable(source.calendar.name));
    if (expanded.cut) errors.push_back(texts::too_many_events(source.calendar.name));
  }
  std::ranges::stable_sort(entries, [](const Entry &a, const Entry &b) {
    if (a.sort_key != b.sort_key) return a.sort_key < b.sort_key;
    return a.all_day && !b.all_day;
  });
  std::size_t size = 256;
  for (const auto &e : entries) size += e.json->size() + 1;
  std::string out;
  out.reserve(size);
  json_text::Object feed(out);
  feed.raw("accounts") += dump(accounts);
  feed.raw("calendars") += dump(calendars);
  std::string &events = feed.raw("events");
  events += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) events += ',';
    events += *entries[i].json;
  }
  events += ']';
  feed.raw("errors") += dump(errors);
  json_text::Object range(feed.raw("range"));
  range.text("from", format_date(input.range.from)).text("to", format_date(input.range.to));
  range.close();
  feed.close();
  return out;
}

// Parsing the written text means that both forms come from one writer.
nlohmann::json build_feed(const FeedInput &input) { return nlohmann::json::parse(build_feed_text(input)); }

} // namespace plumdial::calendar
