// Scheduling messages (iTIP) for the guests of an event: the REQUEST that
// invites them or tells them of a change, the CANCEL that withdraws it, and
// the REPLY that carries one guest's answer back. libical writes and reads
// the iCalendar text; the rules about when a guest must answer again live
// here too, so that every path (a guest's copy here, an e-mail) follows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/model.hpp"
#include "common/result.hpp"

namespace plumdial::meetings {

enum class Method { Request, Cancel, Reply };

std::string_view method_name(Method method); // REQUEST, CANCEL, REPLY

// Whether a change from before to after asks every guest to answer again:
// a new start, end, zone, all-day flag, rule or set of dates, a new place,
// or a cancellation. A new title, notes, colour or guest list does not.
bool significant_change(const calendar::EventRecord &before, const calendar::EventRecord &after);

// The SEQUENCE after the change: one more than before on a significant one,
// else what it was; never below before's.
std::int64_t next_sequence(const calendar::EventRecord &before, const calendar::EventRecord &after);

// Whether a change touches what only the organiser decides: anything but the
// user's own reminder and colour (and the answers, changed by answering).
bool changes_organizers_part(const calendar::EventRecord &before, const calendar::EventRecord &after);

// The organiser among the guests, or empty.
std::string organizer_of(const calendar::EventRecord &event);

// A VCALENDAR with METHOD and one VEVENT. REQUEST and CANCEL carry the whole
// guest list (CANCEL with STATUS:CANCELLED); a REPLY carries only the
// answering guest `replier`. stamp is the DTSTAMP, UTC "YYYYMMDDTHHMMSSZ".
std::string build_itip(Method method, const calendar::EventRecord &event, std::string_view replier,
                       std::string_view stamp);

// One answer read from an iTIP REPLY.
struct Reply {
  std::string uid;
  std::string recurrence_id;   // as the VEVENT wrote it, compacted: "20261014T090000" or "20261014"; empty: the event
  std::string attendee;        // the answering guest's address, lower case
  std::string response_status; // accepted, tentative, declined
  std::int64_t sequence = 0;
};

// Reads a REPLY: refused when it isn't one, names no single guest or no
// answer we know.
Result<Reply> parse_reply(std::string_view text);

// The readable part of an invitation e-mail: what, when, where, who invites.
std::string readable_text(Method method, const calendar::EventRecord &event);
// The subject line of an invitation e-mail.
std::string subject_line(Method method, const calendar::EventRecord &event);

} // namespace plumdial::meetings
