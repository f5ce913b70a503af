#include "calendar/ics_import.hpp"

#include <algorithm>
#include <map>
#include <memory>

#include <libical/ical.h>

#include "calendar/bounds.hpp"
#include "calendar/ics_limits.hpp"
#include "calendar/recurrence.hpp"
#include "calendar/zones.hpp"
#include "common/text.hpp"

namespace plumdial::calendar {

namespace {

// Deleter for the parsed root. Freeing the root frees its whole tree, so component pointers taken
// from it are valid only while the root lives.
struct ComponentFree {
  void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};

// libical's getters give null for a missing property; after this, absent and empty look the same.
std::string text_of(const char *value) { return value ? std::string(value) : std::string(); }

// The first `chars` code points of the text; true when it was longer. Never
// cuts inside a UTF-8 sequence.
bool shorten(std::string &text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only lead bytes are counted.
    if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
    // The cut falls on the lead byte of the first character too many, so a text of exactly `chars`
    // stays whole. With "añb" and a limit of 2, the test succeeds at byte 3 and leaves "añ".
    if (seen == chars) {
      text.resize(i);
      return true;
    }
    ++seen;
  }
  return false;
}

// A duration in seconds, summed in 64 bits: libical's own conversion sums in
// an int, which a DURATION or TRIGGER like P99999999W overflows.
std::int64_t seconds_of(const icaldurationtype &d) {
  // The parts carry no sign of their own; is_neg applies to the whole sum. "-P1DT2H" gives 86400 +
  // 7200 = 93600, returned as -93600.
  const std::int64_t total = std::int64_t{d.weeks} * 7 * 86400 + std::int64_t{d.days} * 86400 +
                             std::int64_t{d.hours} * 3600 + std::int64_t{d.minutes} * 60 + std::int64_t{d.seconds};
  return d.is_neg ? -total : total;
}

// Counts 366 days to a year and only serves to word the length limit: 3660 days come out as 10
// years.
constexpr std::int64_t kSecondsPerYear = 366 * 86400;

// A few zones as Windows names them; Outlook and Exchange write these.
const std::map<std::string_view, std::string_view> &windows_zones() {
  // Keys and values view string literals, which live as long as the program. Lookup is by exact,
  // case-sensitive name.
  static const std::map<std::string_view, std::string_view> kZones{
      {"W. Europe Standard Time", "Europe/Berlin"},
      {"Romance Standard Time", "Europe/Paris"},
      {"Central Europe Standard Time", "Europe/Budapest"},
      {"Central European Standard Time", "Europe/Warsaw"},
      {"GMT Standard Time", "Europe/London"},
      {"Eastern Standard Time", "America/New_York"},
      {"Central Standard Time", "America/Chicago"},
      {"Mountain Standard Time", "America/Denver"},
      {"Pacific Standard Time", "America/Los_Angeles"},
      {"E. South America Standard Time", "America/Sao_Paulo"},
      {"AUS Eastern Standard Time", "Australia/Sydney"},
      {"New Zealand Standard Time", "Pacific/Auckland"},
      {"Tokyo Standard Time", "Asia/Tokyo"},
      {"China Standard Time", "Asia/Shanghai"},
      {"India Standard Time", "Asia/Kolkata"},
      {"UTC", "UTC"},
  };
  return kZones;
}

// A point in time as the file writes it: a wall time together with its zone, not UTC. Dates and
// floating times both have an empty zone, so is_date is what tells them apart.
struct Moment {
  bool is_date = false;
  Wall wall{};
  // "UTC", an IANA name, or empty for floating.
  std::string zone;
};

class Reader {
public:
  explicit Reader(ImportResult &result) : result_(result) {}

  void read_zone(icalcomponent *tz) {
    auto *id = icalcomponent_get_first_property(tz, ICAL_TZID_PROPERTY);
    if (!id) return;
    std::string location;
    for (auto *x = icalcomponent_get_first_property(tz, ICAL_X_PROPERTY); x;
         x = icalcomponent_get_next_property(tz, ICAL_X_PROPERTY)) {
      if (text_of(icalproperty_get_x_name(x)) == "X-LIC-LOCATION") location = text_of(icalproperty_get_x(x));
    }
    const std::string tzid = text_of(icalproperty_get_tzid(id));
    zones_[tzid] = resolve_tzid(tzid, location);
  }

