// The change planner on its own: rows in, rows out, and the occurrences the
// user then sees (expanded as the feed does). Each story is one a user met:
// a change to one occurrence of a repeating event moved others it never
// touched.
#include <gtest/gtest.h>

#include <map>

#include "calendar/change_plan.hpp"
#include "calendar/feed.hpp"

namespace plumdial::calendar {
namespace {

using nlohmann::json;

const date::time_zone *zone(const char *name) { return date::locate_zone(name); }

// A calendar held in memory, changed only through planned writes.
class Calendar {
public:
  void add(EventRecord row) {
    // Rows built by hand carry no uid. It is filled from the id because target() finds a series'
    // overrides by comparing uids.
    if (row.uid.empty()) row.uid = row.id;
    rows_[row.id] = std::move(row);
  }

  // What find_target does against the store.
  std::optional<Target> target(const std::string &event_id) const {
    auto own = rows_.find(event_id);
    Target target;
    std::string suffix;
    // Only a row without a recurrence id can be named directly. An override's own row id falls to
    // the other branch, where it has to split into a series id and an occurrence suffix.
    if (own != rows_.end() && own->second.recurrence_id.empty()) {
      target.record = own->second;
    } else {
      // For example, "w_20261012T070000Z" gives the row id "w" and the suffix "20261012T070000Z".
      auto parts = split_occurrence_id(event_id);
      if (!parts || !rows_.contains(parts->first)) return std::nullopt;
      target.record = rows_.at(parts->first);
      suffix = parts->second;
    }
    for (const auto &[id, row] : rows_) {
      // An override shares its master's uid, so the recurrence id is what keeps the master out of
      // this list.
      if (row.uid == target.record.uid && !row.recurrence_id.empty()) target.overrides.push_back(row);
    }
    if (!suffix.empty()) {
      auto found = find_occurrence(target.record, target.overrides, suffix, floating_);
      if (found.state != OccurrenceLookup::State::Found) return std::nullopt;
      // The lookup's recurrence id is used rather than the suffix: the suffix is in UTC, such as
      // 20261012T070000Z, while rows name the same slot by the series' own clock,
      // 2026-10-12T09:00:00.
      target.recurrence_id = found.recurrence_id;
      for (const auto &o : target.overrides) {
        if (o.recurrence_id == found.recurrence_id) target.override_row = o;
      }
    }
    return target;
  }

  // Plans the change and writes it; answers the plan or the refusal.
  Checked<PlannedChange> change(json body) {
    // The reader refuses a body without an account, a calendar or an action, so each test may
    // leave them out. The body is taken by value and can be filled in freely.
    body["accountId"] = "local:u";
    body["calendarId"] = "primary";
    if (!body.contains("action")) body["action"] = "update";
    auto read = read_change_request(body);
    if (auto *refused = std::get_if<Refusal>(&read)) return *refused;
    const auto &request = std::get<ChangeRequest>(read);
    // New ids run n1, n2 and so on. The counter belongs to the calendar, so rows made by
    // successive changes don't overwrite each other.
    const ChangeContext context{.user_email = "me@example.com", .floating = floating_, .new_id = [this] {
                                  return "n" + std::to_string(++ids_);
                                }};
    // This refusal stands unless a plan is made, so an unknown event id answers 404.
    Checked<PlannedChange> planned = refusal(404, "no such event");
    if (request.action == "create") {
      planned = plan_create(request, context);
    } else if (auto found = target(request.event_id)) {
      planned = plan_change(request, *found, context);
    }
    if (auto *done = std::get_if<PlannedChange>(&planned)) {
      // Checked before anything is written: the pairs name versions as they were read, and a put
      // replaces the row with its bumped version.
      for (const auto &[id, version] : done->write.expect) {
        EXPECT_TRUE(rows_.contains(id) && rows_.at(id).version == version) << "stale read of " << id;
      }
      for (const auto &id : done->write.remove) rows_.erase(id);
      // add() overwrites by id, so the same step stores new rows and replaces changed ones.
      for (const auto &row : done->write.put) add(row);
    }
    return planned;
  }

