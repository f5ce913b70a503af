// Speech to text behind one interface. The offline recognizer runs on this
// machine: a Whisper model (openly licensed) read by a small NumPy program
// in a child process, the recording handed over on its standard input only
// (nothing is written to disk or logged). The model is fetched from the
// model hub by name at first use into a cache folder, or read from a folder
// the user chose.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace plumdial::assistant {

class Transcriber {
public:
  virtual ~Transcriber() = default;
  // The transcript (empty when no speech was heard), or why it failed.
  virtual Result<std::string> transcribe(std::string_view wav) = 0;
  // Where the audio goes, for the words the chat shows about it.
  virtual std::string destination() const = 0;
};

struct OfflineWhisperSettings {
  std::filesystem::path python = "/usr/bin/python3";
  std::filesystem::path script;    // offline_whisper.py
  std::filesystem::path model_dir; // holds the model, or receives it
  std::string model_name = "openai/whisper-tiny";
  std::chrono::seconds time_limit{60};
};

class OfflineWhisper : public Transcriber {
public:
  explicit OfflineWhisper(OfflineWhisperSettings settings) : settings_(std::move(settings)) {}
  Result<std::string> transcribe(std::string_view wav) override;
  std::string destination() const override { return "this computer"; }

private:
  OfflineWhisperSettings settings_;
};

// $XDG_CACHE_HOME/plumdial/models/<name>, else $HOME/.cache/plumdial/models/<name>.
std::filesystem::path default_model_dir(std::string_view name);

// A child's run: its standard output, or why it failed (a time-out kills it).
Result<std::string> run_with_input(const std::vector<std::string> &argv, std::string_view input,
                                   std::chrono::milliseconds limit);

} // namespace plumdial::assistant