  // The zone of a property's value: "UTC", an IANA name, empty for floating;
  // nothing when its TZID can't be resolved.
  std::optional<std::string> zone_of(icalproperty *property, const icaltimetype &time) {
    // A UTC value is settled before the TZID parameter is looked at, so the parameter can't shift
    // it.
    if (icaltime_is_utc(time)) return std::string("UTC");
    auto *param = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (!param) return std::string();
    const std::string tzid = text_of(icalparameter_get_tzid(param));
    auto found = zones_.find(tzid);
    // A TZID with no VTIMEZONE in the file can still be resolved by its name alone.
    std::string zone = found != zones_.end() ? found->second : resolve_tzid(tzid);
    if (zone.empty()) {
      unknown_zone_ = tzid;
      return std::nullopt;
    }
    return zone;
  }

  std::optional<Moment> moment(icalproperty *property, const icaltimetype &time) {
    if (icaltime_is_null_time(time)) return std::nullopt;
    if (time.year < bounds::kFirstYear || time.year > bounds::kLastYear) {
      out_of_years_ = true;
      return std::nullopt;
    }
    auto zone = zone_of(property, time);
    if (!zone) return std::nullopt;
    const date::year_month_day ymd{date::year{time.year}, date::month{static_cast<unsigned>(time.month)},
                                   date::day{static_cast<unsigned>(time.day)}};
    if (!ymd.ok()) return std::nullopt;
    const Days day{ymd};
    Moment m{.is_date = time.is_date == 1, .wall = Wall{day}, .zone = time.is_date ? std::string() : *zone};
    if (!m.is_date)
      m.wall += std::chrono::hours{time.hour} + std::chrono::minutes{time.minute} + std::chrono::seconds{time.second};
    return m;
  }

  // A moment re-expressed as a wall time in the zone `into` (empty: floating,
  // where floating values keep their wall time).
  static Wall wall_in(const Moment &m, const std::string &into) {
    // Nothing to convert for a date, for equal zones, or when either side is floating, as a
    // floating time has no UTC instant to go through.
    if (m.is_date || m.zone == into || m.zone.empty() || into.empty()) return m.wall;
    // Goes through UTC: 09:00 in New York on 14 October 2026 is 13:00 UTC, so 15:00 in Berlin.
    return to_wall(to_utc(m.wall, find_zone(m.zone)), find_zone(into));
  }

  // The stored text of a moment. `all_day` and `zone` are those of the event or its master, not of
  // the moment, so all texts of one series have the same shape and can be compared with each
  // other.
  static std::string form(const Moment &m, bool all_day, const std::string &zone) {
    if (all_day) return format_date(date::floor<date::days>(m.wall));
    return format_wall(wall_in(m, zone));
  }

