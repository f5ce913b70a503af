// POST /api/google/events/change and GET /api/google/events/details through
// the real server and the real store: the three scopes on a weekly series
// across the end of summer time, etags, idempotent creates, bad input, and
// calendars that aren't the caller's to change.
#include <gtest/gtest.h>

#include "api/bearer.hpp"
#include "api/event_change.hpp"
#include "api/event_details.hpp"
#include "api/events.hpp"
#include "auth/jwt.hpp"
#include "calendar/change_request.hpp"
#include "storage/sqlite.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::api {
namespace {

using nlohmann::json;
using plumdial::testing::AuthFixture;
using plumdial::testing::kTestJwtSecret;
namespace change_texts = calendar::texts;

// One HTTP answer, with its body already parsed, so a test can check the status and the JSON
// together.
struct Answer {
  int status;
  json body;
};

// Runs each test against its own server and store. Requests go over HTTP, so routing, the bearer
// check, JSON parsing and storage are all exercised together. Events are written through the
// change route and read back through the feed and details routes, which share the one store.
class EventChanges : public ::testing::Test {
protected:
  struct User {
    std::string id;
    std::string token;
    // Must match the "local:" + user id form that the change handler compares with, because that
    // comparison is what makes it ensure the local account before looking for the calendar.
    std::string account() const { return "local:" + id; }
  };

  // The routes are registered before the server starts on the router. No invitations object is
  // passed to register_event_change, so its default of null applies: no guest is told of a change
  // and the check on what a guest may edit is skipped. Berlin is the floating zone for all three
  // event routes.
  EventChanges() {
    const auto *berlin = date::locate_zone("Europe/Berlin");
    require_bearer(router_, auth_.service());
    register_events(router_, auth_.store(), berlin);
    register_event_change(router_, auth_.store(), berlin);
    register_event_details(router_, auth_.store(), berlin);
    server_ = std::make_unique<plumdial::testing::RunningServer>(router_);
  }

  User sign_up(const std::string &email) {
    auto session = auth_.sign_up(email);
    const std::string token = session["access_token"];
    // The user id is taken from the token's subject, since account ids are built from it. The
    // token is verified against the fixture's clock, not the system's.
    auto claims = std::get<auth::jwt::Claims>(auth::jwt::verify(token, kTestJwtSecret, auth_.now()));
    return {claims.subject, token};
  }
  // Sends the body exactly as given, so a test can name any account and calendar, including
  // someone else's.
  Answer change(const User &user, json body) {
    auto reply = server_->client()->Post("/api/google/events/change", {{"Authorization", "Bearer " + user.token}},
                                         body.dump(), "application/json");
    EXPECT_TRUE(reply);
    return {reply->status, json::parse(reply->body)};
  }
  // A change on the user's own local calendar.
  Answer change_own(const User &user, json body) {
    // Both fields are overwritten, whatever the body held. The calendar needs no setup in the
    // tests, because the handler ensures the caller's local account first.
    body["accountId"] = user.account();
    body["calendarId"] = "primary";
    return change(user, std::move(body));
  }
  Answer details(const User &user, const std::string &event_id) {
    // The ids go into the query without escaping, so this helper suits only ids made of characters
    // that a URL may carry as they are.
    auto reply = server_->client()->Get("/api/google/events/details?accountId=" + user.account() +
                                            "&calendarId=primary&eventId=" + event_id,
                                        {{"Authorization", "Bearer " + user.token}});
    EXPECT_TRUE(reply);
    return {reply->status, json::parse(reply->body)};
  }
  // Returns just the events. The window is wider than the given day: for 14 Oct 2026 the tests
  // below expect entries up to 4 Nov but not 11 Nov.
  json feed(const User &user, const std::string &date) {
    auto reply = server_->client()->Get("/api/google/events?date=" + date + "&overview=extended",
                                        {{"Authorization", "Bearer " + user.token}});
    EXPECT_EQ(reply->status, 200);
    return json::parse(reply->body)["events"];
  }
  // For tests that need only the new event's id. A failed create is reported here with EXPECT,
  // since ASSERT can't be used in a function that returns a value, and the empty default keeps a
  // missing eventId from throwing.
  std::string create(const User &user, json body) {
    body["action"] = "create";
    auto made = change_own(user, std::move(body));
    EXPECT_EQ(made.status, 200) << made.body.dump();
    return made.body.value("eventId", "");
  }