  // The feed for the weeks around `day`: "title start→end" per occurrence,
  // in order, with the id the client would send for it.
  std::vector<std::string> shown(const std::string &day, std::map<std::string, std::string> *ids = nullptr) const {
    CalendarEvents events{.calendar = {"primary", "local:u", "Calendar", "owner", std::nullopt}, .events = {}};
    // The list is optional and starts out empty, so it must be created before rows can be pushed
    // into it.
    events.events.emplace();
    // Masters and overrides go in side by side, as stored; build_feed is what turns them into
    // occurrences.
    for (const auto &[id, row] : rows_) events.events->push_back(row);
    FeedInput input{.user_email = "me@example.com",
                    .accounts = {},
                    .calendars = {events},
                    .errors = {},
                    .range = feed_range(*parse_date(day)),
                    .floating = floating_};
    const auto feed = build_feed(input);
    EXPECT_TRUE(feed["errors"].empty()) << feed["errors"].dump();
    std::vector<std::string> out;
    for (const auto &e : feed["events"]) {
      // All-day events carry "date" and timed ones "dateTime", so the text also shows which kind
      // an occurrence is.
      const auto &start = e["start"].contains("date") ? e["start"]["date"] : e["start"]["dateTime"];
      const auto &end = e["end"].contains("date") ? e["end"]["date"] : e["end"]["dateTime"];
      out.push_back(e["title"].get<std::string>() + " " + start.get<std::string>() + "→" + end.get<std::string>());
      // Keyed by the finished text, so of two identical lines only the last one's id is kept.
      if (ids) (*ids)[out.back()] = e["googleEventId"];
    }
    return out;
  }

  const std::map<std::string, EventRecord> &rows() const { return rows_; }

private:
  const date::time_zone *floating_ = zone("Europe/Berlin");
  std::map<std::string, EventRecord> rows_;
  int ids_ = 0;
};

EventRecord series(std::string id, std::string start, std::string end, std::string zone_name, std::string rrule) {
  EventRecord row;
  row.id = std::move(id);
  row.title = "Standup";
  // A bare date such as 2026-03-02 has ten characters and makes the event all-day; a wall time
  // such as 2026-10-05T09:00:00 has nineteen.
  row.all_day = start.size() == 10;
  row.start = std::move(start);
  row.end = std::move(end);
  row.zone = std::move(zone_name);
  row.rrule = std::move(rrule);
  return row;
}

// Puts a plan or a refusal into one JSON shape, so a failed ASSERT can print it and tests can
// compare single members.
json planned_json(const Checked<PlannedChange> &planned) {
  if (auto *refused = std::get_if<Refusal>(&planned)) return {{"status", refused->status}, {"error", refused->message}};
  const auto &done = std::get<PlannedChange>(planned);
  return {{"eventId", done.event_id}, {"etag", etag_text(done.version)}};
}

// Five yearly slots, 2026 to 2030, go through a rename, a deletion and a split in turn. Each step
// works on the rows the step before left behind.
TEST(ChangePlan, AnAllDayOccurrenceChangesAloneAndASplitKeepsTheCount) {
  Calendar calendar;
  calendar.add(series("bday", "2026-03-02", "2026-03-03", "", "FREQ=YEARLY;COUNT=5"));

  // Renamed alone: the other years keep their title.
  auto renamed = calendar.change({{"eventId", "bday_20270302"},
                                  {"title", "Ana’s birthday"},
                                  {"start", "2027-03-02"},
                                  {"end", "2027-03-03"},
                                  {"allDay", true},
                                  {"recurrenceScope", "instance"}});
  // ASSERT rather than EXPECT, because later steps build on this change and would fail for
  // misleading reasons without it.
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(renamed)) << planned_json(renamed);
  // The id names the slot, so it is the same before and after the occurrence gets a row of its
  // own.
  EXPECT_EQ(planned_json(renamed)["eventId"], "bday_20270302");
  EXPECT_EQ(calendar.shown("2027-03-02"), std::vector<std::string>{"Ana’s birthday 2027-03-02→2027-03-03"});
  EXPECT_EQ(calendar.shown("2028-03-02"), std::vector<std::string>{"Standup 2028-03-02→2028-03-03"});

