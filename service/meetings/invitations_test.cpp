// Invitations through the real server and store on loopback: two users of
// one service invite each other (the guest's copy, the answer, a new time, a
// cancellation, each side's feed and details), a guest outside the service
// gets iMIP mail once per message however often a create is retried, and a
// REPLY that comes back is taken only from someone who was invited.
#include <gtest/gtest.h>

#include "api/bearer.hpp"
#include "api/event_change.hpp"
#include "api/event_details.hpp"
#include "api/events.hpp"
#include "auth/jwt.hpp"
#include "meetings/invitations.hpp"
#include "meetings/itip.hpp"
#include "meetings/routes.hpp"
#include "meetings/texts.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::meetings {
namespace {

using nlohmann::json;
using plumdial::testing::AuthFixture;
using plumdial::testing::kTestJwtSecret;

struct Answer {
  int status;
  json body;
};

class Meetings : public ::testing::Test {
protected:
  struct User {
    std::string id;
    std::string email;
    std::string token;
    std::string account() const { return "local:" + id; }
  };

  Meetings() : invitations_(auth_.store(), auth_.store(), auth_.store(), auth_.service().outbox()) {
    const auto *berlin = date::locate_zone("Europe/Berlin");
    api::require_bearer(router_, auth_.service());
    api::register_events(router_, auth_.store(), berlin);
    api::register_event_change(router_, auth_.store(), berlin, &invitations_);
    api::register_event_details(router_, auth_.store(), berlin);
    register_meeting_routes(router_, auth_.store(), invitations_);
    server_ = std::make_unique<plumdial::testing::RunningServer>(router_);
  }

  User sign_up(const std::string &email) {
    auto session = auth_.sign_up(email);
    const std::string token = session["access_token"];
    auto claims = std::get<auth::jwt::Claims>(auth::jwt::verify(token, kTestJwtSecret, auth_.now()));
    return {claims.subject, email, token};
  }
  Answer change(const User &user, json body) {
    body["accountId"] = user.account();
    body["calendarId"] = "primary";
    auto reply = server_->client()->Post("/api/google/events/change", {{"Authorization", "Bearer " + user.token}},
                                         body.dump(), "application/json");
    EXPECT_TRUE(reply);
    return {reply->status, json::parse(reply->body)};
  }
  Answer details(const User &user, const std::string &event_id) {
    auto reply = server_->client()->Get("/api/google/events/details?accountId=" + user.account() +
                                            "&calendarId=primary&eventId=" + event_id,
                                        {{"Authorization", "Bearer " + user.token}});
    EXPECT_TRUE(reply);
    return {reply->status, json::parse(reply->body)};
  }
  json feed(const User &user) {
    auto reply =
        server_->client()->Get("/api/google/events?date=2026-10-14", {{"Authorization", "Bearer " + user.token}});
    EXPECT_EQ(reply->status, 200);
    return json::parse(reply->body)["events"];
  }
  // The user's feed entries as "title start [email answer, …]".
  std::vector<std::string> seen(const User &user) {
    std::vector<std::string> out;
    for (const auto &e : feed(user)) {
      std::string line = e["title"].get<std::string>() + " " + e["start"]["dateTime"].get<std::string>();
      for (const auto &g : e.value("guestDetails", json::array())) {
        line += " " + g["email"].get<std::string>() + "=" + g["responseStatus"].get<std::string>() +
                (g["self"].get<bool>() ? "(self)" : "") + (g["organizer"].get<bool>() ? "(organiser)" : "");
      }
      out.push_back(line);
    }
    return out;
  }
  std::vector<std::filesystem::path> mails(const std::string &to) {
    return plumdial::testing::mails_to(auth_.data_dir(), to);
  }
  // How many mails to the address hold the text (the files' names order
  // them only by the second they were sent in).
  std::size_t mails_with(const std::string &to, const std::string &text) {
    std::size_t n = 0;
    for (const auto &file : mails(to)) n += plumdial::testing::read_file(file).find(text) != std::string::npos;
    return n;
  }

