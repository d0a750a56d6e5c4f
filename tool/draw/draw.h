// The drawing of a page: what the host shows of a built help patcher, as geometry and as one
// self-contained SVG picture, and what a reader can see of it (for check's sight rules).
// The face of tool/draw/: the other parts include this header only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/headless/host.h"

// Small pieces of SVG output for `quorvane render`: numbers, colours, texts made safe for XML,
// and the estimate of how wide a text is drawn.
namespace cli::svg {

// A colour of the page: red, green, blue, alpha, each from 0 to 1.
struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};

// A box attribute read as a colour: an array of three or four numbers (alpha 1 when missing),
// clamped to 0..1. `fallback` when the value is anything else.
Rgba color_of(const headless::Json& value, Rgba fallback);
// "rgb(27%,35%,47%)": the colour without alpha, in percent with at most four decimals.
std::string css_rgb(const Rgba& c);
void append_css_rgb(std::string& out, const Rgba& c);
// A number for an attribute: at most four decimals, no trailing zeros, "0" for a value that is
// not finite.
std::string num(double v);
void append_num(std::string& out, double v);  // num(v) added to the end of `out`
// `v` with at most `decimals` decimals, as num() writes it, added to the end of `out`.
void append_fixed(std::string& out, double v, int decimals);

// `text` as XML character data or attribute text: bytes that are not UTF-8 become U+FFFD, the
// characters that XML cannot hold are dropped, and & < > " ' are written as entities.
std::string escape(const std::string& text);

// The font a text is drawn in.
struct Font {
  std::string family = "Arial";
  double size = 12;
  int face = 0;  // 0 plain, 1 bold, 2 italic, 3 bold italic
};

// The font attributes of an SVG text element, each with a leading blank.
std::string font_attrs(const Font& font);
// The drawn width of a one-line text, estimated from per-character widths of a proportional
// font. Deterministic: it depends on the text and the font size and face only.
double text_width(const std::string& text, const Font& font);
// Height of one line of text.
double line_height(const Font& font);
// Splits `text` into the lines a box `width` wide shows: newlines start new lines, words wrap at
// blanks, and a word wider than the box is broken between characters.
std::vector<std::string> wrap(const std::string& text, double width, const Font& font);

// RFC 4648 base64 of `bytes`.
std::string base64(const std::string& bytes);

}  // namespace cli::svg

// Where a built page puts things: the area every box covers, where its text lies and what of
// the text its box cuts off. `render` draws from these figures and `check` judges the layout by
// them, so that what is checked is what is drawn.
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

// Whether a picture file is an SVG that the page can show, and whether it is far larger than
// the box it is shown in needs. `render` leaves out what cannot be shown; `check` says why.
namespace cli::check {

struct SvgVerdict {
  bool xml = false;       // well-formed XML
  size_t error_at = 0;    // where the XML reading stopped, when it is not
  std::string error;      // why it stopped
  bool svg_root = false;  // its root element is <svg> (in any namespace prefix)
  bool sized = false;     // it has a width and a height, or a viewBox, to be fitted by
};

SvgVerdict read_svg(const std::string& bytes);

// A picture of more than this many bytes for each pixel of its box, and more than the floor,
// is far larger than its box needs.
inline constexpr double kPictureBytesPerPixel = 32;
inline constexpr std::uintmax_t kPictureFloorBytes = 64 * 1024;

bool picture_too_large(std::uintmax_t bytes, double box_w, double box_h);

}  // namespace cli::check

// The drawing of a built help page for `quorvane render`: what the host shows of the patcher in
// its window, taken from a session, and written out as one self-contained SVG picture.
namespace cli::render {

using headless::Json;

// What is drawn of one box, read from the session right after the build.
struct BoxView {
  size_t index = 0;           // position in the stacking order, from the back
  std::string tevclass;       // "comment", "panel", ...
  std::string varname;        // empty when none
  Json attrs;                 // the attributes the drawing reads, each null when the box has none
  std::string picture_uri;    // fpic: the picture as a data: URI, empty when it cannot be shown
  bool pulse_target = false;  // the box the host finds under a pulsing button's varname
};

// One button's text colour over one swing of the pulse: the times (ms from the start of the
// swing) and the colours the host set at them, in time order.
struct Track {
  std::vector<double> ms;
  std::vector<Json> colors;
};

struct PageView {
  std::string name;  // the patcher's name
  double width = 640, height = 480;
  Json bgcolor;
  std::vector<BoxView> boxes;
  std::map<std::string, Track> pulse;  // by varname
  double period_ms = 3300;
};

// Reads the page of `host` (loaded and built) as the drawing needs it; without `pictures` the
// palette pictures are not read.
// The picture file `pic` (found as the host finds an fpic's picture, below the root or on the
// search path) as a data: URI; empty when it cannot be shown.
std::string picture_data_uri(const headless::Host& host, const std::string& pic);

PageView snapshot(const headless::Host& host, bool pictures = true);

// Draws the page of `host` (loaded and built) as `render` shows it: the
// boxes as they are now, and the pulse from the session's own run of one whole swing, which
// moves the host's clock on by one period.
PageView draw(headless::Host& host);

// The page as an SVG document.
std::string to_svg(const PageView& page);

}  // namespace cli::render

// What a reader sees of a built page, judged by `check` from the same figures that `render`
// draws: text that runs onto other boxes, sections of the page over an author's boxes, boxes
// outside the window, an author's text cut by its box, and an author's text too faint against
// what lies behind it.
namespace cli::check {

// One thing seen: its rule code, what it is, and the box of the page it is placed at.
struct Sighting {
  const char* code;
  std::string text;
  size_t box;  // index into PageView::boxes
};

// What to look at.
struct Looks {
  bool layout = true;
  bool contrast = true;
};

// The section of the page that the class's box of `varname` belongs to ("header", "see-also",
// "timing"), or "" for a box of the author.
const char* section_of(const std::string& varname);

// Looks at `page`. `loaded[i]` tells whether page.boxes[i] came from the patcher file: a box
// that the build made, or one the class finds again by its varname, is the page's own, and
// the rest are the author's.
std::vector<Sighting> look_at(const render::PageView& page, const std::vector<bool>& loaded,
                              const Looks& looks);

// ---- shared by the parts of look_at

// A box as the looks see it.
struct Seen {
  size_t index = 0;
  const render::BoxView* view = nullptr;
  page::Shape shape;
  page::Face face;
  page::Rect region;  // what it visibly covers: a comment without a face only its text
  const char* section = "";
  bool author = false;
  bool text = false;  // it shows some text
};

// "the comment named \"x\"", "the newobj \"cadence 4\"", "the panel at 10,20".
std::string describe(const Seen& box);
// "10,20 to 30,40", rounded to whole pixels.
std::string where(const page::Rect& r);
// The visible boxes in drawing order: the background layer first, each layer in stacking order.
std::vector<Seen> seen_boxes(const render::PageView& page, const std::vector<bool>& loaded);

void look_at_layout(const render::PageView& page, const std::vector<Seen>& boxes,
                    std::vector<Sighting>* out);
void look_at_contrast(const render::PageView& page, const std::vector<Seen>& boxes,
                      std::vector<Sighting>* out);

// WCAG 2 relative luminance of an opaque colour, and the contrast ratio of two (1 to 21).
double relative_luminance(const svg::Rgba& c);
double contrast_ratio(const svg::Rgba& a, const svg::Rgba& b);
// `top` drawn over the opaque `under`.
svg::Rgba over(const svg::Rgba& top, const svg::Rgba& under);

}  // namespace cli::check