  // The TZID that last failed to resolve, for the skip sentence; it stays set until the caller
  // clears it.
  std::string unknown_zone_;
  // Set by moment() but not reset there, so an old failure would be blamed on a later value.
  bool out_of_years_ = false;

private:
  ImportResult &result_;
  // From the TZID as the file spells it to an IANA name, or to an empty string when unresolved.
  std::map<std::string, std::string> zones_;
};

// The event as a sentence names it; a long title or UID is cut, so that one
// event can't make the report as large as the file.
std::string describe(std::string summary, std::string uid) {
  constexpr std::size_t kNameChars = 60;
  auto cut = [](std::string text) {
    if (shorten(text, kNameChars)) text += "…";
    return text;
  };
  if (!summary.empty()) return "“" + cut(std::move(summary)) + "”";
  if (!uid.empty()) return "the event " + cut(std::move(uid));
  return "an event without a title";
}

std::string describe(icalcomponent *event) {
  return describe(text_of(icalcomponent_get_summary(event)), text_of(icalcomponent_get_uid(event)));
}

// What a file nested deeper than any calendar is told; libical would
// exhaust the stack freeing it.
const std::string kTooDeep = "Plumdial didn’t read this file: its parts are nested more than " +
                             plumdial::text::grouped(bounds::kMaxComponentDepth) +
                             " levels deep, which no calendar program writes.";

const std::string kTooManyProperties = "it has more than " +
                                       plumdial::text::grouped(bounds::kMaxPropertiesPerComponent) +
                                       " properties, far more than any calendar program writes.";
const std::string kRecoded = "Some text in this file wasn’t in UTF-8, so Plumdial read it as Windows-1252 (Western "
                             "European). Check accented letters and symbols in the imported events.";

std::string left_out_sentence(const std::string &name, std::size_t lines) {
  const std::string parts = lines == 1 ? std::string("one part") : plumdial::text::grouped(lines) + " parts";
  return "Imported " + name + " without " + parts + " over " + plumdial::text::grouped(bounds::kMaxLineBytes / 1024) +
         " KB, such as a file attached inside the calendar file.";
}

// Parses one part of the prepared text on its own; the text is lent to
// libical as a C string ending at the part's end.
std::unique_ptr<icalcomponent, ComponentFree> parse_part(std::string &text, const ics_limits::Part &part) {
  const char kept = text[part.end - 1];
  text[part.end - 1] = '\0';
  std::unique_ptr<icalcomponent, ComponentFree> component(icalparser_parse_string(text.c_str() + part.begin));
  text[part.end - 1] = kept;
  icalerror_clear_errno();
  return component;
}

// The messages libical attached to the event itself, in order; those attached to its alarms aren't
// among them.
std::vector<std::string> errors_in(icalcomponent *event) {
  std::vector<std::string> errors;
  for (auto *p = icalcomponent_get_first_property(event, ICAL_XLICERROR_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_XLICERROR_PROPERTY)) {
    errors.push_back(text_of(icalproperty_get_xlicerror(p)));
  }
  return errors;
}

// Other states, such as delegated, count as not yet answered.
std::string answer(icalparameter_partstat status) {
  switch (status) {
  case ICAL_PARTSTAT_ACCEPTED: return "accepted";
  case ICAL_PARTSTAT_DECLINED: return "declined";
  case ICAL_PARTSTAT_TENTATIVE: return "tentative";
  default: return "needsAction";
  }
}

std::string mail_address(const char *value) {
  std::string text = text_of(value);
  if (text.size() >= 7 && std::equal(text.begin(), text.begin() + 7, "mailto:", [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
      })) {
    text.erase(0, 7);
  }
  return text;
}

// An identifier longer than this is no program's UID but filler.
constexpr std::size_t kMaxUidBytes = 1024;
// Written to follow "Skipped …: ", as are the other reasons passed to skip.
const std::string kOutsideYears = "its dates lie outside the years " + std::to_string(bounds::kFirstYear) + " to " +
                                  std::to_string(bounds::kLastYear) + ".";

// The longest e-mail address there can be.
constexpr std::size_t kMaxAddressBytes = 320;

// The guests, at most kMaxGuests of them; answers how many were left out
// (over the bound, or with an address no mail system takes).
std::size_t read_people(icalcomponent *event, EventRecord &record) {
  std::size_t left_out = 0;
  std::string organizer;
  if (auto *o = icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY)) {
    organizer = mail_address(icalproperty_get_organizer(o));
  }
  for (auto *p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
    Attendee a;
    a.email = mail_address(icalproperty_get_attendee(p));
    if (a.email.empty()) continue;
    if (a.email.size() > kMaxAddressBytes || record.attendees.size() == bounds::kMaxGuests) {
      ++left_out;
      continue;
    }
    if (auto *cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
      a.display_name = text_of(icalparameter_get_cn(cn));
    shorten(a.display_name, bounds::kMaxTitleChars);
    if (auto *ps = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER))
      a.response_status = answer(icalparameter_get_partstat(ps));
    if (auto *role = icalproperty_get_first_parameter(p, ICAL_ROLE_PARAMETER)) {
      a.optional = icalparameter_get_role(role) == ICAL_ROLE_OPTPARTICIPANT;
    }
    a.organizer = !organizer.empty() && a.email == organizer;
    record.attendees.push_back(std::move(a));
  }
  return left_out;
}

// Privacy, busy/free and the SEQUENCE guests' answers are held to.
void read_sharing(icalcomponent *event, EventRecord &record) {
  if (auto *c = icalcomponent_get_first_property(event, ICAL_CLASS_PROPERTY)) {
    const auto value = icalproperty_get_class(c);
    if (value == ICAL_CLASS_PRIVATE || value == ICAL_CLASS_CONFIDENTIAL) record.visibility = "private";
    if (value == ICAL_CLASS_PUBLIC) record.visibility = "public";
  }
  if (auto *t = icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY)) {
    const auto value = icalproperty_get_transp(t);
    if (value == ICAL_TRANSP_TRANSPARENT || value == ICAL_TRANSP_TRANSPARENTNOCONFLICT)
      record.transparency = "transparent";
  }
  if (auto *q = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY)) {
    record.sequence = std::max(0, icalproperty_get_sequence(q));
  }
}