  // The order of these members matters. They are destroyed from the last to the first, so the
  // server goes before the router it was started with, and the router before the store its
  // handlers refer to.
  AuthFixture auth_;
  http::Router router_;
  std::unique_ptr<plumdial::testing::RunningServer> server_;
};

// The feed entries as "googleEventId title start".
std::vector<std::string> lines(const json &events) {
  // One string per entry lets a whole feed be compared in one expectation, order included. It
  // reads start.dateTime, so it fits timed events only; all-day entries carry start.date instead.
  std::vector<std::string> out;
  for (const auto &e : events) {
    out.push_back(e["googleEventId"].get<std::string>() + " " + e["title"].get<std::string>() + " " +
                  e["start"]["dateTime"].get<std::string>());
  }
  return out;
}

// COUNT=6 gives 14, 21 and 28 Oct and 4, 11 and 18 Nov. The start of 07:00 UTC is 09:00 at +02:00;
// from 28 Oct the same wall-clock time is 08:00 UTC, so the occurrence ids change from 070000Z to
// 080000Z. The repeat comes from recurrenceRules, although `recurrence` says "none".
json weekly_standup() {
  // Wednesdays at 09:00 in Berlin from 14 Oct 2026; summer time ends on the 25th.
  return {{"title", "Standup"},
          {"start", "2026-10-14T07:00:00.000Z"},
          {"end", "2026-10-14T07:30:00.000Z"},
          {"allDay", false},
          {"timeZone", "Europe/Berlin"},
          {"recurrence", "none"},
          {"recurrenceRules", {"RRULE:FREQ=WEEKLY;COUNT=6"}}};
}

// The steps build on each other: each edit starts from the series the previous one left, and the
// ids used later follow from the earlier moves. Changing or reordering one step changes the
// expectations after it.
TEST_F(EventChanges, ScopesOnAWeeklySeriesAcrossTheEndOfSummerTime) {
  auto ann = sign_up("ann@example.com");
  const auto id = create(ann, weekly_standup());
  // An occurrence id is the series id, an underscore and the original start in UTC. Four of the
  // six occurrences are listed, because 11 and 18 Nov lie beyond the window.
  EXPECT_EQ(lines(feed(ann, "2026-10-14")),
            (std::vector<std::string>{id + "_20261014T070000Z Standup 2026-10-14T09:00:00+02:00",
                                      id + "_20261021T070000Z Standup 2026-10-21T09:00:00+02:00",
                                      id + "_20261028T080000Z Standup 2026-10-28T09:00:00+01:00",
                                      id + "_20261104T080000Z Standup 2026-11-04T09:00:00+01:00"}));

  // One occurrence moves; another is deleted (an EXDATE on the series).
  auto moved = change_own(ann, {{"action", "update"},
                                {"eventId", id + "_20261021T070000Z"},
                                {"title", "Standup (late)"},
                                {"start", "2026-10-21T09:00:00Z"},
                                {"end", "2026-10-21T09:30:00Z"},
                                {"timeZone", "Europe/Berlin"},
                                {"recurrenceScope", "instance"}});
  // ASSERT rather than EXPECT, since the steps that follow make no sense if this change was
  // refused.
  ASSERT_EQ(moved.status, 200) << moved.body.dump();
  auto deleted =
      change_own(ann, {{"action", "delete"}, {"eventId", id + "_20261028T080000Z"}, {"recurrenceScope", "instance"}});
  ASSERT_EQ(deleted.status, 200) << deleted.body.dump();
  // The excluded date is written in the series' zone: 08:00 UTC on 28 Oct is 09:00 in Berlin. The
  // moved occurrence leaves no trace in the rules, because it is kept as a row of its own beside
  // the series.
  EXPECT_EQ(details(ann, id + "_20261014T070000Z").body["features"]["recurrenceRules"],
            json::array({"RRULE:FREQ=WEEKLY;COUNT=6", "EXDATE;TZID=Europe/Berlin:20261028T090000"}));

  // The whole series moves an hour later on the wall clock, in summer and in
  // winter alike; the excluded and the moved occurrence move along.
  auto series =
      change_own(ann, {{"action", "update"},
                       {"eventId", id + "_20261014T070000Z"},
                       {"title", "Standup"},
                       {"start", "2026-10-14T08:00:00Z"},
                       {"end", "2026-10-14T08:30:00Z"},
                       {"timeZone", "Europe/Berlin"},
                       {"recurrenceRules", {"RRULE:FREQ=WEEKLY;COUNT=6", "EXDATE;TZID=Europe/Berlin:20261028T090000"}},
                       {"recurrenceScope", "series"}});
  ASSERT_EQ(series.status, 200) << series.body.dump();
  // The ids follow the new series start, so 070000Z becomes 080000Z and 080000Z becomes 090000Z.
  // The late occurrence gets a new id too but keeps the 11:00 it was moved to. 28 Oct stays
  // absent, which shows that its excluded date went from 09:00 to 10:00 with the series; left at
  // 09:00 it would no longer match an occurrence.
  EXPECT_EQ(lines(feed(ann, "2026-10-14")),
            (std::vector<std::string>{id + "_20261014T080000Z Standup 2026-10-14T10:00:00+02:00",
                                      id + "_20261021T080000Z Standup (late) 2026-10-21T11:00:00+02:00",
                                      id + "_20261104T090000Z Standup 2026-11-04T10:00:00+01:00"}));

  // An exception after the split point, then "this and following" from 4 Nov:
  // the old series ends on 28 Oct, a new one takes the remaining three
  // occurrences, and the later exception is reset.
  auto exception = change_own(ann, {{"action", "update"},
                                    {"eventId", id + "_20261111T090000Z"},
                                    {"title", "Standup (exception)"},
                                    {"recurrenceScope", "instance"}});
  // This occurrence is on 11 Nov, a week after the coming split, so the split has a later
  // exception to deal with.
  ASSERT_EQ(exception.status, 200) << exception.body.dump();
  auto following =
      change_own(ann, {{"action", "update"},
                       {"eventId", id + "_20261104T090000Z"},
                       {"title", "Planning"},
                       {"start", "2026-11-04T09:00:00Z"},
                       {"end", "2026-11-04T10:00:00Z"},
                       {"timeZone", "Europe/Berlin"},
                       {"recurrenceRules", {"RRULE:FREQ=WEEKLY;COUNT=6", "EXDATE;TZID=Europe/Berlin:20261028T100000"}},
                       {"recurrenceScope", "following"}});
  // The request still says COUNT=6, the count of the whole old series. Three occurrences come
  // before 4 Nov, so the new series is expected to hold the other three and not six more.
  ASSERT_EQ(following.status, 200) << following.body.dump();
  // The answer names the opened occurrence in the new series.
  const std::string answered = following.body["eventId"];
  // Cuts at the last underscore, where the start time begins, so the series id is right even if it
  // contained underscores itself.
  const std::string next = answered.substr(0, answered.rfind('_'));
  // An equal id would mean that the old series was edited in place instead of split.
  ASSERT_NE(next, id);
  EXPECT_EQ(answered, next + "_20261104T090000Z");
  // The entry on 11 Nov is called Planning and not "Standup (exception)", which is the proof that
  // the later exception was reset. The list ends on 18 Nov, the sixth date of the original count.
  EXPECT_EQ(lines(feed(ann, "2026-11-04")),
            (std::vector<std::string>{next + "_20261104T090000Z Planning 2026-11-04T10:00:00+01:00",
                                      next + "_20261111T090000Z Planning 2026-11-11T10:00:00+01:00",
                                      next + "_20261118T090000Z Planning 2026-11-18T10:00:00+01:00"}));
  // Seen from October, both series appear side by side. The late occurrence lies before the split
  // and keeps its changes under the old id, while 4 Nov appears once, under the new one.
  EXPECT_EQ(lines(feed(ann, "2026-10-14")),
            (std::vector<std::string>{id + "_20261014T080000Z Standup 2026-10-14T10:00:00+02:00",
                                      id + "_20261021T080000Z Standup (late) 2026-10-21T11:00:00+02:00",
                                      next + "_20261104T090000Z Planning 2026-11-04T10:00:00+01:00"}));
  // The excluded 28 Oct still uses up one of the three, along with 14 and 21 Oct.
  EXPECT_EQ(details(ann, id + "_20261014T080000Z").body["features"]["recurrenceRules"][0],
            "RRULE:FREQ=WEEKLY;COUNT=3"); // a COUNT stays a COUNT: the three before the split

  // Deleting the first occurrence with "following" takes the whole old series.
  auto gone =
      change_own(ann, {{"action", "delete"}, {"eventId", id + "_20261014T080000Z"}, {"recurrenceScope", "following"}});
  ASSERT_EQ(gone.status, 200) << gone.body.dump();
  // The late occurrence of 21 Oct had a row of its own and must go with its series. The new series
  // has a different id and is left alone.
  EXPECT_EQ(lines(feed(ann, "2026-10-14")),
            (std::vector<std::string>{next + "_20261104T090000Z Planning 2026-11-04T10:00:00+01:00"}));
}

// Three edits of one event: with the current etag, with the same etag once it is outdated, and
// with none. The feed is read after the last two to see what was really stored.
TEST_F(EventChanges, AnOutdatedEtagIsRefusedAndNoEtagMeansTheLastWriteWins) {
  auto ann = sign_up("ann@example.com");
  const auto id =
      create(ann, {{"title", "Dentist"}, {"start", "2026-10-14T08:00:00Z"}, {"end", "2026-10-14T09:00:00Z"}});
  const auto opened = details(ann, id);
  ASSERT_EQ(opened.status, 200) << opened.body.dump();
  const std::string etag = opened.body["etag"];
  // The details answer carries the etag twice, beside the event and inside it, and the two must
  // agree.
  EXPECT_EQ(opened.body["event"]["etag"], etag);

  json edit{{"action", "update"},
            {"eventId", id},
            {"title", "Dentist (moved)"},
            {"etag", etag},
            {"start", "2026-10-14T10:00:00Z"},
            {"end", "2026-10-14T11:00:00Z"}};
  auto first = change_own(ann, edit);
  ASSERT_EQ(first.status, 200) << first.body.dump();
  // A write has to change the etag, or the second editor below could not be told from the first.
  EXPECT_NE(first.body["etag"], etag);

  // A second editor still holding the old etag.
  edit["title"] = "Dentist (stale)";
  auto stale = change_own(ann, edit);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["error"], change_texts::kChangedElsewhere);
  // The refusal must also leave the row untouched, so the title is still the one from the first
  // edit.
  EXPECT_EQ(feed(ann, "2026-10-14")[0]["title"], "Dentist (moved)");

