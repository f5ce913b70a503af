#pragma once
// Draws the eight icon designs with cairo on a 128-unit square canvas (origin top left, y down).
// Every design is the common tile and border, then its motif; strokes have round caps and joins.
#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>

#include "local_date.hpp"

namespace plumdial::app_icon {

inline constexpr double canvas_size = 128;
// The master bitmap is drawn at 8 pixels per unit.
inline constexpr int master_pixel_size = 1024;

struct SurfaceDeleter {
  void operator()(cairo_surface_t *surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Draws the design on `cr`, whose user space must already map the 128-unit canvas. `today`
// supplies the month and day of the today designs; `font_family` is the system's interface
// font (semibold is applied here).
void draw_icon(cairo_t *cr, std::string_view design_id, const LocalDate &today, const std::string &font_family);

// A transparent, premultiplied ARGB32 image of `pixel_size` square holding the design; null when
// cairo could not allocate it.
Surface render_icon(std::string_view design_id, const LocalDate &today, int pixel_size,
                    const std::string &font_family = "Sans");

} // namespace plumdial::app_icon
