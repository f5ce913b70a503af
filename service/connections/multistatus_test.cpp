/*
 * Feeds hand-written and generated XML to read_multistatus and checks either the values kept or
 * the reason for refusal. The first tests use answers in the style of real servers; later ones
 * build theirs from one_response and answer_of, which wrap a fragment in a well-formed answer, and
 * use refusal_of to get the reason. Sizes and counts are taken from the constants in limits, so
 * these cases follow when a limit changes. The last test covers the two string helpers,
 * status_code and last_segment.
 */
#include "connections/multistatus.hpp"

#include <gtest/gtest.h>

namespace plumdial::connections {
namespace {

// How the servers we meet write the same answers: Radicale with a default
// namespace, iCloud with prefixes and a 404 propstat for every property it
// lacks, and a sync-collection report with a removed member.
TEST(Multistatus, KeepsOnlySuccessfulPropertiesWhateverThePrefixes) {
  // Each propstat gives its status after its properties, so the reader can't judge a property when
  // it meets it: it holds them until the propstat closes. The second propstat repeats displayname
  // with another text, which would show if a 404 group were kept.
  const std::string icloud = R"(<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav" xmlns:x="http://apple.com/ns/ical/">
 <d:response><d:href>/1234/calendars/work/</d:href>
  <d:propstat><d:prop><d:displayname>Work</d:displayname><x:calendar-color>#FF2968FF</x:calendar-color>
   <d:resourcetype><d:collection/><cal:calendar/></d:resourcetype>
   <cal:supported-calendar-component-set><cal:comp name="VEVENT"/></cal:supported-calendar-component-set>
   <d:current-user-privilege-set><d:privilege><d:read/></d:privilege></d:current-user-privilege-set>
  </d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>
  <d:propstat><d:prop><d:displayname>Shadow</d:displayname><d:sync-token/></d:prop>
   <d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>
 </d:response>
</d:multistatus>)";
  auto read = read_multistatus(icloud);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->responses.size(), 1u);
  const auto &r = read->responses[0];
  EXPECT_EQ(r.href, "/1234/calendars/work/");
  ASSERT_TRUE(r.find(std::string(kDav), "displayname"));
  EXPECT_EQ(r.find(kDav, "displayname")->text, "Work");
  EXPECT_EQ(r.find(kDav, "sync-token"), nullptr);
  EXPECT_EQ(r.find(kAppleIcal, "calendar-color")->text, "#FF2968FF");
  EXPECT_TRUE(r.find(kDav, "resourcetype")->holds(kCalDav, "calendar"));
  // An element with a name attribute is recorded twice, as comp and as comp=VEVENT, so the value
  // is asked for as part of the name.
  EXPECT_TRUE(r.find(kCalDav, "supported-calendar-component-set")->holds(kCalDav, "comp=VEVENT"));
  // The read element sits two levels down, inside privilege: holds looks at descendants of every
  // depth, not just direct children.
  EXPECT_TRUE(r.find(kDav, "current-user-privilege-set")->holds(kDav, "read"));
  EXPECT_FALSE(r.find(kDav, "current-user-privilege-set")->holds(kDav, "write"));
}