  // With no etag there is nothing to compare, so the edit is planned from the row as it now is and
  // replaces it.
  edit.erase("etag");
  edit["title"] = "Dentist (last)";
  EXPECT_EQ(change_own(ann, edit).status, 200);
  EXPECT_EQ(feed(ann, "2026-10-14")[0]["title"], "Dentist (last)");
}

// Covers a client that lost the first answer and sends the same create again. The handler looks
// for a stored event with this requestId before it plans a new one.
TEST_F(EventChanges, ARetriedCreateMakesOneEvent) {
  auto ann = sign_up("ann@example.com");
  auto bo = sign_up("bo@example.com");
  json lunch{{"title", "Lunch"},
             {"start", "2026-10-14T10:00:00Z"},
             {"end", "2026-10-14T11:00:00Z"},
             {"requestId", "3b9f0c55-request"},
             {"meet", "create"}};
  // Goes through change_own instead of create, because the test needs the full answers and not
  // just the id, so the action is set by hand.
  lunch["action"] = "create";
  auto first = change_own(ann, lunch);
  auto again = change_own(ann, lunch);
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(again.status, 200);
  // The second answer is built from the stored event, so it names the same id. It is not checked
  // for the warning below, since that kind of answer carries none.
  EXPECT_EQ(first.body["eventId"], again.body["eventId"]);
  // A local calendar has no meeting links: saved, with a word about it.
  EXPECT_EQ(first.body["warning"], change_texts::kNoMeetingLinks);
  // Equal ids alone would not rule out a second stored row; the size of the feed does.
  EXPECT_EQ(feed(ann, "2026-10-14").size(), 1u);
  // Another user's request id is theirs alone.
  EXPECT_NE(change_own(bo, lunch).body["eventId"], first.body["eventId"]);
  EXPECT_EQ(feed(ann, "2026-10-14").size(), 1u);
  // The lookup includes the user, the account and the calendar, so Bo's identical requestId finds
  // nothing of Ann's and makes an event of his own.
  EXPECT_EQ(feed(bo, "2026-10-14").size(), 1u);
}

