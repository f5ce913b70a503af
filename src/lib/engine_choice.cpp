#include "engine_choice.hpp"

namespace plumdial {

bool should_turn_off_optimising_jit(const char* current_value) { return !current_value || !*current_value; }

}  // namespace plumdial