TEST(Multistatus, ReadsSyncCollectionRemovalsTokenAndPrincipalHrefs) {
  const std::string radicale = R"(<?xml version='1.0' encoding='utf-8'?>
<multistatus xmlns="DAV:"><sync-token>http://radicale.org/ns/sync/abc</sync-token>
<response><href>/ana%40example.com/work/a.ics</href><propstat><prop><getetag>"e1"</getetag></prop>
<status>HTTP/1.1 200 OK</status></propstat></response>
<response><href>/ana%40example.com/work/b.ics</href><status>HTTP/1.1 404 Not Found</status></response>
<response><href>/</href><propstat><prop><current-user-principal><href> /ana%40example.com/ </href></current-user-principal></prop>
<status>HTTP/1.1 200 OK</status></propstat></response>
</multistatus>)";
  auto read = read_multistatus(radicale);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sync_token, "http://radicale.org/ns/sync/abc");
  ASSERT_EQ(read->responses.size(), 3u);
  EXPECT_EQ(read->responses[0].find(kDav, "getetag")->text, "\"e1\"");
  // The 200 here belongs to the propstat, one level deeper, and leaves the response's own status
  // at 0. In the next response the status stands directly under the response and is stored there.
  EXPECT_EQ(read->responses[0].status, 0);
  EXPECT_EQ(read->responses[1].status, 404);
  EXPECT_TRUE(read->responses[1].properties.empty());
  // This href lies inside a property, so it goes to that property's list and leaves the response's
  // href as it was. Blanks around it are trimmed, but %40 stays encoded.
  EXPECT_EQ(read->responses[2].find(kDav, "current-user-principal")->hrefs,
            std::vector<std::string>{"/ana%40example.com/"});
}

TEST(Multistatus, RefusesWhatIsNotAMultistatus) {
  // These fail at different points: a wrong root element, a root without the DAV: namespace, and a
  // document that ends with elements still open.
  for (const std::string text : {"", "<html><body>Sign in</body></html>", "<multistatus/>",
                                 "<?xml version='1.0'?><d:multistatus xmlns:d='DAV:'><d:response>"}) {
    EXPECT_FALSE(read_multistatus(text)) << text;
  }
}

// The fragment may use the prefixes d and c, which answer_of declares on the root; the result is
// not a document until answer_of has wrapped it.
std::string one_response(const std::string &prop) {
  return R"(<d:response><d:href>/c/a.ics</d:href><d:propstat><d:prop>)" + prop +
         R"(</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>)";
}
std::string answer_of(const std::string &responses) {
  return R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)" + responses +
         "</d:multistatus>";
}
// If the text is accepted, EXPECT_FALSE has already recorded a failure. That matters because the
// value returned then equals NotMultistatus, the first enumerator, and a caller's comparison alone
// could pass.
MultistatusRefusal refusal_of(const std::string &xml) {
  auto read = read_multistatus(xml);
  EXPECT_FALSE(read);
  return read ? MultistatusRefusal{} : read.error();
}

// Ten entities of ten references each: a few hundred bytes that would
// stand for 10^10 copies of the innermost text if expanded.
std::string billion_laughs(const std::string &where) {
  // Each level refers ten times to the one below: l1 stands for 10 copies of l0, l2 for 100, and
  // so on up to l10.
  std::string dtd = R"(<!DOCTYPE d:multistatus [<!ENTITY l0 "lol">)";
  for (int level = 1; level <= 10; ++level) {
    dtd += "<!ENTITY l" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) dtd += "&l" + std::to_string(level - 1) + ";";
    dtd += "\">";
  }
  dtd += "]>";
  std::string xml = answer_of(one_response(where));
  // A document type must stand after the XML declaration and before the root element, so it is
  // inserted right at the root's start tag.
  return xml.insert(xml.find("<d:multistatus"), dtd);
}

// The second text in the loop uses no entity, which shows that the declaration itself is refused
// and not its use. For the external subset, substr(21) cuts off answer_of's own XML declaration,
// 21 characters long, because the text already begins with one.
TEST(Multistatus, RefusesADocumentTypeBeforeReadingItsEntities) {
  for (const std::string where : {"<d:getetag>&l10;</d:getetag>", "<d:displayname>plain</d:displayname>"}) {
    EXPECT_EQ(refusal_of(billion_laughs(where)), MultistatusRefusal::DocumentType) << where;
  }
  // An external subset alone is a document type too: it is never fetched.
  EXPECT_EQ(refusal_of(R"(<?xml version="1.0"?><!DOCTYPE m SYSTEM "http://127.0.0.1:1/x.dtd">)" +
                       answer_of(one_response("<d:getetag>\"e\"</d:getetag>")).substr(21)),
            MultistatusRefusal::DocumentType);
  // Without a declaration an entity is undeclared, and the document broken.
  EXPECT_EQ(refusal_of(answer_of(one_response("<d:getetag>&l10;</d:getetag>"))), MultistatusRefusal::NotMultistatus);
}

