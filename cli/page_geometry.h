// Where a built page puts things: the area every box covers, where its text lies and what of
// the text its box cuts off. `render` draws from these figures and `check` judges the layout by
// them, so that what is checked is what is drawn.
#pragma once

#include <string>
#include <vector>

#include "cli/render_svg.h"
#include "headless/host.h"

namespace cli::page {

using headless::Json;

// Coordinates beyond this are no place a window shows; they are clamped so that the figures
// stay finite.
inline constexpr double kFar = 1e6;
// Text inside a comment starts this far from its box's edges.
inline constexpr double kPadX = 4, kPadY = 3;
// Text of an object or message box starts this far from its left edge.
inline constexpr double kObjectPadX = 4;
// A closed menu shows its row from this far in, and keeps this much at the right for its arrow.
inline constexpr double kMenuPadX = 5, kMenuArrow = 16;

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  double right() const { return x + w; }
  double bottom() const { return y + h; }
  bool empty() const { return w <= 0 || h <= 0; }
};

// The common part of two rectangles; empty when they do not meet.
Rect intersect(const Rect& a, const Rect& b);
bool contains(const Rect& r, double x, double y);

// Reading attributes as the drawing reads them.
double number(const Json& v, double fallback);
bool flag(const Json& v);
std::string text_of(const Json& v);
// "patching_rect", clamped to the far limits; a missing or malformed one is all zeros.
Rect rect_of(const Json& attrs);
svg::Font font_of(const Json& attrs);

// How one box is laid out as drawn.
struct Shape {
  Rect rect;  // its saved rectangle
  Rect area;  // what it covers: a comment grows downward to show all its lines
  // Its text as drawn: the lines of a comment, the label of a button, the chosen row of a
  // menu, the text of an object box; empty for boxes without text.
  std::vector<std::string> lines;
  double text_x = 0;        // where the lines start (or end, or centre: see `anchor`)
  double first_base = 0;    // baseline of the first line
  double line_height = 0;   // from one baseline to the next
  const char* anchor = "";  // "" start, "middle" or "end"
  Rect ink;                 // where the glyphs lie, as far as they reach, before any cut
  bool cut = false;         // whether the box cuts its text to `clip`
  Rect clip;                // the part of the box the text is cut to
  svg::Font font;
};

// The shape of a box of class `tevclass` with the drawn attributes `attrs`.
Shape shape_of(const std::string& tevclass, const Json& attrs);

// What a box paints under its text: a colour, or a gradient from the left edge of `span` to its
// right edge (the panel's gradient).
struct Face {
  bool painted = false;  // false: the box paints nothing there (a comment without a colour)
  Rect area;
  svg::Rgba from, to;  // the same colour twice unless a gradient
  bool gradient = false;
  double span_x = 0, span_w = 0;
};
Face face_of(const std::string& tevclass, const Json& attrs, const Shape& shape);
// The face's colour at `x` (a gradient is clamped to its ends).
svg::Rgba face_at(const Face& face, double x);
// The colour a box's text is drawn in, and the colour of the window behind every box.
svg::Rgba text_color(const Json& attrs);
svg::Rgba window_color(const Json& bgcolor);

// The row a closed menu shows: its chosen row, or its first when none is validly chosen.
std::string menu_shown_row(const Json& attrs);

}  // namespace cli::page
