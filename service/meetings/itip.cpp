/*
 * Writes an event record out as iCalendar scheduling text, reads one guest's answer back in, and
 * decides when a change raises the event's sequence. build_itip fills a libical component tree
 * through the helpers in the unnamed namespace, prints it and frees it. parse_reply goes the other
 * way: it bounds the raw text first, then lets libical parse it and copies out the few fields an
 * answer needs. Nothing is kept between calls. The subject and body functions use the record alone
 * and never touch libical.
 */
#include "meetings/itip.hpp"

#include <algorithm>
#include <cstdlib>

#include <libical/ical.h>

#include "common/text.hpp"
#include "meetings/texts.hpp"

namespace plumdial::meetings {

namespace {

using calendar::Attendee;
using calendar::EventRecord;

// A REPLY is one event and one guest: a few kilobytes. Anything far larger,
// or nested deeper than a calendar, event and time zone rule, is no answer.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;
// A depth equal to the limit still passes; the fifth BEGIN left open at once is refused.
constexpr int kMaxReplyDepth = 4;

// "2026-10-14T09:00:00" becomes "20261014T090000" and "2026-10-14" becomes "20261014". The T and a
// trailing Z stay, so parse_reply has to drop the Z itself.
std::string compact(std::string_view wall) {
  std::string out;
  for (char c : wall) {
    if (c != '-' && c != ':') out.push_back(c);
  }
  return out;
}

// Takes over a string from one of libical's _r functions, which the caller must free. The copy is
// made before the free, and null gives an empty string.
std::string owned(char *text) {
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

// A wall time (or date) of the event as a property value with its zone.
template <typename Make>
icalproperty *point(Make make, const std::string &wall, bool all_day, const std::string &zone) {
  std::string value = compact(wall);
  // UTC is written with a Z, as in "20261014T090000Z", and gets no TZID. A date has no zone, so an
  // all-day value gets neither.
  const bool utc = !all_day && zone == "UTC";
  if (utc) value += 'Z';
  icaltimetype t = icaltime_from_string(value.c_str());
  // Marks the value as a date even if the wall time still holds hours, so libical prints the day
  // alone.
  if (all_day) t.is_date = 1;
  icalproperty *p = make(t);
  // An empty zone leaves a floating time. Otherwise the name given here must equal the TZID that
  // zone_component writes, or a reader can't join the two.
  if (!all_day && !zone.empty() && !utc) icalproperty_add_parameter(p, icalparameter_new_tzid(zone.c_str()));
  return p;
}

// Mail clients show a time with a TZID only when the calendar defines the
// zone: a copy of libical's own rules under the IANA name.
icalcomponent *zone_component(const std::string &zone) {
  auto *tz = icaltimezone_get_builtin_timezone(zone.c_str());
  // Null tells build_itip to add no zone definition; it does so for a name libical doesn't know.
  if (!tz) return nullptr;
  auto *shared = icaltimezone_get_component(tz);
  if (!shared) return nullptr;
  // The component belongs to libical's zone table, while build_itip hands the result to a tree
  // that is freed as a whole. Only a clone may go in there.
  icalcomponent *component = icalcomponent_new_clone(shared);
  // libical's built-in rules can carry a prefixed identifier, which wouldn't match the plain name
  // that point puts on the times.
  if (auto *id = icalcomponent_get_first_property(component, ICAL_TZID_PROPERTY))
    icalproperty_set_tzid(id, zone.c_str());
  return component;
}

// Any other word, "needsAction" and an empty one included, counts as not answered yet.
icalparameter_partstat partstat_of(const std::string &status) {
  if (status == "accepted") return ICAL_PARTSTAT_ACCEPTED;
  if (status == "declined") return ICAL_PARTSTAT_DECLINED;
  if (status == "tentative") return ICAL_PARTSTAT_TENTATIVE;
  return ICAL_PARTSTAT_NEEDSACTION;
}

// The reverse of partstat_of for the three real answers. The rest, such as NEEDS-ACTION or
// DELEGATED, give an empty string, which parse_reply takes as a refusal.
std::string status_of(icalparameter_partstat partstat) {
  switch (partstat) {
  case ICAL_PARTSTAT_ACCEPTED: return "accepted";
  case ICAL_PARTSTAT_DECLINED: return "declined";
  case ICAL_PARTSTAT_TENTATIVE: return "tentative";
  default: return {};
  }
}

std::string address_of(const char *value) {
  std::string text = value ? value : "";
  if (text.size() >= 7 && text::lower(text.substr(0, 7)) == "mailto:") text.erase(0, 7);
  return text::lower(text);
}

// A display name goes into a quoted parameter: a quote or line break in it
// would end the parameter early.
std::string parameter_text(std::string_view text) {
  // Ann "A" Lee comes out as Ann A Lee: the characters are dropped, not escaped.
  std::string out;
  for (char c : text) {
    if (c != '"' && c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

// Serves both ORGANIZER and ATTENDEE, with make choosing which. The property returned belongs to
// no component yet, so the caller must add it to one, which then frees it.
icalproperty *person(icalproperty *(*make)(const char *), const Attendee &a) {
  icalproperty *p = make(("mailto:" + a.email).c_str());
  if (!a.display_name.empty())
    icalproperty_add_parameter(p, icalparameter_new_cn(parameter_text(a.display_name).c_str()));
  return p;
}

void add_guest(icalcomponent *event, const Attendee &a, Method method) {
  icalproperty *p = person(icalproperty_new_attendee, a);
  icalproperty_add_parameter(p, icalparameter_new_cutype(ICAL_CUTYPE_INDIVIDUAL));
  // Optional is tested first, so an organiser who is also marked optional is written as
  // OPT-PARTICIPANT and not as CHAIR.
  icalproperty_add_parameter(p, icalparameter_new_role(a.optional    ? ICAL_ROLE_OPTPARTICIPANT
                                                       : a.organizer ? ICAL_ROLE_CHAIR
                                                                     : ICAL_ROLE_REQPARTICIPANT));
  // In a REPLY this parameter is the answer itself, so the record must already hold the guest's
  // new status when build_itip is called.
  icalproperty_add_parameter(p, icalparameter_new_partstat(partstat_of(a.response_status)));
  // Outlook and Gmail offer their answer buttons only to a guest asked to reply.
  if (method == Method::Request && !a.organizer) icalproperty_add_parameter(p, icalparameter_new_rsvp(ICAL_RSVP_TRUE));
  icalcomponent_add_property(event, p);
}

} // namespace

std::string_view method_name(Method method) {
  switch (method) {
  case Method::Request: return "REQUEST";
  case Method::Cancel: return "CANCEL";
  case Method::Reply: return "REPLY";
  }
  return "REQUEST";
}

// Fields are compared as stored: a value changed and then set back is no change, while a different
// spelling of the same place is one. A field added here also raises the sequence and counts in
// changes_organizers_part.
bool significant_change(const EventRecord &before, const EventRecord &after) {
  return before.start != after.start || before.end != after.end || before.zone != after.zone ||
         before.all_day != after.all_day || before.start_later != after.start_later ||
         before.end_later != after.end_later || before.rrule != after.rrule || before.exdates != after.exdates ||
         before.rdates != after.rdates || before.location != after.location || before.cancelled != after.cancelled;
}

std::int64_t next_sequence(const EventRecord &before, const EventRecord &after) {
  // The larger of the two is the base, so a row that arrives with an old or unset number can't
  // pull it down. With 2 before and 0 after, a new start gives 3 and a new title alone gives 2.
  const auto held = std::max(before.sequence, after.sequence);
  return significant_change(before, after) ? held + 1 : held;
}

bool changes_organizers_part(const EventRecord &before, const EventRecord &after) {
  // Addresses are compared in lower case and in list order, so moving a guest counts as a change.
  // Their answers are left out, so answering doesn't.
  const auto emails = [](const EventRecord &e) {
    std::vector<std::string> out;
    for (const auto &a : e.attendees) out.push_back(text::lower(a.email));
    return out;
  };
  const auto files = [](const EventRecord &e) {
    std::vector<std::string> out;
    // The line break between the two parts keeps "a" with "bc" from looking the same as "ab" with
    // "c".
    for (const auto &a : e.attachments) out.push_back(a.file_url + '\n' + a.title);
    return out;
  };
  return significant_change(before, after) || before.title != after.title || before.description != after.description ||
         emails(before) != emails(after) || before.visibility != after.visibility ||
         before.transparency != after.transparency || before.guests_can_modify != after.guests_can_modify ||
         before.guests_can_invite_others != after.guests_can_invite_others ||
         before.guests_can_see_other_guests != after.guests_can_see_other_guests || files(before) != files(after);
}

// The first guest marked as organiser wins. The address is in lower case, so callers can compare
// it directly with other lowered ones.
std::string organizer_of(const EventRecord &event) {
  for (const auto &a : event.attendees) {
    if (a.organizer) return text::lower(a.email);
  }
  return {};
}

// replier matters for a REPLY alone. Each part is added to root or to the event, which ends up in
// root, so the single free at the end releases the whole tree.
std::string build_itip(Method method, const EventRecord &e, std::string_view replier, std::string_view stamp) {
  icalcomponent *root = icalcomponent_new_vcalendar();
  icalcomponent_add_property(root, icalproperty_new_prodid("-//Plumdial//Plumdial Calendar//EN"));
  icalcomponent_add_property(root, icalproperty_new_version("2.0"));
  icalcomponent_add_property(root, icalproperty_new_method(method == Method::Request  ? ICAL_METHOD_REQUEST
                                                           : method == Method::Cancel ? ICAL_METHOD_CANCEL
                                                                                      : ICAL_METHOD_REPLY));
  // The same test as in point: a definition is wanted just when the start and end will name a
  // zone.
  if (!e.all_day && !e.zone.empty() && e.zone != "UTC") {
    if (auto *zone = zone_component(e.zone)) icalcomponent_add_component(root, zone);
  }
  icalcomponent *event = icalcomponent_new_vevent();
  // A record without a uid of its own goes out under its id, and answers will come back under
  // that.
  icalcomponent_add_property(event, icalproperty_new_uid(e.uid.empty() ? e.id.c_str() : e.uid.c_str()));
  // The copy gives libical the terminating null that a string_view doesn't promise.
  icalcomponent_add_property(event, icalproperty_new_dtstamp(icaltime_from_string(std::string(stamp).c_str())));
  icalcomponent_add_property(event, icalproperty_new_sequence(static_cast<int>(e.sequence)));
  // Ten characters, as in "2026-10-21", make it a date. Its own length decides and not e.all_day,
  // which describes the occurrence's present times and not the slot it came from.
  if (!e.recurrence_id.empty()) {
    icalcomponent_add_property(
        event, point(icalproperty_new_recurrenceid, e.recurrence_id, e.recurrence_id.size() == 10, e.zone));
  }
  icalcomponent_add_property(event, point(icalproperty_new_dtstart, e.start, e.all_day, e.zone));
  icalcomponent_add_property(event, point(icalproperty_new_dtend, e.end, e.all_day, e.zone));
  icalcomponent_add_property(event, icalproperty_new_summary(e.title.c_str()));
  if (method != Method::Reply) {
    if (!e.location.empty()) icalcomponent_add_property(event, icalproperty_new_location(e.location.c_str()));
    if (!e.description.empty()) icalcomponent_add_property(event, icalproperty_new_description(e.description.c_str()));
    // A record with a recurrence id stands for one occurrence, so the rule and the excluded dates
    // belong to the series record and stay out.
    if (e.recurrence_id.empty()) {
      if (!e.rrule.empty()) {
        icalcomponent_add_property(event, icalproperty_new_rrule(icalrecurrencetype_from_string(e.rrule.c_str())));
      }
      for (const auto &d : e.exdates)
        icalcomponent_add_property(event, point(icalproperty_new_exdate, d, e.all_day, e.zone));
    }
    // Any other visibility writes no CLASS at all.
    if (e.visibility == "private") icalcomponent_add_property(event, icalproperty_new_class(ICAL_CLASS_PRIVATE));
    if (e.visibility == "public") icalcomponent_add_property(event, icalproperty_new_class(ICAL_CLASS_PUBLIC));
    icalcomponent_add_property(
        event, icalproperty_new_transp(e.transparency == "transparent" ? ICAL_TRANSP_TRANSPARENT : ICAL_TRANSP_OPAQUE));
    icalcomponent_add_property(
        event, icalproperty_new_status(method == Method::Cancel ? ICAL_STATUS_CANCELLED : ICAL_STATUS_CONFIRMED));
  }
  for (const auto &a : e.attendees) {
    if (a.organizer) icalcomponent_add_property(event, person(icalproperty_new_organizer, a));
  }
  for (const auto &a : e.attendees) {
    // The replier must be on the guest list; otherwise the REPLY has no ATTENDEE, and parse_reply
    // refuses such a message.
    if (method == Method::Reply && text::lower(a.email) != text::lower(replier)) continue;
    add_guest(event, a, method);
  }
  icalcomponent_add_component(root, event);
  std::string out = owned(icalcomponent_as_ical_string_r(root));
  icalcomponent_free(root);
  return out;
}

// Every failure returns the same error, so a caller can't tell from it which check refused the
// message.
Result<Reply> parse_reply(std::string_view message) {
  const Error unreadable{std::string(texts::kReplyUnreadable)};
  if (message.size() > kMaxReplyBytes) return unreadable;
  int depth = 0;
  // Counts open BEGIN lines on the raw text, before libical builds a tree from it. A calendar
  // holding three nested blocks around its event reaches five and is refused.
  for (std::size_t at = 0; at < message.size();) {
    auto end = message.find('\n', at);
    auto line = message.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.starts_with("BEGIN:") && ++depth > kMaxReplyDepth) return unreadable;
    if (line.starts_with("END:")) --depth;
    // The last line may lack a line break; it has been counted by now, so the scan can stop.
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  icalcomponent *root = icalparser_parse_string(std::string(message).c_str());
  if (!root) return unreadable;
  // Frees the tree on each return below. Whatever goes into reply is copied, so it outlives the
  // tree.
  struct Free {
    icalcomponent *c;
    ~Free() { icalcomponent_free(c); }
  } held{root};
  // Several components side by side come back from libical under a wrapper of another kind, and
  // are refused here too.
  if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) return unreadable;
  auto *method = icalcomponent_get_first_property(root, ICAL_METHOD_PROPERTY);
  if (!method || icalproperty_get_method(method) != ICAL_METHOD_REPLY) return unreadable;
  auto *event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
  // The next-call goes on from the position the first-call left in root, so the two must stay in
  // this order. A second event would make it unclear which one is answered.
  if (!event || icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) return unreadable;
  Reply reply;
  if (const char *uid = icalcomponent_get_uid(event)) reply.uid = uid;
  if (reply.uid.empty()) return unreadable;
  auto *guest = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY);
  if (!guest || icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) return unreadable;
  reply.attendee = address_of(icalproperty_get_attendee(guest));
  auto *partstat = icalproperty_get_first_parameter(guest, ICAL_PARTSTAT_PARAMETER);
  reply.response_status = partstat ? status_of(icalparameter_get_partstat(partstat)) : "";
  if (reply.attendee.empty() || reply.response_status.empty()) return unreadable;
  // Without a SEQUENCE the reply keeps its default of 0.
  if (auto *sequence = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY)) {
    reply.sequence = icalproperty_get_sequence(sequence);
  }
  if (auto *rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
    // libical returns a buffer it will reuse, and compact copies it at once. "20261021T090000Z"
    // ends up as "20261021T090000", the same form a zoned time has; the zone itself isn't kept.
    reply.recurrence_id = compact(icaltime_as_ical_string(icalproperty_get_recurrenceid(rid)));
    if (!reply.recurrence_id.empty() && reply.recurrence_id.back() == 'Z') reply.recurrence_id.pop_back();
  }
  return reply;
}

std::string subject_line(Method method, const EventRecord &event) {
  const std::string title = event.title.empty() ? "Untitled event" : event.title;
  switch (method) {
  // Sequence 0 means the event hasn't changed significantly since it was first sent: "Invitation:
  // Planning" at 0, "Updated invitation: Planning" at 2.
  case Method::Request: return (event.sequence > 0 ? "Updated invitation: " : "Invitation: ") + title;
  case Method::Cancel: return "Cancelled: " + title;
  case Method::Reply: return "Answer: " + title;
  }
  return title;
}

std::string readable_text(Method method, const EventRecord &event) {
  const std::string title = event.title.empty() ? "Untitled event" : event.title;
  // Timed values must be full wall times: from "2026-10-14T09:00:00" the first ten characters give
  // the day and five from position 11 give "09:00". An all-day event shows its start day alone.
  std::string when = event.all_day ? event.start + " (all day)"
                                   : event.start.substr(0, 10) + " " + event.start.substr(11, 5) + " to " +
                                         event.end.substr(0, 10) + " " + event.end.substr(11, 5);
  if (!event.all_day && !event.zone.empty()) when += " (" + event.zone + ")";
  std::string out;
  const std::string organizer = organizer_of(event);
  // A cancellation comes first, so its text never says that someone invites. Without an organiser
  // there is no opening line.
  if (method == Method::Cancel) {
    out = "This event has been cancelled.\n\n";
  } else if (!organizer.empty()) {
    out = organizer + " invites you to this event.\n\n";
  }
  out += title + "\nWhen: " + when + "\n";
  if (!event.location.empty()) out += "Where: " + event.location + "\n";
  out += "Guests:\n";
  for (const auto &a : event.attendees) {
    out += "  " + (a.display_name.empty() ? a.email : a.display_name + " <" + a.email + ">") +
           (a.organizer  ? " (organiser)"
            : a.optional ? " (optional)"
                         : "") +
           "\n";
  }
  if (method == Method::Request) out += "\nAnswer with your calendar program: the invitation is attached.\n";
  return out;
}

} // namespace plumdial::meetings