TEST(Multistatus, ReadsCdataPredefinedEntitiesAndNestedText) {
  // CDATA and the plain text after it reach the reader as separate pieces and must join into one
  // value. The two character references at the end decode to CR LF, which trimming then removes.
  auto read = read_multistatus(answer_of(
      one_response("<c:calendar-data><![CDATA[BEGIN:VCALENDAR\r\nX:<&>\r\n]]>END:VCALENDAR&#13;&#10;</c:calendar-data>"
                   "<d:getetag>&quot;e&amp;1&quot;</d:getetag><!-- a comment --><?pi skipped?>"
                   "<d:current-user-principal><d:href> /p/ </d:href><d:href>/q/</d:href></d:current-user-principal>")));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->responses.size(), 1u);
  const auto &r = read->responses[0];
  EXPECT_EQ(r.href, "/c/a.ics");
  EXPECT_EQ(r.find(kCalDav, "calendar-data")->text, "BEGIN:VCALENDAR\r\nX:<&>\r\nEND:VCALENDAR");
  EXPECT_EQ(r.find(kDav, "getetag")->text, "\"e&1\"");
  EXPECT_EQ(r.find(kDav, "current-user-principal")->hrefs, (std::vector<std::string>{"/p/", "/q/"}));
  // The comment, the processing instruction and the nested hrefs add no property of their own.
  EXPECT_EQ(r.properties.size(), 3u);
}

// A property's count starts with its namespace and name, then grows with text and descendants. The
// status line is measured as it is gathered, before trimming, so blanks alone can exceed the
// limit.
TEST(Multistatus, BoundsEachPropertysText) {
  // Leaves room for the 42 bytes of namespace and name that count against the same cap: 42 bytes
  // more than the cap less 64 is still 22 under it.
  const std::string event(limits::kMaxCalendarDataBytes - 64, 'x');
  auto large_event = read_multistatus(answer_of(one_response("<c:calendar-data>" + event + "</c:calendar-data>")));
  ASSERT_TRUE(large_event);
  EXPECT_EQ(large_event->responses[0].find(kCalDav, "calendar-data")->text.size(), event.size());
  struct Case {
    std::string prop;
  };
  for (const Case &c : {
           Case{"<c:calendar-data>" + std::string(limits::kMaxCalendarDataBytes + 1, 'x') + "</c:calendar-data>"},
           Case{"<d:displayname>" + std::string(limits::kMaxPropertyBytes + 1, 'x') + "</d:displayname>"},
           // The same size spread over descendants and their names.
           Case{"<d:resourcetype>" +
                [] {
                  // Each element takes 15 bytes in the XML and is also recorded as 15 bytes, "DAV:
                  // collection". The loop stops at 4370 of them, 65550 bytes against a cap of
                  // 65536, though the property has no text at all.
                  std::string many;
                  while (many.size() <= limits::kMaxPropertyBytes) many += "<d:collection/>";
                  return many;
                }() +
                "</d:resourcetype>"},
           Case{"<d:getetag><![CDATA[" + std::string(limits::kMaxPropertyBytes, 'x') + "]]>x</d:getetag>"},
       }) {
    EXPECT_EQ(refusal_of(answer_of(one_response(c.prop))), MultistatusRefusal::TooLarge) << c.prop.substr(0, 40);
  }
  // A status line isn't a property, and is bounded alike.
  EXPECT_EQ(refusal_of(answer_of("<d:response><d:href>/a</d:href><d:status>" +
                                 std::string(limits::kMaxPropertyBytes + 1, ' ') + "</d:status></d:response>")),
            MultistatusRefusal::TooLarge);
}