// The minutes before the start of the first alarm that fires a time before
// the start; possibly more than a reminder may be.
std::optional<std::int64_t> reminder(icalcomponent *event) {
  // Alarms without a trigger, with an absolute one or with one after the start are passed over,
  // and the search goes on.
  for (auto *alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT); alarm;
       alarm = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT)) {
    auto *trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (!trigger) continue;
    auto value = icalproperty_get_trigger(trigger);
    if (!icaltime_is_null_time(value.time)) continue; // an absolute trigger
    const std::int64_t seconds = seconds_of(value.duration);
    // Zero counts as a reminder at the start. "-PT15M" is -900 seconds and gives 15; part minutes
    // are dropped, so "-PT90S" gives 1. The result stays 64 bits wide so that the caller can test
    // it before narrowing.
    if (seconds <= 0) return -seconds / 60;
  }
  return std::nullopt;
}

// Trims the texts of an imported event to what the editor can save again,
// with one note per text trimmed.
void fit_texts(EventRecord &record, const std::string &name, std::vector<std::string> &notes) {
  if (shorten(record.title, bounds::kMaxTitleChars)) {
    notes.push_back("Imported " + name + " with its title cut to " + plumdial::text::grouped(bounds::kMaxTitleChars) +
                    " characters.");
  }
  if (shorten(record.location, bounds::kMaxLocationChars)) {
    notes.push_back("Imported " + name + " with its location cut to " +
                    plumdial::text::grouped(bounds::kMaxLocationChars) + " characters.");
  }
  if (shorten(record.description, bounds::kMaxDescriptionChars)) {
    notes.push_back("Imported " + name + " with its notes cut to " +
                    plumdial::text::grouped(bounds::kMaxDescriptionChars) + " characters.");
  }
}

} // namespace

std::string resolve_tzid(std::string_view tzid, std::string_view x_lic_location) {
  // An exact IANA name wins over everything else, then the Windows table, then the location from
  // the VTIMEZONE, and last the tails of the name. An empty result means unknown.
  if (find_zone(tzid)) return std::string(tzid);
  if (auto found = windows_zones().find(tzid); found != windows_zones().end()) return std::string(found->second);
  if (!x_lic_location.empty() && find_zone(x_lic_location)) return std::string(x_lic_location);
  // "/mozilla.org/20050126_1/Europe/Berlin", "/citadel.org/…/America/New_York":
  // the longest tail that names a zone.
  for (std::size_t slash = tzid.find('/'); slash != std::string_view::npos; slash = tzid.find('/', slash + 1)) {
    // Each slash gives a shorter tail. For the first example these are
    // "mozilla.org/20050126_1/Europe/Berlin", "20050126_1/Europe/Berlin" and then "Europe/Berlin",
    // which matches.
    auto tail = tzid.substr(slash + 1);
    if (find_zone(tail)) return std::string(tail);
  }
  return {};
}

