/*
 * Runs the reader on literal server answers and checks the values it returns. Two tests hold
 * complete documents, one with prefixes and one with a default namespace, and follow them from the
 * response down to nested elements. The other two cover input that must be refused and the small
 * helpers for status lines and paths. No state is shared between them.
 */
#include "connections/multistatus.hpp"

#include <gtest/gtest.h>

namespace plumdial::connections {
namespace {

// How the servers we meet write the same answers: Radicale with a default
// namespace, iCloud with prefixes and a 404 propstat for every property it
// lacks, and a sync-collection report with a removed member.
TEST(Multistatus, KeepsOnlySuccessfulPropertiesWhateverThePrefixes) {
  // displayname appears twice: "Work" under a 200 status and "Shadow" under a 404. Both statuses
  // come after their properties, so a reader that took properties as they came would let the
  // second one in.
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
  // Stops the test on a null pointer, because the next line dereferences the same lookup.
  ASSERT_TRUE(r.find(std::string(kDav), "displayname"));
  EXPECT_EQ(r.find(kDav, "displayname")->text, "Work");
  // The property is named in the answer, but only in the 404 propstat, so it must look the same as
  // one never sent.
  EXPECT_EQ(r.find(kDav, "sync-token"), nullptr);
  EXPECT_EQ(r.find(kAppleIcal, "calendar-color")->text, "#FF2968FF");
  EXPECT_TRUE(r.find(kDav, "resourcetype")->holds(kCalDav, "calendar"));
  // The component type is in an attribute, which is found through the "name=value" form of the
  // entry.
  EXPECT_TRUE(r.find(kCalDav, "supported-calendar-component-set")->holds(kCalDav, "comp=VEVENT"));
  // The read element lies two levels down, inside a privilege, so this also covers the recursion.
  EXPECT_TRUE(r.find(kDav, "current-user-privilege-set")->holds(kDav, "read"));
  EXPECT_FALSE(r.find(kDav, "current-user-privilege-set")->holds(kDav, "write"));
}

TEST(Multistatus, ReadsSyncCollectionRemovalsTokenAndPrincipalHrefs) {
  // The token comes before the responses here, the second response has a status and no propstat,
  // and the third has an href nested in a property with spaces around it.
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
  // The 200 belongs to the propstat and is not copied to the response, where 0 means that no
  // status was given.
  EXPECT_EQ(read->responses[0].status, 0);
  EXPECT_EQ(read->responses[1].status, 404);
  EXPECT_TRUE(read->responses[1].properties.empty());
  // The nested href goes to its property, with the spaces trimmed; the response's own href is "/".
  EXPECT_EQ(read->responses[2].find(kDav, "current-user-principal")->hrefs,
            std::vector<std::string>{"/ana%40example.com/"});
}

TEST(Multistatus, RefusesWhatIsNotAMultistatus) {
  // In order: no text at all, well-formed XML with another root, the right name without the DAV
  // namespace, and a document cut off in the middle.
  for (const std::string text : {"", "<html><body>Sign in</body></html>", "<multistatus/>",
                                 "<?xml version='1.0'?><d:multistatus xmlns:d='DAV:'><d:response>"}) {
    EXPECT_FALSE(read_multistatus(text)) << text;
  }
}

TEST(Multistatus, StatusLinesAndLastSegments) {
  EXPECT_EQ(status_code("HTTP/1.1 404 Not Found"), 404);
  // A character that is not a digit makes the whole code 0, not a partial number; the next line
  // has no space and so no code to read.
  EXPECT_EQ(status_code("HTTP/1.1 2x0 OK"), 0);
  EXPECT_EQ(status_code("garbage"), 0);
  EXPECT_EQ(last_segment("/u/calendars/work/"), "work");
  EXPECT_EQ(last_segment("/u/calendars/work"), "work");
  // More than one trailing slash is removed, and no slash is then left to split at.
  EXPECT_EQ(last_segment("work//"), "work");
}

} // namespace
} // namespace plumdial::connections