// Each case is a valid create with one thing spoiled, so the expected sentence can come from that
// thing alone. To add a case, patch the smallest part that triggers it.
TEST_F(EventChanges, BadInputIsRefusedWithASentence) {
  auto ann = sign_up("ann@example.com");
  const json base{{"action", "create"},
                  {"title", "Call"},
                  {"start", "2026-10-14T08:00:00Z"},
                  {"end", "2026-10-14T09:00:00Z"},
                  {"timeZone", "Europe/Berlin"}};
  struct Case {
    const char *what;
    json patch;
    // An owned string, because some sentences quote the offending value and are spelled out in the
    // table instead of coming from a constant.
    std::string error;
  };
  // Some cases sit right at an edge. An all-day event's end is the day after its last, so 14 Oct
  // to 14 Oct covers no day and counts as an end before the start. The repeated attachment has two
  // different titles, which shows that the address decides. The one with a user name does point to
  // a Drive host and is refused all the same.
  const std::vector<Case> cases{
      {"end before start", {{"end", "2026-10-14T07:00:00Z"}}, std::string(change_texts::kEndBeforeStart)},
      {"all-day end on its start",
       {{"allDay", true}, {"start", "2026-10-14"}, {"end", "2026-10-14"}},
       std::string(change_texts::kEndBeforeStart)},
      {"no time", {{"start", "tomorrow"}}, std::string(change_texts::kTimesInvalid)},
      {"hourly rule", {{"recurrenceRules", {"RRULE:FREQ=HOURLY"}}}, std::string(change_texts::kRuleLimits)},
      {"count and until",
       {{"recurrenceRules", {"RRULE:FREQ=DAILY;COUNT=2;UNTIL=20261101"}}},
       std::string(change_texts::kRuleLimits)},
      {"a DTSTART line", {{"recurrenceRules", {"DTSTART:20261014T090000"}}}, std::string(change_texts::kRuleForm)},
      {"unknown weekday",
       {{"recurrenceRules", {"RRULE:FREQ=WEEKLY;BYDAY=XX"}}},
       "The repeat rule’s weekdays “XX” aren’t valid."},
      {"bad excluded date",
       {{"recurrenceRules", {"RRULE:FREQ=DAILY", "EXDATE:2026-10-15"}}},
       "The repeat rule’s date “2026-10-15” isn’t a date."},
      {"unknown zone", {{"timeZone", "Mars/Olympus"}}, std::string(change_texts::kZoneInvalid)},
      {"long title", {{"title", std::string(121, 'x')}}, std::string(change_texts::kTitleTooLong)},
      {"guest without address", {{"attendees", {"bo"}}}, std::string(change_texts::kGuestInvalid)},
      {"attachment elsewhere",
       {{"attachments", {{{"fileUrl", "https://evil.example/f"}, {"title", "F"}}}}},
       std::string(change_texts::kAttachmentHost)},
      {"attachment with a user name",
       {{"attachments", {{{"fileUrl", "https://me@drive.google.com/file/d/1"}, {"title", "F"}}}}},
       std::string(change_texts::kAttachmentHost)},
      {"attachment twice",
       {{"attachments",
         {{{"fileUrl", "https://drive.google.com/a"}, {"title", "A"}},
          {{"fileUrl", "https://drive.google.com/a"}, {"title", "B"}}}}},
       std::string(change_texts::kDuplicateAttachment)},
      {"title not text", {{"title", 7}}, std::string(change_texts::kChangeUnreadable)},
      {"unknown action", {{"action", "move"}}, std::string(change_texts::kChangeUnreadable)},
  };
  for (const auto &c : cases) {
    json body = base;
    // A merge patch replaces the fields it names, arrays as a whole, and leaves the others as in
    // the base.
    body.merge_patch(c.patch);
    auto answer = change_own(ann, body);
    // EXPECT with the case's name as the message lets the loop go on, so one run shows which cases
    // fail.
    EXPECT_EQ(answer.status, 400) << c.what;
    EXPECT_EQ(answer.body["error"], c.error) << c.what;
  }
  // All the cases are creates, so an empty feed shows that no refused one left an event behind.
  EXPECT_EQ(feed(ann, "2026-10-14").size(), 0u);
}

