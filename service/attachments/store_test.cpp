// The attachment store on a real folder: what it refuses before any byte is
// kept, chunks that don't follow on, and uploads abandoned halfway.
#include <gtest/gtest.h>

#include "attachments/store.hpp"
#include "attachments/texts.hpp"
#include "testing/support.hpp"

namespace plumdial::attachments {
namespace {

namespace fs = std::filesystem;
using plumdial::testing::TempDir;

// Non-ASCII letters and a leading dot count as plain, so the rule can't be narrowed to ASCII
// letters and digits without failing here.
TEST(AttachmentNames, PlainNamesOnly) {
  for (std::string_view good : {"notes.pdf", "Agenda – Q3 (final).docx", "a", ".profile", "résumé.txt"}) {
    EXPECT_TRUE(acceptable_name(good)) << good;
  }
  // 256 bytes, one more than kMaxNameBytes, and otherwise made of acceptable letters, so length
  // alone is the reason for refusal.
  const std::string too_long(kMaxNameBytes + 1, 'a');
  // The element type is spelled out because the list mixes literals with a string_view. That view
  // is given its length, 8 (3 + NUL + 4): built from the bare literal it would end at the NUL and
  // become "nul", an acceptable name.
  for (std::string_view bad :
       std::initializer_list<std::string_view>{"", " ", ".", "..", "../secret", "a/b.txt", "..\\win.ini", "C:boot.ini",
                                               "line\nbreak", std::string_view("nul\0byte", 8), "tab\there"}) {
    EXPECT_FALSE(acceptable_name(bad)) << bad;
  }
  EXPECT_FALSE(acceptable_name(too_long));
}

TEST(AttachmentTypes, BareMediaTypesAndInertServing) {
  EXPECT_TRUE(acceptable_mime_type("application/pdf"));
  EXPECT_TRUE(acceptable_mime_type("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
  // The entry with CR LF matters because a type written into a response header with its line break
  // would start a second header.
  for (std::string_view bad : {"", "pdf", "text/html; charset=utf-8", "text/plain\r\nX-Evil: 1", "/plain", "a/"}) {
    EXPECT_FALSE(acceptable_mime_type(bad)) << bad;
  }
  // 200 letters plus "/b" make 202 characters, over the limit of 200, while the shape is still
  // type "/" subtype.
  EXPECT_FALSE(acceptable_mime_type(std::string(kMaxMimeTypeLength, 'a') + "/b"));
  EXPECT_EQ(served_content_type("image/PNG"), "image/png");
  EXPECT_EQ(served_content_type("text/plain"), "text/plain; charset=utf-8");
  // Browsers can run script from these types when they open them as documents, so they must fall
  // back to a type that is downloaded instead.
  for (std::string_view active : {"text/html", "image/svg+xml", "application/xhtml+xml", "text/javascript"}) {
    EXPECT_EQ(served_content_type(active), "application/octet-stream") << active;
  }
}

// Member order matters: store_ takes its folder from temp_ and its clock reads now_, so both must
// be built before it and outlive it. The clock looks at now_ on each call, so a test moves time
// just by adding to it.
class Store : public ::testing::Test {
protected:
  TempDir temp_;
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::time_point{} + std::chrono::hours{480000};
  AttachmentStore store_{temp_.path() / "attachments", [this] { return now_; }};
};

TEST_F(Store, RefusesBeforeKeepingAnything) {
  struct Case {
    std::string name;
    std::uint64_t size;
    std::string type;
    int status;
  };
  // Each row breaks one rule and keeps the others, so the status can be put down to that rule.
  const Case cases[] = {
      {"../../etc/passwd", 10, "text/plain", 400},
      {"ok.txt", 0, "text/plain", 400},
      {"ok.txt", kMaxFileBytes + 1, "text/plain", 413},
      {"ok.txt", 10, "text/html; charset=utf-8", 400},
  };
  for (const auto &c : cases) {
    auto started = store_.start("alice", c.name, c.size, c.type);
    ASSERT_FALSE(started) << c.name << " " << c.size << " " << c.type;
    EXPECT_EQ(started.error().status, c.status) << c.name;
  }
  // The folder may be missing or empty, since it is created on first use. Asking exists first
  // matters: is_empty throws on a missing path.
  EXPECT_FALSE(fs::exists(temp_.path() / "attachments") && !fs::is_empty(temp_.path() / "attachments"));
  // Exactly kMaxFileBytes is still allowed. Only the size is declared here, so no large file is
  // written.
  EXPECT_TRUE(store_.start("alice", "ok.txt", kMaxFileBytes, "text/plain"));
}

TEST_F(Store, ChunksFollowOnInOrderAndResume) {
  auto id = store_.start("alice", "notes.txt", 5, "text/plain");
  ASSERT_TRUE(id);
  EXPECT_TRUE(looks_like_id(*id));
  struct Step {
    std::string owner;
    std::uint64_t offset;
    std::string bytes;
    int status; // 0: accepted
    std::uint64_t received;
  };
  // The rows run in order against one upload, so each depends on what the accepted ones before it
  // left. After "hel" the store expects offset 3: "lo!!" there would reach 3 + 4 = 7 of 5 declared
  // bytes, while "lo" reaches exactly 5. For refused rows `received` is for the reader; the loop
  // checks it only on accepted ones.
  const Step steps[] = {
      {"alice", 1, "he", 409, 0},   // skips ahead
      {"mallory", 0, "he", 404, 0}, // someone else's upload
      {"alice", 0, "", 413, 0},     // nothing to add
      {"alice", 0, "hel", 0, 3},    // first chunk
      {"alice", 0, "hel", 409, 3},  // the same chunk again
      {"alice", 2, "lo", 409, 3},   // overlaps
      {"alice", 3, "lo!!", 413, 3}, // past the declared size
      {"alice", 3, "lo", 0, 5},     // the rest: finished
      {"alice", 5, "x", 404, 5},    // a finished upload takes no more
  };
  for (const auto &s : steps) {
    auto added = store_.append(s.owner, *id, s.offset, s.bytes);
    if (s.status == 0) {
      ASSERT_TRUE(added) << s.bytes << ": " << added.error().message;
      EXPECT_EQ(added->received, s.received);
    } else {
      ASSERT_FALSE(added) << s.owner << " " << s.offset << " " << s.bytes;
      EXPECT_EQ(added.error().status, s.status) << s.owner << " " << s.offset << " " << s.bytes;
    }
  }
  EXPECT_FALSE(store_.finished("mallory", *id));
  auto file = store_.finished("alice", *id);
  ASSERT_TRUE(file);
  EXPECT_EQ(plumdial::testing::read_file(file->second), "hello");
  // The bytes lie directly in the store's folder, with no subfolder named after the owner or the
  // file.
  EXPECT_EQ(file->second.parent_path(), temp_.path() / "attachments");
  EXPECT_EQ(file->first.name, "notes.txt");
}

TEST_F(Store, ChunkOverTheLimitIsRefused) {
  // Twice the chunk limit is declared, so a chunk one byte over that limit still fits the file and
  // only the chunk rule can refuse it.
  auto id = store_.start("alice", "big.bin", kMaxChunkBytes * 2, "application/octet-stream");
  ASSERT_TRUE(id);
  auto added = store_.append("alice", *id, 0, std::string(kMaxChunkBytes + 1, 'x'));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().status, 413);
  // Offset 0 is accepted again, which shows that the refused chunk left nothing behind.
  EXPECT_TRUE(store_.append("alice", *id, 0, std::string(kMaxChunkBytes, 'x')));
}

TEST_F(Store, PathLikeIdsFindNothing) {
  // The third id has the right length, 32, but ends in "g", which is no hex digit.
  for (std::string_view id : {"../attachments", "", "0123456789abcdef0123456789abcdeg", "/etc/passwd"}) {
    EXPECT_FALSE(store_.append("alice", id, 0, "x")) << id;
    EXPECT_FALSE(store_.finished("alice", id)) << id;
  }
}

TEST_F(Store, AbandonedUploadsAreRemovedFinishedFilesStay) {
  auto stale = store_.start("alice", "stale.txt", 4, "text/plain");
  auto done = store_.start("alice", "done.txt", 2, "text/plain");
  ASSERT_TRUE(stale && done);
  // Two of four declared bytes leave this upload unfinished; the next line gives the other its
  // full two, which finishes it.
  ASSERT_TRUE(store_.append("alice", *stale, 0, "ab"));
  ASSERT_TRUE(store_.append("alice", *done, 0, "ok"));
  // The first sweep sees `stale` at 23 h 59 min, the second at 24 h 1 min, when `fresh` is only
  // two minutes old.
  now_ += kAbandonedAfter - std::chrono::minutes{1};
  auto fresh = store_.start("alice", "fresh.txt", 4, "text/plain");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(store_.sweep(), 0u);
  now_ += std::chrono::minutes{2};
  EXPECT_EQ(store_.sweep(), 1u);
  EXPECT_FALSE(store_.append("alice", *stale, 2, "cd"));
  // "fine" is all four declared bytes, so this upload is finished too and counts among the files
  // left below.
  EXPECT_TRUE(store_.append("alice", *fresh, 0, "fine"));
  EXPECT_TRUE(store_.finished("alice", *done));
  std::size_t kept = 0;
  for (const auto &entry : fs::directory_iterator(temp_.path() / "attachments")) {
    EXPECT_EQ(entry.path().stem().string().find("stale"), std::string::npos);
    EXPECT_NE(entry.path().stem().string(), *stale);
    ++kept;
  }
  EXPECT_EQ(kept, 4u); // two finished files, each with its record
}

} // namespace
} // namespace plumdial::attachments
