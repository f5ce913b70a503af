// The recording checks and POST /api/assistant/transcribe through the real
// server and bearer check. The recognizer here is a stand-in that records
// what reached it (the real one runs in service.speech, on spoken audio):
// what the checks refuse must never reach it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "api/bearer.hpp"
#include "assistant/endpoint.hpp"
#include "assistant/texts.hpp"
#include "assistant/wav_check.hpp"
#include "testing/auth_fixture.hpp"
#include "testing/support.hpp"

namespace plumdial::assistant {
namespace {

// Builds WAV recordings byte by byte, runs them through the checks directly, then posts them to a
// running server whose recognizer only counts calls and returns a set answer. Numbers go in low
// byte first, as WAV requires, so 16000 is stored as 80 3E 00 00. The server test is one sequence
// over a shared recognizer: its call count and answer carry from step to step, so the order
// matters. A last test covers the child-process helper on its own.
void put32(std::string &b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// A 16 kHz mono WAV of `samples` samples of a tone of that amplitude.
std::string wav(std::size_t samples, int amplitude) {
  // 44 header bytes, then two per sample. The zero fill matters: the 16-bit header fields below
  // set only their low byte.
  std::string b(44 + 2 * samples, '\0');
  b.replace(0, 4, "RIFF");
  // The RIFF length leaves out its own first 8 bytes: 16,000 samples make 32,044 bytes, so 32,036
  // is stored.
  put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
  b.replace(8, 8, "WAVEfmt ");
  put32(b, 16, 16);
  b[20] = 1, b[22] = 1;
  put32(b, 24, 16000);
  // Bytes per second: 16,000 samples of 2 bytes each.
  put32(b, 28, 32000);
  b[32] = 2, b[34] = 16;
  b.replace(36, 4, "data");
  put32(b, 40, static_cast<std::uint32_t>(2 * samples));
  for (std::size_t i = 0; i < samples; ++i) {
    // The cast drops the fraction, so peaks fall just short of the amplitude: 31 gives samples no
    // larger than 30. Amplitudes must fit in 16 bits.
    auto v = static_cast<std::int16_t>(amplitude * std::sin(static_cast<double>(i) / 10.0));
    b[44 + 2 * i] = static_cast<char>(v & 0xff);
    b[45 + 2 * i] = static_cast<char>((v >> 8) & 0xff);
  }
  return b;
}

TEST(RecordingChecks, RefuseWhatTheRecorderCouldNotHaveMade) {
  EXPECT_EQ(wav_problem(wav(16000, 8000)), std::nullopt);
  EXPECT_EQ(wav_problem(wav(1920000, 8000)), std::nullopt); // exactly two minutes
  // 1,920,000 samples at 16,000 a second are exactly 120 seconds; a single sample more is refused.
  EXPECT_EQ(wav_problem(wav(1920001, 8000)), texts::kRecordingTooLong);
  EXPECT_EQ(wav_problem(wav(1599, 8000)), texts::kRecordingTooShort);
  EXPECT_EQ(wav_problem(wav(1600, 8000)), std::nullopt); // 0.1 s: 3,244 bytes
  EXPECT_EQ(wav_problem(wav(16000, 31)), texts::kRecordingSilent);
  auto wrong_rate = wav(16000, 8000);
  put32(wrong_rate, 24, 44100);
  EXPECT_EQ(wav_problem(wrong_rate), texts::kRecordingUnreadable);
  auto wrong_length = wav(16000, 8000);
  // The header now claims 100 bytes of samples while 32,000 follow.
  put32(wrong_length, 40, 100);
  EXPECT_EQ(wav_problem(wrong_length), texts::kRecordingUnreadable);
  // Both lengths are rewritten to match the extra byte, leaving half a sample (32,001 data bytes)
  // as the only thing wrong.
  auto odd = wav(16000, 8000) + "x";
  put32(odd, 4, static_cast<std::uint32_t>(odd.size() - 8));
  put32(odd, 40, static_cast<std::uint32_t>(odd.size() - 44));
  EXPECT_EQ(wav_problem(odd), texts::kRecordingUnreadable);
}

class RecognizerStandIn : public Transcriber {
public:
  Result<std::string> transcribe(std::string_view wav) override {
    ++calls;
    bytes = wav.size();
    return std::string(answer);
  }
  std::string destination() const override { return "this computer"; }
  // Atomic because the server calls transcribe on its own thread. The two plain fields are touched
  // by the test only between requests, as each post waits for its reply.
  std::atomic<int> calls{0};
  std::size_t bytes = 0;
  // The blanks at both ends are deliberate: the reply is expected without them.
  std::string answer = "  move my 3 PM to Thursday ";
};

TEST(Transcription, PassesOnlyCheckedRecordingsToTheRecognizer) {
  plumdial::testing::AuthFixture auth;
  http::Router router;
  api::require_bearer(router, auth.service());
  auto recognizer = std::make_shared<RecognizerStandIn>();
  register_transcription(router, recognizer);
  plumdial::testing::RunningServer server(
      router, http::ServerConfig{.large_body_paths = {{.path = std::string(kTranscribePath),
                                                       .max_body_bytes = kMaxTranscribeBody,
                                                       .too_large = std::string(texts::kRecordingTooLong)}},
                                 .extra_origins = {}});
  const std::string token = auth.sign_up("ann@example.com")["access_token"];
  auto post = [&](const std::string &bytes, const std::string &field = "audio") {
    httplib::MultipartFormDataItems items{{field, bytes, "voice.wav", "audio/wav"}};
    return server.client()->Post(std::string(kTranscribePath), {{"Authorization", "Bearer " + token}}, items);
  };
  // A two-minute recording is above the service's usual 1 MiB and still read.
  auto two_minutes = post(wav(1920000, 8000));
  // Stops here when no response came back, since the lines below dereference it.
  ASSERT_TRUE(two_minutes);
  EXPECT_EQ(two_minutes->status, 200) << two_minutes->body;
  EXPECT_EQ(nlohmann::json::parse(two_minutes->body)["text"], "move my 3 PM to Thursday");
  // Ties the constant to the longest recording allowed: 44 + 2 × 1,920,000 = 3,840,044 bytes.
  EXPECT_EQ(recognizer->bytes, kMaxWavBytes);

  // Each entry breaks one rule: the short one is loud enough, and the 5,000 bytes of x are longer
  // than the shortest accepted recording.
  const std::pair<std::string, std::string_view> refused[] = {
      {wav(16000, 10), texts::kRecordingSilent},
      {wav(100, 8000), texts::kRecordingTooShort},
      {std::string(5000, 'x'), texts::kRecordingUnreadable},
  };
  for (const auto &[bytes, sentence] : refused) {
    auto reply = post(bytes);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(nlohmann::json::parse(reply->body)["error"], sentence);
  }
  EXPECT_EQ(post(wav(16000, 8000), "file")->status, 400);
  // The extra 20,000 bytes push the body over the cap for this path, so the answer is 413 instead
  // of the 400 the checks give.
  auto huge = post(wav(1920000, 8000) + std::string(20000, '\0'));
  EXPECT_EQ(huge->status, 413);
  // Still the one call from the two-minute recording. This has to come before the next post, which
  // reaches the recognizer again.
  EXPECT_EQ(recognizer->calls, 1);

  // Nothing heard: the sentence the chat shows.
  recognizer->answer = "   ";
  auto nothing = post(wav(16000, 8000));
  EXPECT_EQ(nothing->status, 422);
  EXPECT_EQ(nlohmann::json::parse(nothing->body)["error"], texts::kNoSpeech);
  // The recording itself would pass, so the missing token alone accounts for the 401.
  auto anonymous =
      server.client()->Post(std::string(kTranscribePath),
                            httplib::MultipartFormDataItems{{"audio", wav(16000, 8000), "voice.wav", "audio/wav"}});
  EXPECT_EQ(anonymous->status, 401);
}

TEST(Transcription, AChildThatOverrunsItsTimeIsStopped) {
  auto ran = run_with_input({"/bin/sh", "-c", "sleep 30"}, "", std::chrono::milliseconds{300});
  ASSERT_FALSE(ran);
  // 200,000 bytes are more than a pipe usually holds, so cat stalls unless its output is read
  // while its input is still being written.
  auto echoed = run_with_input({"/bin/cat"}, std::string(200000, 'a'), std::chrono::seconds{10});
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->size(), 200000u);
}

} // namespace
} // namespace plumdial::assistant