// Tells apart two kinds of absence: something that was deleted, where deleting again succeeds with
// a warning, and an occurrence that never existed, where it fails.
TEST_F(EventChanges, AChangeToAnEventDeletedMeanwhileSaysSo) {
  auto ann = sign_up("ann@example.com");
  const auto id = create(ann, {{"title", "Call"}, {"start", "2026-10-14T08:00:00Z"}, {"end", "2026-10-14T09:00:00Z"}});
  // Read before the delete, so the update below comes from an editor who opened the event while it
  // was still there.
  const std::string etag = details(ann, id).body["etag"];
  ASSERT_EQ(change_own(ann, {{"action", "delete"}, {"eventId", id}}).status, 200);

  auto update = change_own(ann, {{"action", "update"}, {"eventId", id}, {"title", "Call?"}, {"etag", etag}});
  // The answer is 404 and not 409, although an etag was sent: without a row there is no version to
  // compare it with.
  EXPECT_EQ(update.status, 404);
  EXPECT_EQ(update.body["error"], change_texts::kDeletedElsewhere);
  EXPECT_EQ(details(ann, id).status, 404);
  // A second delete finds nothing to do and says so without failing.
  auto again = change_own(ann, {{"action", "delete"}, {"eventId", id}});
  EXPECT_EQ(again.status, 200);
  // This leniency depends on the delete carrying no etag; with one, the handler answers 404
  // instead.
  EXPECT_EQ(again.body["warning"], change_texts::kAlreadyDeleted);
  // An occurrence the series doesn't have is no event either.
  const auto series = create(ann, weekly_standup());
  // 15 Oct 2026 is a Thursday and the series runs on Wednesdays. The id is well formed and its
  // series exists, so only the search for the occurrence can turn it down.
  auto missing = change_own(ann, {{"action", "update"}, {"eventId", series + "_20261015T070000Z"}, {"title", "x"}});
  EXPECT_EQ(missing.status, 404);
  // Deleting an occurrence the series never had is no success either.
  auto never = change_own(
      ann, {{"action", "delete"}, {"eventId", series + "_20261015T070000Z"}, {"recurrenceScope", "instance"}});
  // The date isn't an excluded one, so it doesn't count as deleted and the second delete's success
  // above doesn't apply.
  EXPECT_EQ(never.status, 404);
  EXPECT_EQ(never.body["error"], change_texts::kDeletedElsewhere);
}

