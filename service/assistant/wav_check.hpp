// The checks a recording passes before it is transcribed: the 16 kHz mono
// 16-bit WAV the chat's recorder writes (a 44-byte header, then the samples),
// at most two minutes, at least a tenth of a second, with some sound in it.
#pragma once

#include <optional>
#include <string_view>

namespace plumdial::assistant {

inline constexpr std::size_t kMaxWavBytes = 3840044; // 120 s
inline constexpr std::size_t kMinWavBytes = 3244;    // 0.1 s

// The sentence a recording is refused with, or nothing when it may be transcribed.
std::optional<std::string_view> wav_problem(std::string_view wav);

} // namespace plumdial::assistant
