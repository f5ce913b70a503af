/*
 * Decides whether a recording may be transcribed: its size first, then the fixed 44-byte header,
 * then the loudest sample, returning the first refusal that applies. The size checks must stay
 * first, since u32() and u16() rely on the header bytes being there.
 */
#include "assistant/wav_check.hpp"

#include <cstdint>
#include <cstdlib>

#include "assistant/texts.hpp"

namespace plumdial::assistant {

namespace {

// Reads little-endian. The casts to unsigned char stop bytes from 0x80 up from being
// sign-extended; 80 3E 00 00 gives 0x3E80, which is 16000.
std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

} // namespace

std::optional<std::string_view> wav_problem(std::string_view wav) {
  if (wav.size() > kMaxWavBytes) return texts::kRecordingTooLong;
  if (wav.size() < kMinWavBytes) return texts::kRecordingTooShort;
  // Both stored lengths must match the real size: a recording of 3244 bytes has to say 3236 at
  // offset 4 and 3200 at offset 40.
  const bool header = wav.substr(0, 4) == "RIFF" && u32(wav, 4) == wav.size() - 8 && wav.substr(8, 4) == "WAVE" &&
                      wav.substr(12, 4) == "fmt " && u32(wav, 16) == 16 && u16(wav, 20) == 1 && u16(wav, 22) == 1 &&
                      u32(wav, 24) == 16000 && u32(wav, 28) == 32000 && u16(wav, 32) == 2 && u16(wav, 34) == 16 &&
                      wav.substr(36, 4) == "data" && u32(wav, 40) == wav.size() - 44 && (wav.size() - 44) % 2 == 0;
  if (!header) return texts::kRecordingUnreadable;
  int peak = 0;
  for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
    // Widened to int before abs(), so a sample of -32768 becomes 32768 instead of overflowing.
    peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(u16(wav, at)))));
  }
  if (peak < 32) return texts::kRecordingSilent;
  return std::nullopt;
}

} // namespace plumdial::assistant