// The all-day counterpart of the scope tests: one year of a yearly event is renamed and another
// deleted, and the years around them must stay as they were.
TEST_F(EventChanges, AnAllDayOccurrenceOpensChangesAndGoesAlone) {
  auto ann = sign_up("ann@example.com");
  const auto id = create(ann, {{"title", "Ana’s birthday"},
                               {"start", "2026-03-02"},
                               {"end", "2026-03-03"},
                               {"allDay", true},
                               {"timeZone", "Europe/Berlin"},
                               {"recurrenceRules", {"RRULE:FREQ=YEARLY"}}});
  // For an all-day series the id ends in the plain date, with no time and no Z.
  const std::string occurrence = id + "_20270302";
  auto opened = details(ann, occurrence);
  ASSERT_EQ(opened.status, 200) << opened.body.dump();
  // The details show the date of the occurrence asked for, not the 2026 date on which the series
  // starts.
  EXPECT_EQ(opened.body["event"]["start"]["date"], "2027-03-02");

  auto renamed = change_own(ann, {{"action", "update"},
                                  {"eventId", occurrence},
                                  {"title", "Ana turns 40"},
                                  {"start", "2027-03-02"},
                                  {"end", "2027-03-03"},
                                  {"allDay", true},
                                  {"etag", opened.body["etag"]},
                                  {"recurrenceScope", "instance"}});
  ASSERT_EQ(renamed.status, 200) << renamed.body.dump();
  // Does for all-day entries what lines() does for timed ones, reading start.date, and leaves out
  // the id.
  auto titles = [&](const char *day) {
    std::vector<std::string> out;
    for (const auto &e : feed(ann, day))
      out.push_back(e["title"].get<std::string>() + " " + e["start"]["date"].get<std::string>());
    return out;
  };
  EXPECT_EQ(titles("2027-03-02"), std::vector<std::string>{"Ana turns 40 2027-03-02"});
  // The following year keeps the old title, so the rename stayed with its one occurrence.
  EXPECT_EQ(titles("2028-03-02"), std::vector<std::string>{"Ana’s birthday 2028-03-02"});

  auto deleted =
      change_own(ann, {{"action", "delete"}, {"eventId", id + "_20280302"}, {"recurrenceScope", "instance"}});
  ASSERT_EQ(deleted.status, 200) << deleted.body.dump();
  // A first delete must come without a warning, because the warning is how the second one below is
  // told apart.
  EXPECT_FALSE(deleted.body.contains("warning"));
  EXPECT_TRUE(titles("2028-03-02").empty());
  // The year after is still there: the delete excluded one date and did not end the series.
  EXPECT_EQ(titles("2029-03-02"), std::vector<std::string>{"Ana’s birthday 2029-03-02"});
  // Now it really was deleted: a second delete says so.
  auto again = change_own(ann, {{"action", "delete"}, {"eventId", id + "_20280302"}, {"recurrenceScope", "instance"}});
  // The excluded date is what lets the server know that this occurrence once existed, so it
  // answers with the warning and not with 404.
  EXPECT_EQ(again.body["warning"], change_texts::kAlreadyDeleted);
}