  // Deleted alone: it goes, the next year stays.
  auto deleted = calendar.change({{"action", "delete"}, {"eventId", "bday_20280302"}, {"recurrenceScope", "instance"}});
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(deleted)) << planned_json(deleted);
  // Empty rather than "Standup": the exclusion hides the slot itself, not just a row for it.
  EXPECT_TRUE(calendar.shown("2028-03-02").empty());
  EXPECT_EQ(calendar.shown("2029-03-02").size(), 1u);

  // Split at 2029: five years in all, before and after.
  auto split = calendar.change({{"eventId", "bday_20290302"},
                                {"title", "Birthday"},
                                {"start", "2029-03-02"},
                                {"end", "2029-03-03"},
                                {"allDay", true},
                                {"recurrenceScope", "following"},
                                {"recurrenceRules", {"RRULE:FREQ=YEARLY;COUNT=5", "EXDATE;VALUE=DATE:20280302"}}});
  // The rules sent describe the whole series as the editor showed it: COUNT=5 counts from 2026,
  // and 2028 is listed as deleted.
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(split)) << planned_json(split);
  std::vector<std::string> years;
  // The feed covers only the weeks around a day, so each year is asked for separately. 2031 is
  // there to catch a count that starts again at the split: five from 2029 would run to 2033.
  for (const char *day : {"2026-03-02", "2027-03-02", "2028-03-02", "2029-03-02", "2030-03-02", "2031-03-02"}) {
    for (auto &shown : calendar.shown(day)) years.push_back(shown);
  }
  // Four lines for a count of five, because the deleted 2028 still uses up a slot. The title
  // changes from 2029 on, and the 2027 rename survives in the earlier part.
  EXPECT_EQ(years, (std::vector<std::string>{"Standup 2026-03-02→2026-03-03", "Ana’s birthday 2027-03-02→2027-03-03",
                                             "Birthday 2029-03-02→2029-03-03", "Birthday 2030-03-02→2030-03-03"}));
}

TEST(ChangePlan, TheEntireSeriesFromAMovedOccurrenceChangesOnlyWhatTheUserChanged) {
  Calendar calendar;
  // 09:00 in Berlin is 07:00Z in summer time, hence the T070000Z in the ids below. The clocks go
  // back on 25 October, so the last occurrence has offset +01:00.
  calendar.add(series("w", "2026-10-05T09:00:00", "2026-10-05T09:30:00", "Europe/Berlin", "FREQ=WEEKLY;COUNT=4"));
  // The second Monday moved to 14:00 on its own.
  auto moved = calendar.change({{"eventId", "w_20261012T070000Z"},
                                {"title", "Standup"},
                                {"start", "2026-10-12T12:00:00.000Z"},
                                {"end", "2026-10-12T12:30:00.000Z"},
                                {"timeZone", "Europe/Berlin"}});
  // No scope was sent, so the reader's default, "instance", applied and only 12 October moved.
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(moved)) << planned_json(moved);

  // Renamed from the moved occurrence, its own time sent back unchanged.
  auto renamed = calendar.change({{"eventId", "w_20261012T070000Z"},
                                  {"title", "Team sync"},
                                  {"start", "2026-10-12T12:00:00.000Z"},
                                  {"end", "2026-10-12T12:30:00.000Z"},
                                  {"timeZone", "Europe/Berlin"},
                                  {"recurrenceScope", "series"},
                                  {"recurrenceRules", {"RRULE:FREQ=WEEKLY;COUNT=4"}}});
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(renamed)) << planned_json(renamed);
  // The 14:00 sent back equals what the occurrence showed, so it counts as no time change.
  // Measured against the series' 09:00 instead, it would push every Monday five hours later.
  EXPECT_EQ(calendar.shown("2026-10-14"),
            (std::vector<std::string>{"Team sync 2026-10-05T09:00:00+02:00→2026-10-05T09:30:00+02:00",
                                      "Team sync 2026-10-12T14:00:00+02:00→2026-10-12T14:30:00+02:00",
                                      "Team sync 2026-10-19T09:00:00+02:00→2026-10-19T09:30:00+02:00",
                                      "Team sync 2026-10-26T09:00:00+01:00→2026-10-26T09:30:00+01:00"}));

  // An hour later from a plain occurrence: the rhythm moves, the moved
  // occurrence stays, and the answer names the occurrence's new id.
  auto later = calendar.change({{"eventId", "w_20261019T070000Z"},
                                {"title", "Team sync"},
                                {"start", "2026-10-19T08:00:00.000Z"},
                                {"end", "2026-10-19T08:30:00.000Z"},
                                {"timeZone", "Europe/Berlin"},
                                {"recurrenceScope", "series"}});
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(later)) << planned_json(later);
  // 10:00 in Berlin is 08:00Z on that day. The slot itself moved with the series, so the id
  // changes too, unlike when a single occurrence is moved.
  EXPECT_EQ(planned_json(later)["eventId"], "w_20261019T080000Z");
  // The step is one hour on the wall clock: 26 October also goes from 09:00 to 10:00, though its
  // offset differs. 12 October keeps the 14:00 it was given on its own.
  EXPECT_EQ(calendar.shown("2026-10-14"),
            (std::vector<std::string>{"Team sync 2026-10-05T10:00:00+02:00→2026-10-05T10:30:00+02:00",
                                      "Team sync 2026-10-12T14:00:00+02:00→2026-10-12T14:30:00+02:00",
                                      "Team sync 2026-10-19T10:00:00+02:00→2026-10-19T10:30:00+02:00",
                                      "Team sync 2026-10-26T10:00:00+01:00→2026-10-26T10:30:00+01:00"}));
}

