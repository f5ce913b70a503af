/*
 * Compares the wanted choice and date with those last drawn; the date counts only for "today-"
 * ids.
 */
#include "redraw_rule.hpp"

namespace plumdial::app_icon {

bool should_redraw(std::string_view choice, std::string_view today, std::string_view last_choice,
                   std::string_view last_date) {
  if (choice != last_choice) return true;
  return choice.starts_with("today-") && today != last_date;
}

} // namespace plumdial::app_icon