// A whole calendar read with one calendar-query: far larger than any one
// event, and larger than libxml2 takes in one piece.
TEST(Multistatus, ReadsALargeAnswerOfManyEvents) {
  std::string responses;
  // Each event is 4034 bytes, so 4000 of them come to about 16 MB: over libxml2's limit for one
  // piece, yet below kMaxDocumentBytes. The reader passes the answer on in pieces of 256 KiB, so
  // many values are split between two calls and must be joined.
  const std::string text = "BEGIN:VCALENDAR\r\n" + std::string(4000, 'x') + "\r\nEND:VCALENDAR\r\n";
  for (int i = 0; i < 4000; ++i) {
    responses += "<d:response><d:href>/c/" + std::to_string(i) + ".ics</d:href><d:propstat><d:prop><d:getetag>\"" +
                 std::to_string(i) + "\"</d:getetag><c:calendar-data>" + text +
                 "</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  }
  const std::string xml = answer_of(responses);
  ASSERT_GT(xml.size(), 15'000'000u);
  auto read = read_multistatus(xml);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->responses.size(), 4000u);
  EXPECT_EQ(read->responses[3999].href, "/c/3999.ics");
  EXPECT_EQ(read->responses[3999].find(kDav, "getetag")->text, "\"3999\"");
  // XML reads each CR LF as LF; iCalendar reads either.
  EXPECT_EQ(read->responses[2500].find(kCalDav, "calendar-data")->text,
            "BEGIN:VCALENDAR\n" + std::string(4000, 'x') + "\nEND:VCALENDAR");
}

TEST(Multistatus, BoundsTheNumberOfResponsesAndValues) {
  std::string at_limit;
  // A response is counted when it closes and the limit is checked when one opens. So 50,000 are
  // accepted, and the start tag of one more is enough for a refusal.
  for (std::size_t i = 0; i < limits::kMaxResponses; ++i) at_limit += "<d:response><d:href>/a</d:href></d:response>";
  auto read = read_multistatus(answer_of(at_limit));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->responses.size(), limits::kMaxResponses);
  EXPECT_EQ(refusal_of(answer_of(at_limit + "<d:response/>")), MultistatusRefusal::TooLarge);
  // Few responses of very many small properties.
  std::string props;
  // One more than the limit, since exactly kMaxItems would pass. Each property keeps only 5 bytes,
  // about 2 MB in all, so it is the count that is exceeded and not kMaxKeptBytes.
  for (std::size_t i = 0; i <= limits::kMaxItems; ++i) props += "<d:x/>";
  EXPECT_EQ(refusal_of(answer_of(one_response(props))), MultistatusRefusal::TooLarge);
  std::string deep = "<d:displayname>";
  // Five elements are already open at displayname, so 59 more fit and the sixtieth is refused. The
  // unclosed tags don't matter: the refusal comes while they are being opened, before any end tag
  // could make the document malformed.
  for (std::size_t i = 0; i < limits::kMaxDepth; ++i) deep += "<d:x>";
  EXPECT_EQ(refusal_of(answer_of(one_response(deep))), MultistatusRefusal::TooLarge);
  // Blanks are not XML either; TooLarge shows that the size is checked before any parsing.
  EXPECT_EQ(refusal_of(std::string(limits::kMaxDocumentBytes + 1, ' ')), MultistatusRefusal::TooLarge);
}

TEST(Multistatus, StatusLinesAndLastSegments) {
  // The code is the three digits after the first space. A non-digit among them, or no space at
  // all, gives 0.
  EXPECT_EQ(status_code("HTTP/1.1 404 Not Found"), 404);
  EXPECT_EQ(status_code("HTTP/1.1 2x0 OK"), 0);
  EXPECT_EQ(status_code("garbage"), 0);
  EXPECT_EQ(last_segment("/u/calendars/work/"), "work");
  EXPECT_EQ(last_segment("/u/calendars/work"), "work");
  // Every trailing slash is removed first; with none left, the whole rest is the segment.
  EXPECT_EQ(last_segment("work//"), "work");
}

} // namespace
} // namespace plumdial::connections
