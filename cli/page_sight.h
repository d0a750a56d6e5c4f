// What a reader sees of a built page, judged by `check` from the same figures that `render`
// draws: text that runs onto other boxes, sections of the page over an author's boxes, boxes
// outside the window, an author's text cut by its box, and an author's text too faint against
// what lies behind it.
#pragma once

#include <string>
#include <vector>

#include "cli/page_geometry.h"
#include "cli/render_page.h"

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