TEST(ChangePlan, ASeriesKeepsItsOwnZoneWhateverZoneTheCalendarIsShownIn) {
  Calendar calendar;
  // Mondays 09:00 in Tokyo are Sunday evenings in New York.
  calendar.add(series("t", "2026-10-05T09:00:00", "2026-10-05T10:00:00", "Asia/Tokyo", "FREQ=WEEKLY;COUNT=6"));
  // 09:00 in Tokyo is 00:00Z all year, as Tokyo has no summer time; the expected instants
  // therefore never shift.
  const auto before = calendar.shown("2026-10-14");
  // Renamed: the client sends the instants it shows and the event's own zone.
  auto renamed = calendar.change({{"eventId", "t_20261019T000000Z"},
                                  {"title", "Sync with Tokyo"},
                                  {"start", "2026-10-19T00:00:00.000Z"},
                                  {"end", "2026-10-19T01:00:00.000Z"},
                                  {"timeZone", "Asia/Tokyo"},
                                  {"recurrenceScope", "series"}});
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(renamed)) << planned_json(renamed);
  auto after = calendar.shown("2026-10-14");
  // Must hold before the loop, which indexes both lists by the same position.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Cuts "Standup" off the old line and puts the new title in front, so all that remains, start
    // and end alike, has to be unchanged.
    EXPECT_EQ(after[i], "Sync with Tokyo" + before[i].substr(std::string("Standup").size()));
  }
  // Moved by an hour on New York's clock in the week New York's clocks go
  // back: Tokyo's Mondays move to 10:00, every week.
  auto moved = calendar.change({{"eventId", "t_20261102T000000Z"},
                                {"title", "Sync with Tokyo"},
                                {"start", "2026-11-02T01:00:00.000Z"},
                                {"end", "2026-11-02T02:00:00.000Z"},
                                {"timeZone", "Asia/Tokyo"},
                                {"recurrenceScope", "series"}});
  // 01:00Z on 2 November is 10:00 in Tokyo, one hour after the 09:00 slot the id names.
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(moved)) << planned_json(moved);
  // Weeks before New York's clock change are looked at as well, so a step worked out on New York's
  // clock would show up as a wrong hour or offset.
  for (const auto &shown : calendar.shown("2026-10-14")) {
    EXPECT_NE(shown.find("T10:00:00+09:00→"), std::string::npos) << shown;
  }
}