  AuthFixture auth_;
  Invitations invitations_;
  http::Router router_;
  std::unique_ptr<plumdial::testing::RunningServer> server_;
};

json planning(json guests) {
  return {{"action", "create"},
          {"title", "Planning"},
          {"start", "2026-10-14T07:00:00.000Z"},
          {"end", "2026-10-14T08:00:00.000Z"},
          {"allDay", false},
          {"timeZone", "Europe/Berlin"},
          {"attendees", std::move(guests)}};
}

TEST_F(Meetings, TwoUsersInviteAnswerRescheduleAndCancel) {
  auto ann = sign_up("ann@example.com");
  auto bob = sign_up("bob@example.com");
  auto made = change(ann, planning({"bob@example.com"}));
  ASSERT_EQ(made.status, 200) << made.body.dump();
  const std::string id = made.body["eventId"];
  EXPECT_FALSE(made.body.contains("warning"));

  // Bob finds it in his own calendar, waiting for his answer; Ann organises.
  EXPECT_EQ(seen(bob),
            (std::vector<std::string>{"Planning 2026-10-14T09:00:00+02:00 ann@example.com=accepted(organiser) "
                                      "bob@example.com=needsAction(self)"}));
  EXPECT_EQ(seen(ann), (std::vector<std::string>{"Planning 2026-10-14T09:00:00+02:00 "
                                                 "ann@example.com=accepted(self)(organiser) "
                                                 "bob@example.com=needsAction"}));
  EXPECT_TRUE(mails("bob@example.com").empty()); // a user of the service is told in the service

  // Bob answers on his copy; Ann sees it in her feed and details.
  auto opened = details(bob, id);
  ASSERT_EQ(opened.status, 200) << opened.body.dump();
  auto answered = change(
      bob, {{"action", "respond"}, {"eventId", id}, {"responseStatus", "tentative"}, {"etag", opened.body["etag"]}});
  ASSERT_EQ(answered.status, 200) << answered.body.dump();
  EXPECT_EQ(seen(ann)[0], "Planning 2026-10-14T09:00:00+02:00 ann@example.com=accepted(self)(organiser) "
                          "bob@example.com=tentative");
  auto organiser_view = details(ann, id).body["features"]["guestDetails"];
  ASSERT_EQ(organiser_view.size(), 2u);
  EXPECT_EQ(organiser_view[1]["responseStatus"], "tentative");

  // Bob's copy is Ann's event: his own reminder is his to set, its title not.
  auto renamed = change(bob, {{"action", "update"}, {"eventId", id}, {"title", "Bob's planning"}});
  EXPECT_EQ(renamed.status, 403);
  EXPECT_EQ(renamed.body["error"], texts::kOnlyOrganizerChanges);
  auto reminded = change(bob, {{"action", "update"}, {"eventId", id}, {"title", "Planning"}, {"reminderMinutes", 5}});
  EXPECT_EQ(reminded.status, 200) << reminded.body.dump();
  EXPECT_EQ(seen(ann)[0], "Planning 2026-10-14T09:00:00+02:00 ann@example.com=accepted(self)(organiser) "
                          "bob@example.com=tentative");

  // A new title keeps Bob's answer; a new time asks him again.
  ASSERT_EQ(change(ann, {{"action", "update"}, {"eventId", id}, {"title", "Planning Q4"}}).status, 200);
  EXPECT_EQ(seen(bob)[0], "Planning Q4 2026-10-14T09:00:00+02:00 ann@example.com=accepted(organiser) "
                          "bob@example.com=tentative(self)");
  auto moved = change(ann, {{"action", "update"},
                            {"eventId", id},
                            {"start", "2026-10-14T09:00:00.000Z"},
                            {"end", "2026-10-14T10:00:00.000Z"},
                            {"timeZone", "Europe/Berlin"}});
  ASSERT_EQ(moved.status, 200) << moved.body.dump();
  EXPECT_EQ(seen(bob)[0], "Planning Q4 2026-10-14T11:00:00+02:00 ann@example.com=accepted(organiser) "
                          "bob@example.com=needsAction(self)");
  // His reminder stays his across Ann's changes.
  EXPECT_EQ(feed(bob)[0]["notificationMinutes"], json::array({5}));

  // Someone who wasn't invited can't answer Ann's event.
  auto cy = sign_up("cy@example.com");
  EXPECT_EQ(change(cy, {{"action", "respond"}, {"eventId", id}, {"responseStatus", "accepted"}}).status, 404);

  // Cancelled: the copy leaves Bob's calendar; Ann's own is gone too.
  ASSERT_EQ(change(ann, {{"action", "delete"}, {"eventId", id}}).status, 200);
  EXPECT_TRUE(feed(bob).empty());
  EXPECT_TRUE(feed(ann).empty());
  EXPECT_EQ(details(bob, id).status, 404);
}

TEST_F(Meetings, GuestsWhoMayNotSeeEachOtherSeeOnlyTheOrganiser) {
  auto ann = sign_up("ann@example.com");
  auto bob = sign_up("bob@example.com");
  auto body = planning({"bob@example.com", "dee@example.org"});
  body["guestsCanSeeOtherGuests"] = false;
  ASSERT_EQ(change(ann, body).status, 200);
  EXPECT_EQ(seen(bob),
            (std::vector<std::string>{"Planning 2026-10-14T09:00:00+02:00 ann@example.com=accepted(organiser) "
                                      "bob@example.com=needsAction(self)"}));
}

TEST_F(Meetings, AGuestOutsideIsMailedOncePerMessageAndTheirReplyIsTaken) {
  auto ann = sign_up("ann@example.com");
  auto body = planning({"dee@example.org"});
  body["requestId"] = "create-1";
  const auto first = change(ann, body);
  ASSERT_EQ(first.status, 200) << first.body.dump();
  const std::string id = first.body["eventId"];
  // The answer was lost and the client tries again: no second invitation.
  ASSERT_EQ(change(ann, body).body["eventId"], id);
  auto sent = mails("dee@example.org");
  ASSERT_EQ(sent.size(), 1u);
  const auto mail = plumdial::testing::read_file(sent[0]);
  EXPECT_NE(mail.find("Subject: Invitation: Planning"), std::string::npos);
  EXPECT_NE(mail.find("Content-Type: multipart/alternative"), std::string::npos);
  EXPECT_NE(mail.find("Content-Type: text/calendar; charset=utf-8; method=REQUEST"), std::string::npos);
  EXPECT_NE(mail.find("METHOD:REQUEST"), std::string::npos);
  EXPECT_NE(mail.find("RSVP=TRUE"), std::string::npos);
  EXPECT_NE(mail.find("ann@example.com invites you to this event."), std::string::npos);

  // A new title tells Dee nothing; a new place is a new invitation.
  ASSERT_EQ(change(ann, {{"action", "update"}, {"eventId", id}, {"title", "Planning Q4"}}).status, 200);
  EXPECT_EQ(mails("dee@example.org").size(), 1u);
  ASSERT_EQ(change(ann, {{"action", "update"}, {"eventId", id}, {"location", "Room 4"}}).status, 200);
  EXPECT_EQ(mails("dee@example.org").size(), 2u);
  EXPECT_EQ(mails_with("dee@example.org", "SEQUENCE:1"), 1u);
  EXPECT_EQ(mails_with("dee@example.org", "Subject: Updated invitation: Planning Q4"), 1u);

  // Dee's answer comes back as a REPLY; one from someone uninvited is refused.
  calendar::EventRecord answered;
  answered.id = answered.uid = id;
  answered.title = "Planning Q4";
  answered.start = "2026-10-14T09:00:00";
  answered.end = "2026-10-14T10:00:00";
  answered.zone = "Europe/Berlin";
  answered.sequence = 1;
  answered.attendees = {{.email = "ann@example.com", .organizer = true},
                        {.email = "dee@example.org", .response_status = "accepted"},
                        {.email = "eve@example.org", .response_status = "accepted"}};
  auto reply = [&](const std::string &from) {
    auto sent = server_->client()->Post(
        "/api/meetings/reply", {{"Authorization", "Bearer " + ann.token}},
        json{{"calendar", build_itip(Method::Reply, answered, from, "20261001T120000Z")}}.dump(), "application/json");
    EXPECT_TRUE(sent);
    return Answer{sent->status, json::parse(sent->body)};
  };
  ASSERT_EQ(reply("dee@example.org").status, 200);
  EXPECT_EQ(seen(ann)[0], "Planning Q4 2026-10-14T09:00:00+02:00 ann@example.com=accepted(self)(organiser) "
                          "dee@example.org=accepted");
  auto stranger = reply("eve@example.org");
  EXPECT_EQ(stranger.status, 422);
  EXPECT_EQ(stranger.body["error"], texts::kReplyNotInvited);
  answered.uid = "someone-elses";
  EXPECT_EQ(reply("dee@example.org").body["error"], texts::kReplyUnknownEvent);

  // Taking Dee off the list withdraws her invitation.
  ASSERT_EQ(change(ann, {{"action", "update"}, {"eventId", id}, {"attendees", json::array()}}).status, 200);
  EXPECT_EQ(mails("dee@example.org").size(), 3u);
  EXPECT_EQ(mails_with("dee@example.org", "method=CANCEL"), 1u);
  EXPECT_EQ(mails_with("dee@example.org", "STATUS:CANCELLED"), 1u);
}

TEST_F(Meetings, NoHeaderCanBeSmuggledIntoAnInvitationAndARefusedGuestListMailsNoOne) {
  auto ann = sign_up("ann@example.com");
  // A guest address with a line break is refused before anything is saved or sent.
  auto forged = change(ann, planning({"gus@example.org\r\nBcc: eve@example.org"}));
  EXPECT_EQ(forged.status, 400);
  EXPECT_TRUE(feed(ann).empty());
  std::vector<std::string> many;
  for (int i = 0; i < 201; ++i) many.push_back("guest" + std::to_string(i) + "@example.org");
  EXPECT_EQ(change(ann, planning(many)).status, 400);
  EXPECT_TRUE(mails("guest0@example.org").empty());
  // A title that tries to start a header of its own stays in the Subject line.
  auto body = planning({"gus@example.org"});
  body["title"] = "Budget\r\nBcc: eve@example.org";
  const auto made = change(ann, body);
  ASSERT_EQ(made.status, 200) << made.body.dump();
  ASSERT_EQ(mails("gus@example.org").size(), 1u);
  const auto mail = plumdial::testing::read_file(mails("gus@example.org")[0]);
  const auto headers = mail.substr(0, mail.find("\r\n\r\n"));
  EXPECT_EQ(headers.find("\r\nBcc:"), std::string::npos) << mail;
  EXPECT_NE(headers.find("Subject: Invitation: BudgetBcc: eve@example.org\r\n"), std::string::npos) << mail;
  // The calendar part escapes the line break inside SUMMARY.
  EXPECT_EQ(mail.find("\r\nBcc: eve@example.org\r\nDTSTART"), std::string::npos);
}

TEST_F(Meetings, AnAnswerToAnOrganiserOutsideGoesBackAsAReplyEachTimeItChanges) {
  auto bob = sign_up("bob@example.com");
  ASSERT_TRUE(auth_.store().ensure_local_account(bob.id, bob.email));
  // An invitation from outside, kept in Bob's calendar (as an import keeps one).
  calendar::EventRecord invited;
  invited.id = invited.uid = "outside-1";
  invited.calendar_id = "primary";
  invited.title = "Kick-off";
  invited.start = "2026-10-14T09:00:00";
  invited.end = "2026-10-14T10:00:00";
  invited.zone = "Europe/Berlin";
  invited.sequence = 3;
  invited.attendees = {{.email = "olga@partner.example", .organizer = true}, {.email = "bob@example.com"}};
  calendar::EventWrite write;
  write.put.push_back(invited);
  ASSERT_TRUE(auth_.store().write_events(bob.id, bob.account(), "primary", write));
  for (const auto *status : {"accepted", "declined", "declined"}) {
    auto answered = change(bob, {{"action", "respond"}, {"eventId", "outside-1"}, {"responseStatus", status}});
    ASSERT_EQ(answered.status, 200) << answered.body.dump();
  }
  // Two answers, one REPLY each; answering the same again sends nothing new.
  EXPECT_EQ(mails("olga@partner.example").size(), 2u);
  EXPECT_EQ(mails_with("olga@partner.example", "METHOD:REPLY"), 2u);
  EXPECT_EQ(mails_with("olga@partner.example", "PARTSTAT=DECLINED"), 1u);
  EXPECT_EQ(mails_with("olga@partner.example", "SEQUENCE:3"), 2u);
  for (const auto &file : mails("olga@partner.example")) {
    auto reply = parse_reply(
        plumdial::testing::read_file(file).substr(plumdial::testing::read_file(file).find("BEGIN:VCALENDAR")));
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->attendee, "bob@example.com");
  }
}

} // namespace
} // namespace plumdial::meetings
