/*
 * Paints an icon in layers: the common tile, then one motif, each shape covering what was painted
 * before it. The add_ helpers only append to cairo's current path; fill and stroke then paint that
 * path and clear it, so each shape must be painted before the next is added. render_icon makes the
 * bitmap and scales it to the 128-unit canvas, and draw_icon picks the palette and motif from the
 * design id. All coordinates and stroke widths below are therefore canvas units at any bitmap
 * size.
 */
#include "icon_drawing.hpp"

#include <pango/pangocairo.h>

#include <cmath>
#include <iostream>
#include <numbers>

#include "icon_ids.hpp"
#include "palette.hpp"
#include "svg_path.hpp"

namespace plumdial::app_icon {

namespace {

// Cairo wants channels from 0 to 1, so 255 becomes 1.0; dividing by a floating-point value avoids
// integer division.
void set_colour(cairo_t *cr, Rgb colour) {
  cairo_set_source_rgb(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
}

void fill(cairo_t *cr, Rgb colour) {
  set_colour(cr, colour);
  cairo_fill(cr);
}

// The width is scaled with the canvas: 5 units are 40 pixels in the 1024-pixel master.
void stroke(cairo_t *cr, Rgb colour, double width) {
  set_colour(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// With y pointing down, growing angles run clockwise, so the corners go top right, bottom right,
// bottom left, top left. cairo_arc draws a line from the current point to its start, which
// supplies the straight sides. The radius must not exceed half the shorter side. For the tile (4,
// 4, 120, 120, 29) the first arc is centred on (95, 33) and runs from (95, 4) to (124, 33).
void add_rounded_rect(cairo_t *cr, double x, double y, double width, double height, double radius) {
  constexpr double quarter = std::numbers::pi / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - radius, y + radius, radius, -quarter, 0);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, quarter);
  cairo_arc(cr, x + radius, y + height - radius, radius, quarter, 2 * quarter);
  cairo_arc(cr, x + radius, y + radius, radius, 2 * quarter, 3 * quarter);
  cairo_close_path(cr);
}

void add_oval(cairo_t *cr, double x, double y, double width, double height) {
  // The scale applies only while the path is built; the path keeps device coordinates, so a
  // later stroke width is not distorted.
  cairo_save(cr);
  cairo_translate(cr, x + width / 2, y + height / 2);
  cairo_scale(cr, width / 2, height / 2);
  // Without a new sub-path the arc would be joined by a line to any point already in the path.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

void add_path(cairo_t *cr, std::string_view svg) {
  ParsedPath path = parse_svg_path(svg);
  // A path that doesn't parse adds nothing, so its fill or stroke paints nothing and the rest of
  // the icon is still drawn.
  if (!path.ok()) {
    std::cerr << "Plumdial could not draw an icon path: " << path.error << "\n";
    return;
  }
  for (const auto &c : path.commands) {
    switch (c.op) {
    case PathOp::move: cairo_move_to(cr, c.args[0], c.args[1]); break;
    case PathOp::line: cairo_line_to(cr, c.args[0], c.args[1]); break;
    case PathOp::curve: cairo_curve_to(cr, c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]); break;
    case PathOp::close: cairo_close_path(cr); break;
    }
  }
}

// Draws `string` in the semibold interface font of `size` units, centred on the canvas, with the
// bottom of its line box at `bottom`.
void text(cairo_t *cr, const std::string &font_family, std::string_view string, Rgb colour, double bottom,
          double size) {
  PangoLayout *layout = pango_cairo_create_layout(cr);
  // Hinting snaps glyphs and advances to the device grid, which would make the layout depend on
  // the pixel size; the icon must look the same at every size.
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  // The layout was created before the font options were set, so it has to be told to lay out again
  // with them.
  pango_layout_context_changed(layout);

  PangoFontDescription *font = pango_font_description_new();
  pango_font_description_set_family(font, font_family.c_str());
  pango_font_description_set_weight(font, PANGO_WEIGHT_SEMIBOLD);
  // Absolute: the size is in canvas units, independent of the screen resolution.
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // The length is passed because a string_view need not end in a null byte.
  pango_layout_set_text(layout, string.data(), static_cast<int>(string.size()));

  PangoRectangle box;
  // Only the logical box is asked for. It includes room for descenders, so digits and capitals end
  // visibly above `bottom`.
  pango_layout_get_extents(layout, nullptr, &box);
  double width = static_cast<double>(box.width) / PANGO_SCALE;
  double height = static_cast<double>(box.height) / PANGO_SCALE;
  // Pango draws from the layout's top left corner, so the box is turned into a start point. A box
  // 30 wide and 16 high at offset 0, with bottom 40, starts at (49, 24).
  cairo_move_to(cr, (canvas_size - width) / 2 - static_cast<double>(box.x) / PANGO_SCALE,
                bottom - height - static_cast<double>(box.y) / PANGO_SCALE);
  set_colour(cr, colour);
  pango_cairo_show_layout(cr, layout);
  // Drops the current point set by the move, so it can't leak into the next shape.
  cairo_new_path(cr);
  g_object_unref(layout);
}

void draw_base(cairo_t *cr, const Palette &p) {
  add_rounded_rect(cr, 4, 4, 120, 120, 29);
  fill(cr, p.background);
  // One unit further in with a radius one smaller keeps the corner centres at (33, 33), so the
  // border runs parallel to the tile's edge. Its stroke covers 4.5 to 5.5, leaving half a unit of
  // background outside it.
  add_rounded_rect(cr, 5, 5, 118, 118, 28);
  stroke(cr, p.border, 1);
}

void draw_flight(cairo_t *cr, const Palette &p) {
  add_oval(cr, 21, 21, 86, 86);
  fill(cr, p.flight_disc);
  add_path(cr, "M31 59 L97 34 L74 99 L57 73 Z M57 73 L97 34 M57 73 L55 90 L65 84");
  stroke(cr, p.accent, 5);
}

void draw_sunrise(cairo_t *cr, const Palette &p) {
  add_oval(cr, 39, 32, 50, 50);
  fill(cr, p.sun);
  // Both waves share one path and one stroke, and are painted after the sun so that they cross it.
  add_path(cr, "M23 84 C36 68 50 68 64 81 C78 94 92 94 105 78 M23 98 C36 82 50 82 64 95 C78 108 92 108 105 92");
  stroke(cr, p.accent, 6);
  add_path(cr, "M64 20 L64 14 M31 30 L26 25 M97 30 L102 25");
  stroke(cr, p.secondary, 4);
}

// The order matters: the legs start at y 92, inside the body, which then covers their tops. The
// wing, feather line and eye must follow the body or it would hide them.
void draw_bird(cairo_t *cr, const Palette &p) {
  add_path(cr, "M48 92 L48 104 L57 104 M74 92 L71 104 L80 104"); // legs
  stroke(cr, p.accent, 3.5);
  add_path(cr, // body
           "M88 51 C93 39 84 26 72 27 C61 28 56 40 57 51 C49 47 40 51 36 60 L22 50 L26 68 L17 62 "
           "C23 83 40 98 62 97 C82 96 95 81 93 63 C92 59 90 55 88 51 Z");
  fill(cr, p.accent);
  add_path(cr, "M71 30 C66 27 65 22 67 18 C77 20 81 26 76 32 Z"); // crest
  fill(cr, p.accent);
  add_path(cr, "M92 47 L106 53 L93 60 Z"); // beak
  set_colour(cr, p.beak);
  // Keeps the path for the stroke, which in the same colour widens the beak by one unit and rounds
  // its corners.
  cairo_fill_preserve(cr);
  stroke(cr, p.beak, 2);
  add_path(cr, "M61 54 C45 50 35 62 41 77 C45 89 64 91 75 80 C61 83 53 70 61 54 Z"); // wing
  fill(cr, p.secondary);
  add_path(cr, "M51 61 L51 71 L58 75"); // feather line
  stroke(cr, p.feather_line, 3);
  // The box is centred on (80, 42) with radius 3.2. Using the tile's colour makes the eye look
  // like a hole in the body.
  add_oval(cr, 76.8, 38.8, 6.4, 6.4); // eye
  fill(cr, p.background);
}

void draw_today(cairo_t *cr, const Palette &p, const LocalDate &today, const std::string &font_family) {
  add_rounded_rect(cr, 22, 22, 84, 84, 17); // card
  fill(cr, p.today_card);
  cairo_save(cr);
  add_rounded_rect(cr, 22, 22, 84, 84, 17);
  // The band is a plain rectangle, so the card's outline clips its top corners round. A clip can
  // only shrink until the restore below removes it.
  cairo_clip(cr);
  cairo_rectangle(cr, 22, 22, 84, 25); // header band
  fill(cr, p.secondary);
  cairo_restore(cr);
  text(cr, font_family, month_abbreviation(today.month), p.today_month_text, 40, 12);
  text(cr, font_family, std::to_string(today.day), p.accent, 98, 44);
}

} // namespace

void draw_icon(cairo_t *cr, std::string_view design_id, const LocalDate &today, const std::string &font_family) {
  const Palette &palette = palette_for(colourway_of(design_id));
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Cairo's save doesn't cover the path, so anything the caller left in it would be painted with
  // the tile.
  cairo_new_path(cr);
  draw_base(cr, palette);
  switch (motif_of(design_id)) {
  case Motif::flight: draw_flight(cr, palette); break;
  case Motif::sunrise: draw_sunrise(cr, palette); break;
  case Motif::bird: draw_bird(cr, palette); break;
  case Motif::today: draw_today(cr, palette, today, font_family); break;
  }
  cairo_restore(cr);
}

Surface render_icon(std::string_view design_id, const LocalDate &today, int pixel_size,
                    const std::string &font_family) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixel_size, pixel_size));
  // On failure cairo returns a surface in an error state, not null, so the status has to be
  // checked.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_t *cr = cairo_create(surface.get());
  // canvas_size is a double, so 24 pixels give a scale of 0.1875 where integer division would give
  // 0.
  cairo_scale(cr, pixel_size / canvas_size, pixel_size / canvas_size);
  draw_icon(cr, design_id, today, font_family);
  // A cairo context keeps its first error and ignores later drawing, so one check after all of it
  // is enough. It must be read before the context is destroyed.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

} // namespace plumdial::app_icon