TEST(ChangePlan, AStartInTheRepeatedHourKeepsItsInstant) {
  Calendar calendar;
  // 02:30 on 2026-10-25 happens twice in Berlin; this is the second (01:30Z).
  auto made = calendar.change({{"action", "create"},
                               {"title", "Night shift"},
                               {"start", "2026-10-25T01:30:00.000Z"},
                               {"end", "2026-10-25T02:30:00.000Z"},
                               {"timeZone", "Europe/Berlin"},
                               {"requestId", "r1"}});
  // The create request names no event, as the id is given out by the planner; it is read from the
  // answer below.
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(made)) << planned_json(made);
  const std::string id = planned_json(made)["eventId"];
  // The offset tells the two apart: 02:30+01:00 is 01:30Z, while the first 02:30 has +02:00 and is
  // 00:30Z.
  EXPECT_EQ(calendar.shown("2026-10-25"),
            std::vector<std::string>{"Night shift 2026-10-25T02:30:00+01:00→2026-10-25T03:30:00+01:00"});
  auto renamed = calendar.change({{"eventId", id},
                                  {"title", "Night watch"},
                                  {"start", "2026-10-25T01:30:00.000Z"},
                                  {"end", "2026-10-25T02:30:00.000Z"},
                                  {"timeZone", "Europe/Berlin"},
                                  {"etag", planned_json(made)["etag"]}});
  // The etag from the create answer is accepted because nothing has touched the row since.
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(renamed)) << planned_json(renamed);
  // The rename sends both instants again. Keeping only the wall time 02:30 would lose which of the
  // two was meant, and the start could slip back an hour.
  EXPECT_EQ(calendar.shown("2026-10-25"),
            std::vector<std::string>{"Night watch 2026-10-25T02:30:00+01:00→2026-10-25T03:30:00+01:00"});
}

TEST(ChangePlan, SwitchingKindFromALaterOccurrenceKeepsTheEarlierOnes) {
  Calendar calendar;
  calendar.add(series("k", "2026-10-05T09:00:00", "2026-10-05T10:00:00", "Europe/Berlin", "FREQ=WEEKLY;COUNT=3"));
  // The change is opened from the third Monday, yet the series has to go on starting on the 5th;
  // taking the request's date as the series start would lose the first two.
  auto all_day = calendar.change({{"eventId", "k_20261019T070000Z"},
                                  {"title", "Standup"},
                                  {"start", "2026-10-19"},
                                  {"end", "2026-10-20"},
                                  {"allDay", true},
                                  {"timeZone", "Europe/Berlin"},
                                  {"recurrenceScope", "series"}});
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(all_day)) << planned_json(all_day);
  // Each occurrence lands on the day its timed version had, and the end is the day after because
  // all-day ends are exclusive.
  EXPECT_EQ(calendar.shown("2026-10-14"),
            (std::vector<std::string>{"Standup 2026-10-05→2026-10-06", "Standup 2026-10-12→2026-10-13",
                                      "Standup 2026-10-19→2026-10-20"}));
  // And back, at 08:00 from the first one.
  auto timed = calendar.change({{"eventId", "k_20261005"},
                                {"title", "Standup"},
                                {"start", "2026-10-05T06:00:00.000Z"},
                                {"end", "2026-10-05T06:30:00.000Z"},
                                {"allDay", false},
                                {"timeZone", "Europe/Berlin"},
                                {"recurrenceScope", "series"}});
  // The id sent this time, k_20261005, has a bare date as its suffix because the series is all-day
  // now.
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(timed)) << planned_json(timed);
  // 06:00Z is 08:00 in Berlin. The length comes from the request too: half an hour, not the hour
  // the series had at first.
  EXPECT_EQ(calendar.shown("2026-10-14"),
            (std::vector<std::string>{"Standup 2026-10-05T08:00:00+02:00→2026-10-05T08:30:00+02:00",
                                      "Standup 2026-10-12T08:00:00+02:00→2026-10-12T08:30:00+02:00",
                                      "Standup 2026-10-19T08:00:00+02:00→2026-10-19T08:30:00+02:00"}));
}

