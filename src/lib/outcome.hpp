#pragma once
// The result of a native command: a JSON value or an error text for the page.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace plumdial {

struct Outcome {
  bool ok = true;
  nlohmann::json value;  // JSON null for a command without a value
  std::string error;

  static Outcome success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
  static Outcome failure(std::string message) { return {false, nullptr, std::move(message)}; }
};

}  // namespace plumdial
