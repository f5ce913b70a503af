#include "calendar/feed.hpp"

#include "calendar/occurrence_ids.hpp"

#include <algorithm>
#include <map>

namespace plumdial::calendar {

namespace texts {
std::string calendar_unreadable(const std::string &name) {
  return "We couldn’t read your calendar “" + name + "”. Your other calendars are shown.";
}
std::string events_unreadable(const std::string &name) {
  return "Some events in “" + name + "” couldn’t be read, so they aren’t shown.";
}
} // namespace texts

namespace {

constexpr std::string_view kCalendarColor = "#8e6bbf";

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct Entry {
  Instant sort_key;
  bool all_day;
  nlohmann::json json;
};

bool declined_by(const EventRecord &event, const std::string &self_email) {
  if (self_email.empty()) return false;
  return std::ranges::any_of(event.attendees, [&](const auto &a) {
    return a.response_status == "declined" && lower(a.email) == lower(self_email);
  });
}

// The minutes before start at which the user wants a notification: the
// event's own reminder when it has one set (null: none), else the calendar's.
// An invitation the user declined notifies no one, as calendar providers do.
nlohmann::json notification_minutes(const EventRecord &event, const CalendarRecord &calendar,
                                    const std::string &self_email) {
  auto minutes = nlohmann::json::array();
  if (declined_by(event, self_email)) return minutes;
  const auto chosen = event.reminder_minutes ? *event.reminder_minutes : calendar.default_reminder_minutes;
  if (chosen) minutes.push_back(*chosen);
  return minutes;
}

nlohmann::json guests(const EventRecord &event, const std::string &self_email) {
  auto details = nlohmann::json::array();
  for (const auto &a : event.attendees) {
    nlohmann::json guest{{"email", a.email},
                         {"responseStatus", a.response_status},
                         {"organizer", a.organizer},
                         {"optional", a.optional},
                         {"self", !self_email.empty() && lower(a.email) == lower(self_email)}};
    if (!a.display_name.empty()) guest["displayName"] = a.display_name;
    details.push_back(std::move(guest));
  }
  return details;
}

Entry entry(const EventRecord &event, const Occurrence &occurrence, const std::string &provider_id, bool recurring,
            const CalendarRecord &calendar, const FeedInput &input, const date::time_zone *zone) {
  nlohmann::json j;
  j["id"] = calendar.account_id + "|" + calendar.id + "|" + provider_id;
  j["title"] = event.title;
  j["accountId"] = calendar.account_id;
  j["calendarId"] = calendar.id;
  j["googleEventId"] = provider_id;
  j["calendarName"] = calendar.name;
  Entry out{};
  out.all_day = occurrence.all_day;
  if (occurrence.all_day) {
    j["start"] = {{"date", format_date(occurrence.start_day)}};
    j["end"] = {{"date", format_date(occurrence.end_day)}};
    out.sort_key = Instant{occurrence.start_day.time_since_epoch()};
  } else {
    j["start"] = {{"dateTime", format_instant(occurrence.start, zone)}};
    j["end"] = {{"dateTime", format_instant(occurrence.end, zone)}};
    out.sort_key = occurrence.start;
  }
  auto color = event_color(event.color_id);
  // Without a colour of its own an event takes its calendar's (a remote
  // calendar's colour there), else the service's.
  j["color"] = color ? *color : !calendar.color.empty() ? calendar.color : std::string(kCalendarColor);
  if (color) j["colorId"] = event.color_id;
  if (!event.location.empty()) j["location"] = event.location;
  if (!event.description.empty()) j["description"] = event.description;
  if (!event.all_day && !event.zone.empty()) j["timeZone"] = event.zone;
  if (recurring) j["recurring"] = true;
  if (event.reminder_minutes) {
    j["reminderMinutes"] = *event.reminder_minutes ? nlohmann::json(**event.reminder_minutes) : nlohmann::json();
  }
  j["notificationMinutes"] = notification_minutes(event, calendar, input.user_email);
  if (!event.attendees.empty()) {
    auto emails = nlohmann::json::array();
    for (const auto &a : event.attendees) emails.push_back(a.email);
    j["attendees"] = std::move(emails);
    j["guestDetails"] = guests(event, input.user_email);
  }
  j["etag"] = "\"" + std::to_string(event.version) + "\"";
  out.json = std::move(j);
  return out;
}

// Expands one calendar's records; answers false when some could not be.
bool expand_calendar(const CalendarEvents &source, const FeedInput &input, const Window &window,
                     std::vector<Entry> &out) {
  const auto &events = *source.events;
  std::map<std::string, const EventRecord *> masters;
  std::map<std::string, std::set<std::string>> overridden;
  for (const auto &e : events) {
    if (e.recurrence_id.empty()) {
      masters[e.uid] = &e;
    } else {
      overridden[e.uid].insert(e.recurrence_id);
    }
  }
  bool complete = true;
  for (const auto &e : events) {
    const bool is_override = !e.recurrence_id.empty();
    if (is_override && e.cancelled) continue;
    const EventRecord *master = is_override && masters.contains(e.uid) ? masters[e.uid] : nullptr;
    EventRecord single = e;
    if (is_override) {
      single.rrule.clear();
      single.rdates.clear();
      single.exdates.clear();
    }
    auto occurrences = expand(single, window, input.floating, is_override ? std::set<std::string>{} : overridden[e.uid]);
    if (!occurrences) {
      complete = false;
      continue;
    }
    const date::time_zone *zone = e.zone.empty() ? input.floating : find_zone(e.zone);
    const bool series = !e.rrule.empty() || !e.rdates.empty();
    for (const auto &occurrence : *occurrences) {
      std::string provider_id = e.id;
      bool recurring = series;
      if (series) provider_id = occurrence_event_id(e.id, occurrence);
      if (is_override && master) {
        // The id of the occurrence it replaces, from its original start in
        // the master's zone.
        recurring = true;
        provider_id = occurrence_feed_id(*master, e.recurrence_id, input.floating);
      }
      out.push_back(entry(e, occurrence, provider_id, recurring, source.calendar, input, zone ? zone : input.floating));
    }
  }
  return complete;
}

} // namespace

nlohmann::json feed_event(const EventRecord &event, const Occurrence &occurrence, const std::string &provider_id,
                          bool recurring, const CalendarRecord &calendar, const std::string &user_email,
                          const date::time_zone *zone) {
  FeedInput input{.user_email = user_email, .accounts = {}, .calendars = {}, .errors = {}, .range = {}, .floating = zone};
  return entry(event, occurrence, provider_id, recurring, calendar, input, zone).json;
}

std::optional<std::string> event_color(const std::string &color_id) {
  static const std::map<std::string, std::string> kColors{
      {"1", "#7986cb"},  {"2", "#33b679"}, {"3", "#8e24aa"}, {"4", "#e67c73"}, {"5", "#f6bf26"},  {"6", "#f4511e"},
      {"7", "#039be5"},  {"8", "#616161"}, {"9", "#3f51b5"}, {"10", "#0b8043"}, {"11", "#d50000"},
  };
  auto found = kColors.find(color_id);
  if (found == kColors.end()) return std::nullopt;
  return found->second;
}

FeedRange feed_range(Days date) {
  const date::year_month_day ymd{date};
  const Days first{ymd.year() / ymd.month() / 1};
  const Days grid = first - (date::weekday{first} - date::Monday);
  return FeedRange{std::min(grid, date), std::max(grid + date::days{42}, date + date::days{8})};
}

Window window_for(const FeedRange &range) { return window_of_days(range.from, range.to); }

nlohmann::json build_feed(const FeedInput &input) {
  const Window window = window_for(input.range);
  auto accounts = nlohmann::json::array();
  for (const auto &a : input.accounts) accounts.push_back({{"id", a.id}, {"email", a.email}});
  auto calendars = nlohmann::json::array();
  auto errors = nlohmann::json::array();
  for (const auto &e : input.errors) errors.push_back(e);
  std::vector<Entry> entries;
  for (const auto &source : input.calendars) {
    calendars.push_back({{"id", source.calendar.id},
                         {"name", source.calendar.name},
                         {"accountId", source.calendar.account_id},
                         {"accessRole", source.calendar.access_role}});
    if (!source.events) {
      errors.push_back(texts::calendar_unreadable(source.calendar.name));
      continue;
    }
    if (!expand_calendar(source, input, window, entries)) errors.push_back(texts::events_unreadable(source.calendar.name));
  }
  std::ranges::stable_sort(entries, [](const Entry &a, const Entry &b) {
    if (a.sort_key != b.sort_key) return a.sort_key < b.sort_key;
    return a.all_day && !b.all_day;
  });
  auto events = nlohmann::json::array();
  for (auto &e : entries) events.push_back(std::move(e.json));
  return {{"accounts", std::move(accounts)},
          {"calendars", std::move(calendars)},
          {"events", std::move(events)},
          {"errors", std::move(errors)},
          {"range", {{"from", format_date(input.range.from)}, {"to", format_date(input.range.to)}}}};
}

} // namespace plumdial::calendar