TEST(ChangePlan, ChangingTimeAndRuleTogetherKeepsDeletedDatesDeleted) {
  Calendar calendar;
  auto row = series("x", "2026-10-05T09:00:00", "2026-10-05T10:00:00", "Europe/Berlin", "FREQ=WEEKLY;COUNT=4");
  // An exclusion is stored as the wall time of the slot it removes, so it has to follow when the
  // series' time of day changes.
  row.exdates = {"2026-10-12T09:00:00"};
  calendar.add(row);
  auto changed = calendar.change(
      {{"eventId", "x_20261005T070000Z"},
       {"title", "Standup"},
       {"start", "2026-10-05T08:00:00.000Z"},
       {"end", "2026-10-05T09:00:00.000Z"},
       {"timeZone", "Europe/Berlin"},
       {"recurrenceScope", "series"},
       {"recurrenceRules", {"RRULE:FREQ=WEEKLY;COUNT=5", "EXDATE;TZID=Europe/Berlin:20261012T090000"}}});
  // The EXDATE line still says 09:00 although the same request moves the series to 10:00.
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(changed)) << planned_json(changed);
  // COUNT=5 gives 5, 12, 19 and 26 October and 2 November. 12 October stays away, which needs the
  // exclusion to match the slot's new time of 10:00.
  EXPECT_EQ(calendar.shown("2026-10-20"),
            (std::vector<std::string>{"Standup 2026-10-05T10:00:00+02:00→2026-10-05T11:00:00+02:00",
                                      "Standup 2026-10-19T10:00:00+02:00→2026-10-19T11:00:00+02:00",
                                      "Standup 2026-10-26T10:00:00+01:00→2026-10-26T11:00:00+01:00",
                                      "Standup 2026-11-02T10:00:00+01:00→2026-11-02T11:00:00+01:00"}));
}

TEST(ChangePlan, AnOccurrenceInTheSpringForwardGapCanBeChanged) {
  Calendar calendar;
  calendar.add(series("g", "2026-03-28T02:30:00", "2026-03-28T03:00:00", "Europe/Berlin", "FREQ=DAILY;COUNT=3"));
  std::map<std::string, std::string> ids;
  // Called only to collect the ids; the returned lines aren't needed here.
  calendar.shown("2026-03-29", &ids);
  // 02:30 doesn't exist that night: the occurrence is at 03:30 summer time.
  const std::string gap = "Standup 2026-03-29T03:30:00+02:00→2026-03-29T04:00:00+02:00";
  // Checked first because operator[] below would insert an empty id for a missing line and hide
  // the real cause.
  ASSERT_TRUE(ids.contains(gap));
  auto renamed = calendar.change({{"eventId", ids[gap]},
                                  {"title", "Early"},
                                  {"start", "2026-03-29T01:30:00.000Z"},
                                  {"end", "2026-03-29T02:00:00.000Z"},
                                  {"timeZone", "Europe/Berlin"}});
  ASSERT_TRUE(std::holds_alternative<PlannedChange>(renamed)) << planned_json(renamed);
  // Index 1 is the middle day, after the untouched 28 March. The instants sent, 01:30Z and 02:00Z,
  // are 03:30 and 04:00 in summer time, so only the title may differ.
  EXPECT_EQ(calendar.shown("2026-03-29")[1], "Early 2026-03-29T03:30:00+02:00→2026-03-29T04:00:00+02:00");
}

TEST(ChangePlan, RefusalsAreValuesWithTheirStatus) {
  Calendar calendar;
  calendar.add(series("w", "2026-10-05T09:00:00", "2026-10-05T09:30:00", "Europe/Berlin", "FREQ=WEEKLY;COUNT=4"));
  // The row was never changed, so its version isn't 9 and the version check refuses before any
  // planning.
  const json stale =
      planned_json(calendar.change({{"eventId", "w_20261005T070000Z"}, {"title", "x"}, {"etag", "\"9\""}}));
  EXPECT_EQ(stale["status"], 409);
  EXPECT_EQ(stale["error"], texts::kChangedElsewhere);
  const json rule = planned_json(calendar.change({{"eventId", "w"}, {"recurrenceRules", {"RRULE:FREQ=HOURLY"}}}));
  EXPECT_EQ(rule["status"], 400);
  EXPECT_EQ(rule["error"], texts::kRuleLimits);
  // The two functions must undo each other, since clients send back the etag text they were given.
  EXPECT_EQ(parse_etag(etag_text(42)), 42);
  // The weak form, with W/ in front, names the same version.
  EXPECT_EQ(parse_etag("W/\"7\""), 7);
  EXPECT_EQ(parse_etag("\"x\""), std::nullopt);
}

} // namespace
} // namespace plumdial::calendar
