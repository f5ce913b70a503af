#pragma once
// JavaScriptCore runs the page's code on an interpreter and a baseline JIT, and recompiles
// the functions that turn out hot with its optimising JIT (DFG). Its thresholds are made for
// browsing, where a page's start-up code is worth optimising soon; here most of that code
// runs a few hundred times while the window starts and never again, yet its optimised
// copies and their profiles stay: about 10 MiB more in the web process. The shell asks for
// twenty times the warm-up before a function is optimised, which keeps start-up code on
// the baseline tier and still optimises what keeps running (drawing a week when the user
// moves through the calendar). A threshold the user set is left as it is.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plumdial {

// The variables and the values the shell gives them.
const std::vector<std::pair<std::string, std::string>> &optimising_thresholds();

// Those of them that are unset (or empty), given a lookup of the environment.
std::vector<std::pair<std::string, std::string>>
engine_settings_to_set(const std::function<const char *(const char *)> &lookup);

} // namespace plumdial