ImportResult read_ics(std::string_view text) {
  ImportResult result;
  // libical never sees the file itself: only the parts of it within the
  // bounds, one at a time, so that its tree holds one event at most.
  auto prepared = ics_limits::prepare(text);
  if (prepared.refusal != ics_limits::Refusal::none) {
    // A calendar file still, so that the sentence reaches the report.
    result.calendar = true;
    result.skipped.push_back(kTooDeep);
    return result;
  }
  // A file may hold one VCALENDAR or, from some exporters, several.
  if (!prepared.calendar) {
    result.skipped.push_back("The file holds no calendar data Plumdial can read.");
    return result;
  }
  result.calendar = true;
  if (prepared.recoded) result.notes.push_back(kRecoded);
  Reader reader(result);
  for (const auto &part : prepared.parts) {
    if (part.too_many_properties || part.kind != ics_limits::Kind::zone) continue;
    auto zone = parse_part(prepared.text, part);
    if (zone && icalcomponent_isa(zone.get()) == ICAL_VTIMEZONE_COMPONENT) reader.read_zone(zone.get());
  }

  struct Pending {
    std::string name;
    EventRecord record;
    std::optional<Moment> recurrence_id;
  };
  // Masters go straight into the result; overrides wait for every master
  // to be read, since they name their occurrence in the master's zone.
  struct Series {
    bool all_day;
    std::string zone;
  };
  std::map<std::string, Series> masters;
  std::vector<Pending> pending;
  {
    std::size_t refused = 0;
    for (const auto &part : prepared.parts) {
      if (part.too_many_properties) {
        const auto &named = prepared.names[refused++];
        if (part.kind == ics_limits::Kind::event) {
          result.skipped.push_back("Skipped " + describe(named.summary, named.uid) + ": " + kTooManyProperties);
        }
        continue;
      }
      auto parsed = parse_part(prepared.text, part);
      if (!parsed || icalcomponent_isa(parsed.get()) != ICAL_VEVENT_COMPONENT) continue;
      icalcomponent *event = parsed.get();
      const std::string name = describe(event);
      const auto problems = errors_in(event);
      auto skip = [&](const std::string &why) { result.skipped.push_back("Skipped " + name + ": " + why); };

      EventRecord record;
      record.uid = text_of(icalcomponent_get_uid(event));
      if (record.uid.size() > kMaxUidBytes) {
        skip("its identifier (UID) is longer than " + plumdial::text::grouped(kMaxUidBytes) + " characters.");
        continue;
      }
      record.title = text_of(icalcomponent_get_summary(event));
      record.description = text_of(icalcomponent_get_description(event));
      record.location = text_of(icalcomponent_get_location(event));

      // libical drops a property it can't parse and leaves an X-LIC-ERROR
      // behind: without its rule a series would come in as a single event,
      // and without its RECURRENCE-ID an override as a second one.
      std::optional<std::string> lost;
      for (const auto &problem : problems) {
        if (problem.find(" in RRULE property") != std::string::npos) {
          const auto colon = problem.rfind(": ");
          lost = "its repeat rule can’t be read.";
          if (colon == std::string::npos) continue;
          if (auto checked = check_rule(problem.substr(colon + 2)); !checked) lost = checked.error().message;
        } else if (problem.find(" in RECURRENCE-ID property") != std::string::npos) {
          lost = "the occurrence it changes can’t be read.";
        }
      }
      if (lost) {
        skip(*lost);
        continue;
      }

      reader.unknown_zone_.clear();
      reader.out_of_years_ = false;
      auto *start_property = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
      auto start =
          start_property ? reader.moment(start_property, icalproperty_get_dtstart(start_property)) : std::nullopt;
      if (!start) {
        if (!reader.unknown_zone_.empty()) {
          skip("its time zone “" + reader.unknown_zone_ + "” isn’t one Plumdial knows.");
        } else if (reader.out_of_years_) {
          skip(kOutsideYears);
        } else {
          skip(problems.empty() ? "it has no start time." : "its start time can’t be read (" + problems.front() + ").");
        }
        continue;
      }
      record.all_day = start->is_date;
      record.zone = start->zone;
      record.start = Reader::form(*start, record.all_day, record.zone);

      auto *end_property = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY);
      auto *duration_property = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY);
      reader.out_of_years_ = false;
      std::optional<Moment> end =
          end_property ? reader.moment(end_property, icalproperty_get_dtend(end_property)) : std::nullopt;
      if (reader.out_of_years_) {
        skip(kOutsideYears);
        continue;
      }
      if (end && end->is_date == record.all_day) {
        record.end = Reader::form(*end, record.all_day, record.zone);
      } else if (duration_property) {
        const std::int64_t length = seconds_of(icalproperty_get_duration(duration_property));
        if (length > bounds::kMaxEventSeconds) {
          skip("it lasts longer than " + plumdial::text::grouped(bounds::kMaxEventSeconds / kSecondsPerYear) +
               " years.");
          continue;
        }
        if (length < 0) {
          skip("it ends before it starts.");
          continue;
        }
        const auto seconds = std::chrono::seconds{length};
        if (record.all_day) {
          record.end = format_date(date::floor<date::days>(start->wall + seconds));
        } else if (record.zone.empty()) {
          record.end = format_wall(start->wall + seconds);
        } else {
          const auto *zone = find_zone(record.zone);
          record.end = format_wall(to_wall(to_utc(start->wall, zone) + seconds, zone));
        }
      } else if (record.all_day) {
        record.end = format_date(date::floor<date::days>(start->wall) + date::days{1});
      } else {
        record.end = record.start;
      }
      if (record.end < record.start) {
        skip("it ends before it starts.");
        continue;
      }
      // The end may come from a long DURATION or DTEND: the stored form and
      // the expansion only know the bounded years.
      if (record.end.substr(0, 4) > std::to_string(bounds::kLastYear)) {
        skip(kOutsideYears);
        continue;
      }

      if (auto *rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)) {
        record.rrule = text_of(icalproperty_get_value_as_string(rule));
        if (auto checked = check_rule(record.rrule); !checked) {
          skip(checked.error().message);
          continue;
        }
      }
      bool dates_ok = true;
      for (auto *p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
           p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
        auto m = reader.moment(p, icalproperty_get_exdate(p));
        if (!m) {
          dates_ok = false;
          continue;
        }
        record.exdates.push_back(Reader::form(*m, record.all_day, record.zone));
      }
      for (auto *p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
           p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        auto value = icalproperty_get_rdate(p);
        auto m = reader.moment(p, icaltime_is_null_time(value.time) ? value.period.start : value.time);
        if (!m) {
          dates_ok = false;
          continue;
        }
        record.rdates.push_back(Reader::form(*m, record.all_day, record.zone));
      }
      if (!dates_ok)
        result.notes.push_back("Imported " + name + " without the extra or excluded dates it couldn’t read.");
      // Dropping some would bring deleted occurrences back, or lose added
      // ones: the series comes in whole or not at all.
      if (record.exdates.size() + record.rdates.size() > bounds::kMaxDatesPerSeries) {
        skip("it has more than " + plumdial::text::grouped(bounds::kMaxDatesPerSeries) + " extra and excluded dates.");
        continue;
      }

      read_sharing(event, record);
      if (auto left_out = read_people(event, record); left_out > 0) {
        result.notes.push_back("Imported " + name + " without " + plumdial::text::grouped(left_out) +
                               (left_out == 1 ? " guest" : " guests") + ": an event can have up to " +
                               plumdial::text::grouped(bounds::kMaxGuests) +
                               " guests, each with a valid e-mail address.");
      }
      if (auto minutes = reminder(event)) {
        if (*minutes <= bounds::kMaxReminderMinutes) {
          record.reminder_minutes = std::optional<int>(static_cast<int>(*minutes));
        } else {
          result.notes.push_back("Imported " + name +
                                 " without its reminder: a reminder can be at most 4 weeks before the start.");
        }
      }
      fit_texts(record, name, result.notes);

      std::optional<Moment> recurrence_id;
      if (auto *rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
        reader.out_of_years_ = false;
        recurrence_id = reader.moment(rid, icalproperty_get_recurrenceid(rid));
        if (!recurrence_id) {
          skip(reader.out_of_years_ ? std::string(kOutsideYears) : "the occurrence it changes can’t be read.");
          continue;
        }
      }
      const bool cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
      if (cancelled && !recurrence_id) {
        skip("it was cancelled.");
        continue;
      }
      record.cancelled = cancelled;
      if (record.uid.empty() && recurrence_id) {
        skip("it changes one occurrence of a series but doesn’t say which series.");
        continue;
      }
      for (const auto &problem : problems)
        result.notes.push_back("Imported " + name + " but ignored: " + problem + ".");
      if (part.lines_left_out > 0) result.notes.push_back(left_out_sentence(name, part.lines_left_out));
      if (recurrence_id) {
        pending.push_back({name, std::move(record), recurrence_id});
        continue;
      }
      if (!record.uid.empty()) masters[record.uid] = {record.all_day, record.zone};
      result.events.push_back(std::move(record));
    }
  }

  std::vector<EventRecord> overrides;
  for (auto &p : pending) {
    auto master = masters.find(p.record.uid);
    if (master == masters.end()) {
      // Without its series the change stands alone, as calendar programs
      // show an invitation to a single occurrence.
      result.notes.push_back("Imported " + p.name + " as a single event: its series isn’t in the file.");
      if (p.record.cancelled) continue;
      p.record.uid.clear();
      result.events.push_back(std::move(p.record));
      continue;
    }
    p.record.recurrence_id = Reader::form(*p.recurrence_id, master->second.all_day, master->second.zone);
    overrides.push_back(std::move(p.record));
  }
  for (auto &o : overrides) result.events.push_back(std::move(o));
  return result;
}

} // namespace plumdial::calendar
