/*
 * Turns a box's JSON attributes into what is drawn for it: shape_of works out the rectangle, font,
 * text lines and ink, and face_of takes that Shape and adds the fill colours. The SVG writer and
 * the layout checks both work from these two results, so a change here moves the picture and the
 * findings together. Missing or malformed attributes fall back to defaults instead of failing.
 */
#include "tool/draw/draw.h"

#include <algorithm>
#include <cmath>

#include "class/shared/names.h"

namespace cli::page {

using svg::Font;

// Rectangles that merely touch do not meet: spans 0 to 10 and 10 to 20 give r = x = 10 and so the
// default Rect.
Rect intersect(const Rect& a, const Rect& b) {
  double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  double r = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
  if (r <= x || bottom <= y) return {};
  return {x, y, r - x, bottom - y};
}

// Edges count as inside, unlike in intersect.
bool contains(const Rect& r, double x, double y) {
  return x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

// A wrong type, NaN or infinity gives the fallback, so callers can clamp and cast the result.
double number(const Json& v, double fallback) {
  if (!v.is_number()) return fallback;
  double d = v.get<double>();
  return std::isfinite(d) ? d : fallback;
}

bool flag(const Json& v) { return number(v, 0) != 0; }

std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  return "";
}

// A missing or short array gives the default Rect; a negative width or height becomes 0.
Rect rect_of(const Json& attrs) {
  Rect r;
  auto it = attrs.find("patching_rect");
  if (it == attrs.end() || !it->is_array() || it->size() < 4) return r;
  const Json& a = *it;
  auto at = [&](size_t i) { return std::clamp(number(a[i], 0), -kFar, kFar); };
  r.x = at(0);
  r.y = at(1);
  r.w = std::max(0.0, at(2));
  r.h = std::max(0.0, at(3));
  return r;
}

namespace {

// An absent key yields a shared null, which the readers turn into their fallbacks. The reference
// may point into `attrs`, so it must not outlive it.
const Json& member(const Json& attrs, const char* name) {
  static const Json kNull;
  auto it = attrs.find(name);
  return it == attrs.end() ? kNull : *it;
}

// Letters reach this far above their baseline and below it, in font sizes.
const double kAscent = 0.75, kDescent = 0.2;

// The left end of a line of `width` drawn at `x` with `anchor`.
double line_left(double x, double width, const char* anchor) {
  // Compared as a string, since == on the pointers would compare addresses. With x 100 and width
  // 40, "middle" gives 80 and "end" 60.
  std::string a = anchor;
  return a == "middle" ? x - width / 2 : a == "end" ? x - width : x;
}

}  // namespace

Font font_of(const Json& attrs) {
  Font f;
  const Json& name = member(attrs, "fontname");
  if (name.is_string() && !name.get<std::string>().empty()) f.family = name.get<std::string>();
  double size = number(member(attrs, "fontsize"), 12);
  f.size = size > 0 ? std::min(size, 512.0) : 12;
  double face = number(member(attrs, "fontface"), 0);
  // The range is tested before the cast; 2.7 becomes 2 and 4 becomes 0.
  f.face = (face >= 0 && face <= 3) ? (int)face : 0;
  return f;
}

std::string menu_shown_row(const Json& attrs) {
  std::vector<std::string> rows;
  const Json& items = member(attrs, "items");
  if (items.is_array())
    for (const auto& item : items) rows.push_back(text_of(item));
  else if (items.is_string())
    rows.push_back(items.get<std::string>());
  double chosen = number(member(attrs, "activeindex"), -1);
  // The default of -1, a fraction such as 1.5 or an index past the end falls through to the first
  // row.
  if (chosen >= 0 && chosen < (double)rows.size() && chosen == std::floor(chosen))
    return rows[(size_t)chosen];
  return rows.empty() ? "" : rows[0];
}

namespace {

const svg::Rgba kBlack = {0, 0, 0, 1};
const svg::Rgba kWhite = {1, 1, 1, 1};

}  // namespace

svg::Rgba text_color(const Json& attrs) {
  return svg::color_of(member(attrs, "textcolor"), kBlack);
}

svg::Rgba window_color(const Json& bgcolor) { return svg::color_of(bgcolor, kWhite); }

Face face_of(const std::string& tevclass, const Json& attrs, const Shape& shape) {
  Face f;
  f.area = shape.area;
  const Json& bg = member(attrs, "bgcolor");
  auto plain = [&](svg::Rgba fallback) {
    f.from = f.to = svg::color_of(bg, fallback);
    f.painted = f.from.a > 0;
  };
  if (tevclass == "panel") {
    const Rect& r = shape.rect;
    // Held to half the shorter side so the span below cannot go negative: a 100 by 20 panel with
    // border 30 gets 10, and a span 90 wide.
    double border = std::clamp(number(member(attrs, "border"), 0), 0.0, std::min(r.w, r.h) / 2);
    if (number(member(attrs, "mode"), 0) == 1) {
      f.from = svg::color_of(member(attrs, "grad1"), kWhite);
      f.to = svg::color_of(member(attrs, "grad2"), kBlack);
      f.gradient = true;
      f.painted = true;
      // Must match the inset rectangle that Writer::panel fills, or face_at would give colours
      // other than those drawn.
      f.span_x = r.x + border / 2;
      f.span_w = r.w - border;
    } else {
      plain({0.85, 0.85, 0.85, 1});
    }
  } else if (tevclass == "comment") {
    if (bg.is_array()) plain(kWhite);
  } else if (tevclass == "textbutton") {
    plain({0.9, 0.9, 0.9, 1});
  } else if (tevclass == "umenu") {
    plain({0.97, 0.97, 0.97, 1});
  } else if (tevclass != "fpic") {
    bool message = tevclass == "message";
    plain(message ? svg::Rgba{0.87, 0.87, 0.87, 1} : svg::Rgba{0.95, 0.95, 0.95, 1});
  }
  return f;
}

svg::Rgba face_at(const Face& face, double x) {
  if (!face.gradient) return face.from;
  // With span_x 10 and span_w 200, x = 60 gives t = 0.25. A span without width takes the first
  // colour, avoiding a division by zero.
  double t = face.span_w > 0 ? std::clamp((x - face.span_x) / face.span_w, 0.0, 1.0) : 0.0;
  const svg::Rgba &a = face.from, &b = face.to;
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// Writer::button reads lines[0] unchecked, so a textbutton gets a line even when its text is
// empty.
Shape shape_of(const std::string& tevclass, const Json& attrs) {
  Shape s;
  s.rect = s.area = rect_of(attrs);
  s.font = font_of(attrs);
  const Rect& r = s.rect;
  const Font& f = s.font;
  s.line_height = svg::line_height(f);
  std::string text = text_of(member(attrs, "text"));
  if (tevclass == "comment") {
    // Wrapped at the box's width; the box grows so that it shows every line.
    s.lines = svg::wrap(text, r.w - 2 * kPadX, f);
    // Only `area` grows; `rect` keeps the saved size, against which look_at_layout tells whether
    // text leaves its own box.
    s.area.h = std::max(r.h, 2 * kPadY + s.line_height * (double)s.lines.size());
    s.text_x = r.x + kPadX;
    s.first_base = r.y + kPadY + f.size * 0.9;
  } else if (tevclass == "textbutton") {
    // The label is centred; one wider than its button ends at the button's right edge.
    s.lines = {text};
    bool fits = svg::text_width(text, f) <= r.w;
    s.text_x = fits ? r.x + r.w / 2 : r.x + r.w;
    s.anchor = fits ? "middle" : "end";
    s.first_base = r.y + r.h / 2 + f.size * 0.35;
  } else if (tevclass == "umenu") {
    std::string shown = menu_shown_row(attrs);
    // Lines left empty tell Writer::menu to draw a separator.
    if (shown != names::kMenuSeparator) {
      // The row that shows a lone minus sign.
      s.lines.push_back(shown == names::kMenuDash ? std::string(names::kDash) : std::move(shown));
      s.clip = {r.x, r.y, std::max(0.0, r.w - kMenuArrow), r.h};
      s.cut = true;
    }
    s.text_x = r.x + kMenuPadX;
    s.first_base = r.y + r.h / 2 + f.size * 0.35;
  } else if (tevclass != "panel" && tevclass != "fpic" && !text.empty()) {
    // An object box, and any box of a class the host does not draw itself.
    s.lines = {text};
    s.clip = r;
    s.cut = true;
    s.text_x = r.x + kObjectPadX;
    s.first_base = r.y + r.h / 2 + f.size * 0.35;
  }
  double widest = 0;
  for (const auto& line : s.lines) widest = std::max(widest, svg::text_width(line, f));
  if (!s.lines.empty()) {
    // Ink runs from the first line's ascent to the last line's descent: size 20, line height 24,
    // three lines and first base 50 give last base 98, top 35 and height 67.
    double last_base = s.first_base + s.line_height * (double)(s.lines.size() - 1);
    s.ink = {line_left(s.text_x, widest, s.anchor), s.first_base - f.size * kAscent, widest,
             last_base - s.first_base + f.size * (kAscent + kDescent)};
  }
  return s;
}

}  // namespace cli::page