// Guards the chain a client relies on when it makes several changes without reloading: the id and
// etag in one answer must be good for the next request.
TEST_F(EventChanges, SuccessiveChangesCarryTheEtagTheLastOneAnswered) {
  auto ann = sign_up("ann@example.com");
  const auto id = create(ann, weekly_standup());
  const std::string occurrence = id + "_20261021T070000Z";
  // At this point the occurrence has no row of its own, so its first etag comes from the series.
  // The first resize gives it one, and the second must be accepted with the etag from that answer.
  std::string etag = details(ann, occurrence).body["etag"];
  // Two quick resizes of one occurrence, then one of the series' first: each
  // sends the id and etag the previous answer gave for that occurrence.
  for (const char *end : {"2026-10-21T07:45:00.000Z", "2026-10-21T08:00:00.000Z"}) {
    auto resized = change_own(ann, {{"action", "update"},
                                    {"eventId", occurrence},
                                    {"title", "Standup"},
                                    {"start", "2026-10-21T07:00:00.000Z"},
                                    {"end", end},
                                    {"etag", etag},
                                    {"timeZone", "Europe/Berlin"}});
    ASSERT_EQ(resized.status, 200) << resized.body.dump();
    // The id is made from the original start, so a change to the end leaves it as it was.
    EXPECT_EQ(resized.body["eventId"], occurrence);
    etag = resized.body["etag"];
  }
  // Index 1, because the window also holds 14 Oct as its first entry. The second resize ended at
  // 08:00 UTC, which is 10:00 in Berlin.
  EXPECT_EQ(feed(ann, "2026-10-21")[1]["end"]["dateTime"], "2026-10-21T10:00:00+02:00");
  // A change made elsewhere still conflicts.
  auto elsewhere =
      change_own(ann, {{"action", "update"}, {"eventId", occurrence}, {"title", "Elsewhere"}, {"etag", etag}});
  ASSERT_EQ(elsewhere.status, 200);
  // Sends the same etag as the change just before, which that change has made outdated.
  auto stale = change_own(ann, {{"action", "update"}, {"eventId", occurrence}, {"title", "Mine"}, {"etag", etag}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["error"], change_texts::kChangedElsewhere);
}

// When summer time ends, Berlin's clocks go back from 03:00 to 02:00 at 01:00 UTC, so 02:30 comes
// twice: at 00:30 UTC with +02:00 and at 01:30 UTC with +01:00. A store that kept only the
// wall-clock time could not tell them apart.
TEST_F(EventChanges, TheSecondPassOfARepeatedHourSurvivesTheStore) {
  auto ann = sign_up("ann@example.com");
  // 01:30 UTC on 2026-10-25 is the second 02:30 in Berlin that night.
  const auto id = create(ann, {{"title", "Night shift"},
                               {"start", "2026-10-25T01:30:00.000Z"},
                               {"end", "2026-10-25T02:30:00.000Z"},
                               {"timeZone", "Europe/Berlin"}});
  // The times are sent again unchanged, so the event passes through an update as well as a create
  // before it is checked.
  auto renamed = change_own(ann, {{"action", "update"},
                                  {"eventId", id},
                                  {"title", "Night watch"},
                                  {"start", "2026-10-25T01:30:00.000Z"},
                                  {"end", "2026-10-25T02:30:00.000Z"},
                                  {"timeZone", "Europe/Berlin"}});
  ASSERT_EQ(renamed.status, 200) << renamed.body.dump();
  auto events = feed(ann, "2026-10-25");
  ASSERT_EQ(events.size(), 1u);
  // The offset is the point here: the first pass would read 02:30 too, but with +02:00.
  EXPECT_EQ(events[0]["start"]["dateTime"], "2026-10-25T02:30:00+01:00");
  // 02:30 UTC is 03:30 at +01:00, so the event is still one hour long.
  EXPECT_EQ(events[0]["end"]["dateTime"], "2026-10-25T03:30:00+01:00");
}

// Three ways to have no right to a change: another user's calendar, another user's event named in
// one's own calendar, and a calendar that may only be read.
TEST_F(EventChanges, OnlyTheUsersOwnWritableCalendarsChange) {
  auto ann = sign_up("ann@example.com");
  auto bo = sign_up("bo@example.com");
  const auto id =
      create(ann, {{"title", "Ann’s call"}, {"start", "2026-10-14T08:00:00Z"}, {"end", "2026-10-14T09:00:00Z"}});
  feed(bo, "2026-10-14");

  // Bo naming Ann's calendar and event finds neither.
  for (const char *action : {"update", "delete"}) {
    auto answer = change(bo, {{"action", action},
                              {"accountId", ann.account()},
                              {"calendarId", "primary"},
                              {"eventId", id},
                              {"title", "Bo was here"}});
    // The answer is 404 and not 403, because the handler searches only the caller's own calendars.
    // Someone else's looks the same as one that doesn't exist, so the answer doesn't reveal that
    // it is there.
    EXPECT_EQ(answer.status, 404) << action;
    EXPECT_EQ(answer.body["error"], texts::kCalendarMissing) << action;
  }
  // Bo's own calendar doesn't hold Ann's event either.
  EXPECT_EQ(change_own(bo, {{"action", "update"}, {"eventId", id}, {"title", "Bo was here"}}).status, 404);
  // Checks the stored event and not just the answers, since a refused change must not have been
  // written.
  EXPECT_EQ(feed(ann, "2026-10-14")[0]["title"], "Ann’s call");

  // A calendar Ann may only read.
  auto db = storage::sqlite::Database::open(auth_.data_dir() / storage::kDatabaseFileName,
                                            storage::sqlite::Database::Mode::ReadWrite);
  ASSERT_TRUE(db.ok());
  // The row goes straight into the database file, as none of the routes set up here creates a
  // read-only calendar. It belongs to Ann's local account, which her create above has already
  // brought into being.
  ASSERT_TRUE(db->exec("INSERT INTO calendars (account_id, id, name, access_role) VALUES ('local:" + ann.id +
                       "', 'holidays', 'Holidays', 'reader')")
                  .ok());
  auto read_only = change(ann, {{"action", "create"},
                                {"accountId", ann.account()},
                                {"calendarId", "holidays"},
                                {"title", "x"},
                                {"start", "2026-10-14T08:00:00Z"},
                                {"end", "2026-10-14T09:00:00Z"}});
  // This calendar is in Ann's own list, so she may know that it exists: the answer is 403 and
  // names it. The role "reader" is neither "owner" nor "writer", the two that the handler lets
  // through.
  EXPECT_EQ(read_only.status, 403);
  EXPECT_EQ(read_only.body["error"], texts::calendar_read_only("Holidays"));
}

// Saves a series with many optional fields and opens a single occurrence, which has to show the
// settings of its series. Ann is on her own guest list so that there is an invitation she can
// answer.
TEST_F(EventChanges, DetailsCarryWhatTheEditorSavedAndAnInvitationCanBeAnswered) {
  auto ann = sign_up("ann@example.com");
  json body = weekly_standup();
  body.merge_patch({{"attendees", {"bo@example.com", "Ann@Example.com"}},
                    {"visibility", "private"},
                    {"transparency", "transparent"},
                    {"guestsCanModify", true},
                    {"guestsCanSeeOtherGuests", false},
                    {"reminderMinutes", nullptr},
                    {"attachments",
                     {{{"fileUrl", "https://docs.google.com/document/d/1"},
                       {"title", "Agenda"},
                       {"mimeType", "application/vnd.google-apps.document"}}}}});
  const auto id = create(ann, body);
  const std::string occurrence = id + "_20261021T070000Z";

  auto opened = details(ann, occurrence);
  ASSERT_EQ(opened.status, 200) << opened.body.dump();
  const auto &features = opened.body["features"];
  EXPECT_EQ(opened.body["event"]["googleEventId"], occurrence);
  EXPECT_EQ(opened.body["event"]["start"]["dateTime"], "2026-10-21T09:00:00+02:00");
  EXPECT_TRUE(opened.body["event"]["reminderMinutes"].is_null());
  // Links the occurrence to its series, while googleEventId above keeps the id that was asked for.
  EXPECT_EQ(features["recurringEventId"], id);
  EXPECT_EQ(features["recurrenceRules"], json::array({"RRULE:FREQ=WEEKLY;COUNT=6"}));
  EXPECT_EQ(features["visibility"], "private");
  EXPECT_EQ(features["transparency"], "transparent");
  EXPECT_EQ(features["guestsCanModify"], true);
  EXPECT_EQ(features["guestsCanSeeOtherGuests"], false);
  // This option was not sent, so it must be absent and not reported as false, unlike
  // guestsCanSeeOtherGuests, which was set to false.
  EXPECT_FALSE(features.contains("guestsCanInviteOthers"));
  EXPECT_FALSE(features.contains("meetingUrl"));
  EXPECT_EQ(features["attachments"][0]["title"], "Agenda");
  EXPECT_EQ(features["guestDetails"][1]["self"], true);

  // Ann answers one occurrence; the others stay unanswered.
  auto answered = change_own(
      ann,
      {{"action", "respond"}, {"eventId", occurrence}, {"responseStatus", "tentative"}, {"etag", opened.body["etag"]}});
  ASSERT_EQ(answered.status, 200) << answered.body.dump();
  // No recurrenceScope is sent with the answer. It is stored for the occurrence alone, as the
  // untouched "needsAction" on 14 Oct shows next.
  EXPECT_EQ(details(ann, occurrence).body["features"]["guestDetails"][1]["responseStatus"], "tentative");
  EXPECT_EQ(details(ann, id + "_20261014T070000Z").body["features"]["guestDetails"][1]["responseStatus"],
            "needsAction");
  auto nonsense = change_own(ann, {{"action", "respond"}, {"eventId", occurrence}, {"responseStatus", "perhaps"}});
  // Ann really is a guest here, so the status word is the only thing wrong with the request.
  EXPECT_EQ(nonsense.status, 400);
  EXPECT_EQ(nonsense.body["error"], change_texts::kResponseInvalid);

  // Someone who isn't on the guest list has nothing to answer.
  const auto own = create(ann, {{"title", "Solo"}, {"start", "2026-10-14T08:00:00Z"}, {"end", "2026-10-14T09:00:00Z"}});
  // The status is valid this time, but the event has no guests, so the refusal is about Ann's
  // place on the list.
  auto solo = change_own(ann, {{"action", "respond"}, {"eventId", own}, {"responseStatus", "accepted"}});
  EXPECT_EQ(solo.status, 400);
  EXPECT_EQ(solo.body["error"], change_texts::kNotAGuest);
}

// The reminder stays stored when the invitation is declined and only its notification stops, which
// accepting afterwards brings to light.
TEST_F(EventChanges, ADeclinedInvitationNotifiesNoLonger) {
  auto ann = sign_up("ann@example.com");
  const auto id = create(ann, {{"title", "Review"},
                               {"start", "2026-10-14T08:00:00Z"},
                               {"end", "2026-10-14T09:00:00Z"},
                               {"attendees", {"bo@example.com", "ann@example.com"}},
                               {"reminderMinutes", 15}});
  // Looks the event up by id and returns null if the feed lacks it, so a missing event can't pass
  // for one whose list of notifications is empty.
  auto minutes = [&] {
    for (const auto &e : feed(ann, "2026-10-14")) {
      if (e["googleEventId"] == id) return e["notificationMinutes"];
    }
    return json();
  };
  EXPECT_EQ(minutes(), json::array({15}));
  // The order matters: accepting after declining must bring the 15 minutes back without sending
  // them again, which would fail if declining had erased the reminder.
  for (const auto &[answer, expected] : {std::pair{"declined", json::array()}, {"accepted", json::array({15})}}) {
    ASSERT_EQ(change_own(ann, {{"action", "respond"}, {"eventId", id}, {"responseStatus", answer}}).status, 200);
    EXPECT_EQ(minutes(), expected) << answer;
  }
}

} // namespace
} // namespace plumdial::api
