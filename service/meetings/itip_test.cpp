// The scheduling messages: what libical reads back from the REQUEST, CANCEL
// and REPLY we write, which answers a REPLY may carry, and the SEQUENCE rules
// over generated chains of changes checked against a small model of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <libical/ical.h>

#include "meetings/invitations.hpp"
#include "meetings/itip.hpp"

namespace plumdial::meetings {
namespace {

using calendar::Attendee;
using calendar::EventRecord;

// The values are picked to show up when lost: a sequence other than the default 0, a visibility
// and transparency that aren't the usual ones, a zone that needs a definition, and quotes in a
// name. The three guests cover the chair, required and optional roles, each with its own status.
EventRecord meeting() {
  EventRecord e;
  e.id = e.uid = "m-1";
  e.title = "Planning";
  e.location = "Room 4";
  e.start = "2026-10-14T09:00:00";
  e.end = "2026-10-14T10:00:00";
  e.zone = "Europe/Berlin";
  e.sequence = 2;
  e.visibility = "private";
  e.transparency = "transparent";
  e.attendees = {Attendee{.email = "ann@example.com",
                          .display_name = "Ann \"A\" Lee",
                          .response_status = "accepted",
                          .organizer = true},
                 Attendee{.email = "bob@example.org", .response_status = "needsAction"},
                 Attendee{.email = "cy@example.net", .response_status = "tentative", .optional = true}};
  return e;
}

// Owns the tree it is given and frees it at the end of the scope. Don't copy one: both copies
// would free the same tree.
struct Parsed {
  icalcomponent *root = nullptr;
  ~Parsed() {
    if (root) icalcomponent_free(root);
  }
  icalcomponent *event() const { return icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); }
  // A missing property reads as an empty string, which is how the REPLY row checks that there is
  // no STATUS.
  std::string property(icalproperty_kind kind) const {
    auto *p = icalcomponent_get_first_property(event(), kind);
    return p ? icalproperty_get_value_as_string(p) : "";
  }
  // Each attendee as "address PARTSTAT ROLE RSVP".
  std::vector<std::string> guests() const {
    std::vector<std::string> out;
    // event() starts the search in root afresh on each turn, but returns the same component, and
    // the position among the attendees is kept in that component. So the walk still moves on.
    for (auto *p = icalcomponent_get_first_property(event(), ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(event(), ICAL_ATTENDEE_PROPERTY)) {
      auto param = [&](icalparameter_kind kind) {
        auto *found = icalproperty_get_first_parameter(p, kind);
        // A value libical knows prints with its name, as in "ROLE=CHAIR"; one it doesn't know is
        // given as bare text. A dash stands for a missing parameter, so the rows also prove where
        // RSVP must be absent.
        return std::string(found ? icalparameter_get_xvalue(found) ? icalparameter_get_xvalue(found)
                                                                   : icalparameter_as_ical_string(found)
                                 : "-");
      };
      out.push_back(std::string(icalproperty_get_attendee(p)) + " " + param(ICAL_PARTSTAT_PARAMETER) + " " +
                    param(ICAL_ROLE_PARAMETER) + " " + param(ICAL_RSVP_PARAMETER));
    }
    return out;
  }
};

// Reads the text with libical directly and not with parse_reply, so the writer is checked apart
// from our own reader.
TEST(Itip, LibicalReadsBackEachMethodAsWritten) {
  struct Case {
    Method method;
    std::string method_text, status;
    std::vector<std::string> guests;
  };
  const std::vector<Case> cases = {
      {Method::Request,
       "REQUEST",
       "CONFIRMED",
       {"mailto:ann@example.com PARTSTAT=ACCEPTED ROLE=CHAIR -",
        "mailto:bob@example.org PARTSTAT=NEEDS-ACTION ROLE=REQ-PARTICIPANT RSVP=TRUE",
        "mailto:cy@example.net PARTSTAT=TENTATIVE ROLE=OPT-PARTICIPANT RSVP=TRUE"}},
      {Method::Cancel,
       "CANCEL",
       "CANCELLED",
       {"mailto:ann@example.com PARTSTAT=ACCEPTED ROLE=CHAIR -",
        "mailto:bob@example.org PARTSTAT=NEEDS-ACTION ROLE=REQ-PARTICIPANT -",
        "mailto:cy@example.net PARTSTAT=TENTATIVE ROLE=OPT-PARTICIPANT -"}},
      // A REPLY names only the guest who answers, and no status of the event.
      {Method::Reply, "REPLY", "", {"mailto:cy@example.net PARTSTAT=TENTATIVE ROLE=OPT-PARTICIPANT -"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.method_text);
    // The replier is in capitals while the guest list has it in lower case, so the REPLY row
    // passes only if case is ignored. REQUEST and CANCEL get the same argument and must still list
    // all three guests.
    const auto text = build_itip(c.method, meeting(), "CY@example.net", "20261001T120000Z");
    Parsed parsed{icalparser_parse_string(text.c_str())};
    ASSERT_NE(parsed.root, nullptr);
    auto *method = icalcomponent_get_first_property(parsed.root, ICAL_METHOD_PROPERTY);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(icalproperty_get_value_as_string(method), c.method_text);
    EXPECT_EQ(parsed.property(ICAL_UID_PROPERTY), "m-1");
    EXPECT_EQ(parsed.property(ICAL_SEQUENCE_PROPERTY), "2");
    EXPECT_EQ(parsed.property(ICAL_STATUS_PROPERTY), c.status);
    EXPECT_EQ(parsed.property(ICAL_ORGANIZER_PROPERTY), "mailto:ann@example.com");
    EXPECT_EQ(parsed.guests(), c.guests);
    // The start keeps its zone, and the calendar defines that zone.
    auto *start = icalcomponent_get_first_property(parsed.event(), ICAL_DTSTART_PROPERTY);
    auto *tzid = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER);
    ASSERT_NE(tzid, nullptr);
    EXPECT_STREQ(icalparameter_get_tzid(tzid), "Europe/Berlin");
    // One side is a std::string, so the contents are compared and not two pointers. There is no Z
    // at the end, because the time is in Berlin and not in UTC.
    EXPECT_EQ(icalproperty_get_value_as_string(start), std::string("20261014T090000"));
    EXPECT_NE(text.find("BEGIN:VTIMEZONE"), std::string::npos);
    // build_itip leaves these properties out of a REPLY, so they are looked for in the other two
    // methods.
    if (c.method != Method::Reply) {
      EXPECT_EQ(parsed.property(ICAL_CLASS_PROPERTY), "PRIVATE");
      EXPECT_EQ(parsed.property(ICAL_TRANSP_PROPERTY), "TRANSPARENT");
      EXPECT_EQ(parsed.property(ICAL_LOCATION_PROPERTY), "Room 4");
    }
    // A quote in a display name can't end the CN parameter early.
    if (c.method != Method::Reply) EXPECT_NE(text.find("CN=Ann A Lee"), std::string::npos) << text;
  }
}

// Each row but the first changes a single thing in a REPLY that is accepted as written, so a
// refusal can be put down to that change.
TEST(Itip, RepliesAreReadOnlyWhenTheyAreOneGuestsAnswer) {
  const auto reply = build_itip(Method::Reply, meeting(), "cy@example.net", "20261001T120000Z");
  // Replaces the first match. If nothing matches, the good reply comes back unaltered, and a row
  // that expects a refusal then fails instead of passing by accident.
  auto swap = [&](std::string from, std::string to) {
    auto text = reply;
    if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    std::string name, text;
    std::string answer; // empty: refused
  };
  // DELEGATED is a valid PARTSTAT, but not one of the three answers status_of knows. The nested
  // row opens the calendar, three blocks and the event, five levels against a limit of four. The
  // large one adds 70000 characters, past the limit of 65536 by themselves.
  const std::vector<Case> cases = {
      {"as written", reply, "cy@example.net tentative 2"},
      {"declined", swap("PARTSTAT=TENTATIVE", "PARTSTAT=DECLINED"), "cy@example.net declined 2"},
      {"address in capitals", swap("mailto:cy@example.net", "MAILTO:CY@EXAMPLE.NET"), "cy@example.net tentative 2"},
      {"a request is no answer", swap("METHOD:REPLY", "METHOD:REQUEST"), ""},
      {"no answer in it", swap("PARTSTAT=TENTATIVE", "PARTSTAT=DELEGATED"), ""},
      {"two guests", swap("END:VEVENT", "ATTENDEE;PARTSTAT=ACCEPTED:mailto:dee@example.com\r\nEND:VEVENT"), ""},
      {"no uid", swap("UID:m-1", "X-NOTHING:1"), ""},
      {"not a calendar", "hello", ""},
      {"nested far too deep", swap("BEGIN:VEVENT", std::string("BEGIN:X\r\nBEGIN:X\r\nBEGIN:X\r\nBEGIN:VEVENT")), ""},
      {"far too large", reply + std::string(70000, 'x'), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_reply(c.text);
    if (c.answer.empty()) {
      EXPECT_FALSE(parsed);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->uid, "m-1");
    // The three values are joined so that one string in the table states the whole answer; the 2
    // is the sequence from meeting().
    EXPECT_EQ(parsed->attendee + " " + parsed->response_status + " " + std::to_string(parsed->sequence), c.answer);
  }
}

TEST(Itip, AnOccurrenceCarriesItsRecurrenceIdBothWays) {
  auto occurrence = meeting();
  // A slot one week after the fixture's start. It is written with the Berlin zone and read back as
  // digits alone, without dashes, colons or zone.
  occurrence.recurrence_id = "2026-10-21T09:00:00";
  auto parsed = parse_reply(build_itip(Method::Reply, occurrence, "cy@example.net", "20261001T120000Z"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->recurrence_id, "20261021T090000");
}

// The model: which fields ask every guest to answer again. Each mutation
// changes one field; after each change the SEQUENCE must have risen by one
// exactly when a field of the first group changed since the last row, and
// every guest but the organiser must then be waiting for an answer again.
TEST(Itip, SequenceFollowsAModelOfSignificantChangesOverGeneratedChains) {
  // change edits a row using a drawn number, and differs tells whether two rows disagree in that
  // field. Both are plain function pointers, so the lambdas in the table can't capture anything.
  struct Field {
    const char *name;
    bool significant;
    void (*change)(EventRecord &, int);
    bool (*differs)(const EventRecord &, const EventRecord &);
  };
#define FIELD(member) [](const EventRecord &a, const EventRecord &b) { return a.member != b.member; }
  // The drawn number is cut down so that each value stays well formed: n % 9 is one digit, which
  // puts starts between 00:15 and 08:15 and ends between 10:00 and 18:00, so an end never falls
  // before its start. Excluded days run from 15 to 23. Small ranges also make it likely that a
  // field is set to the value it already had.
  const std::vector<Field> fields = {
      {"start", true, [](EventRecord &e, int n) { e.start = "2026-10-14T0" + std::to_string(n % 9) + ":15:00"; },
       FIELD(start)},
      {"end", true, [](EventRecord &e, int n) { e.end = "2026-10-14T1" + std::to_string(n % 9) + ":00:00"; },
       FIELD(end)},
      {"zone", true, [](EventRecord &e, int n) { e.zone = n % 2 ? "Europe/Paris" : "Europe/Berlin"; }, FIELD(zone)},
      {"all day", true, [](EventRecord &e, int) { e.all_day = !e.all_day; }, FIELD(all_day)},
      {"rule", true, [](EventRecord &e, int n) { e.rrule = "FREQ=DAILY;COUNT=" + std::to_string(n % 4 + 2); },
       FIELD(rrule)},
      {"exdate", true, [](EventRecord &e, int n) { e.exdates.push_back("2026-10-" + std::to_string(15 + n % 9)); },
       FIELD(exdates)},
      {"location", true, [](EventRecord &e, int n) { e.location = "Room " + std::to_string(n % 5); }, FIELD(location)},
      {"title", false, [](EventRecord &e, int n) { e.title = "Planning " + std::to_string(n); }, FIELD(title)},
      {"notes", false, [](EventRecord &e, int n) { e.description = "notes " + std::to_string(n); }, FIELD(description)},
      {"colour", false, [](EventRecord &e, int n) { e.color_id = std::to_string(1 + n % 11); }, FIELD(color_id)},
      {"visibility", false, [](EventRecord &e, int n) { e.visibility = n % 2 ? "public" : "private"; },
       FIELD(visibility)},
      {"reminder", false, [](EventRecord &e, int n) { e.reminder_minutes = std::optional<int>(n); },
       FIELD(reminder_minutes)},
      {"answer", false, [](EventRecord &e, int) { e.attendees[1].response_status = "accepted"; },
       [](const EventRecord &a, const EventRecord &b) {
         return a.attendees[1].response_status != b.attendees[1].response_status;
       }},
  };
#undef FIELD
  // A fixed seed gives the same chains on every run. The draws use the remainder and not a
  // standard distribution, whose results may differ between libraries.
  std::mt19937 random(20261014);
  int rises = 0;
  for (int chain = 0; chain < 200; ++chain) {
    EventRecord row = meeting();
    // The chain counts from zero, in step with expected, and not from the fixture's 2.
    row.sequence = 0;
    std::int64_t expected = 0;
    for (int step = 0; step < 8; ++step) {
      EventRecord next = row;
      // One to three changes, possibly to the same field. Two flips of the all-day flag cancel
      // out, which is why the model compares the rows and doesn't ask which fields were drawn.
      const int changes = 1 + static_cast<int>(random() % 3);
      std::string applied;
      for (int i = 0; i < changes; ++i) {
        const auto &field = fields[random() % fields.size()];
        field.change(next, static_cast<int>(random() % 50));
        applied += std::string(field.name) + " ";
      }
      // A field set back to the value it had is no change.
      const bool significant =
          std::ranges::any_of(fields, [&](const Field &f) { return f.significant && f.differs(row, next); });
      std::vector<EventRecord> put{next};
      // The new rows come first, then those held before. The result is read back from put.
      prepare_rows(put, {row}, "ann@example.com");
      // One rise for a step however many fields moved: a new start and a new place together add 1,
      // not 2.
      if (significant) {
        ++expected;
        ++rises;
      }
      SCOPED_TRACE("chain " + std::to_string(chain) + " step " + std::to_string(step) + ": " + applied);
      ASSERT_EQ(put[0].sequence, expected);
      if (significant) {
        // The organiser's answer stands. The others lose theirs, even one that the same step had
        // just set to accepted.
        for (const auto &a : put[0].attendees) {
          EXPECT_EQ(a.response_status, a.organizer ? "accepted" : "needsAction") << a.email;
        }
      }
      // Carries on from the prepared row, so the next step starts with its sequence and with any
      // answers that were reset.
      row = put[0];
    }
  }
  // Out of 1600 steps. Without this, a table or generator that hardly ever made a significant
  // change would still pass.
  EXPECT_GT(rises, 200); // the chains did exercise both kinds
}

TEST(Itip, TheOwnerBecomesTheOrganiserOfAnEventWithGuests) {
  EventRecord alone = meeting();
  // The owner isn't among the guests, so a second entry is expected, placed first and already
  // accepted.
  alone.attendees = {Attendee{.email = "bob@example.org"}};
  EventRecord own_only = meeting();
  // The owner's address in another case and without the organiser flag: it has to be recognised as
  // the owner.
  own_only.attendees = {Attendee{.email = "Ann@Example.com"}};
  std::vector<EventRecord> put{alone, own_only};
  // No earlier rows are passed, so both events are new.
  prepare_rows(put, {}, "ann@example.com");
  ASSERT_EQ(put[0].attendees.size(), 2u);
  EXPECT_EQ(put[0].attendees[0].email, "ann@example.com");
  EXPECT_TRUE(put[0].attendees[0].organizer);
  EXPECT_EQ(put[0].attendees[0].response_status, "accepted");
  // An owner on the list takes part as a guest: no organiser is made up.
  EXPECT_FALSE(put[1].attendees[0].organizer);
}

} // namespace
} // namespace plumdial::meetings
