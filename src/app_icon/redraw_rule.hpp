#pragma once
// When the icon must be drawn again. Triggers fire often (every minute, on every clock or zone
// notification), so the answer must be cheap: a design is drawn once per choice, a today design
// once per choice and local date.
#include <string_view>

namespace plumdial::app_icon {

// `today` and `last_date` are yyyy-MM-dd; `last_choice` and `last_date` are empty before the
// first draw.
bool should_redraw(std::string_view choice, std::string_view today, std::string_view last_choice,
                   std::string_view last_date);

} // namespace plumdial::app_icon
