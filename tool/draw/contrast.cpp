// The contrast of an author's text with what lies behind it, computed from the colours as they
// are drawn: the window, every face behind the text in drawing order (gradients where the text
// lies on them) and the text box's own face, each over the one before.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tool/draw/draw.h"

namespace cli::check {

using page::Rect;
using svg::Rgba;

namespace {

// Below this a text is hard to read (WCAG 2, level AA, normal text).
const double kMinContrast = 4.5;
// Points looked at along every line, and the lines looked at in a long text.
const int kPointsPerLine = 7;
const size_t kMaxLines = 64;

double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The classes whose text is the author's to colour.
bool text_class(const std::string& c) {
  return c == "comment" || c == "textbutton" || c == "message";
}

struct Worst {
  double ratio = 22;
  double x = 0, y = 0;
  const Seen* behind = nullptr;  // the topmost face there; null: the window
};

}  // namespace

double relative_luminance(const Rgba& c) {
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double contrast_ratio(const Rgba& a, const Rgba& b) {
  double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgba over(const Rgba& top, const Rgba& under) {
  double a = top.a;
  return {top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a),
          top.b * a + under.b * (1 - a), 1};
}

void look_at_contrast(const render::PageView& page, const std::vector<Seen>& boxes,
                      std::vector<Sighting>* out) {
  const Rgba window = page::window_color(page.bgcolor);
  const Rect shown = {0, 0, page.width, page.height};
  for (size_t i = 0; i < boxes.size(); i++) {
    const Seen& t = boxes[i];
    // A pulsing button's colours are the class's to set.
    if (!t.author || !t.text || !text_class(t.view->tevclass) || t.view->pulse_target) continue;
    const page::Shape& s = t.shape;
    Rgba ink = page::text_color(t.view->attrs);
    Worst worst;
    for (size_t line = 0; line < s.lines.size() && line < kMaxLines; line++) {
      double w = svg::text_width(s.lines[line], s.font);
      if (w <= 0) continue;
      std::string anchor = s.anchor;
      double left = anchor == "middle" ? s.text_x - w / 2
                    : anchor == "end"  ? s.text_x - w
                                       : s.text_x;
      // Halfway up the letters.
      double y = s.first_base + s.line_height * (double)line - s.font.size * 0.35;
      for (int k = 0; k < kPointsPerLine; k++) {
        double x = left + w * k / (kPointsPerLine - 1);
        if (!page::contains(shown, x, y)) continue;
        if (s.cut && !page::contains(s.clip, x, y)) continue;
        Rgba under = window;
        const Seen* top = nullptr;
        for (size_t j = 0; j <= i; j++) {
          const Seen& b = boxes[j];
          if (!b.face.painted || !page::contains(b.face.area, x, y)) continue;
          under = over(page::face_at(b.face, x), under);
          top = &b;
        }
        double ratio = contrast_ratio(over(ink, under), under);
        if (ratio < worst.ratio) worst = {ratio, x, y, top};
      }
    }
    if (worst.ratio >= kMinContrast) continue;
    char ratio[32];
    // Rounded down, so that a ratio just short of the limit never reads as the limit itself.
    std::snprintf(ratio, sizeof ratio, "%.2f", std::floor(worst.ratio * 100) / 100);
    std::string behind = worst.behind == nullptr ? "the window"
                         : worst.behind == &t    ? "its own face"
                                                 : describe(*worst.behind);
    out->push_back({"low-contrast",
                    "the text of " + describe(t) + " has a contrast of " + ratio + ":1 with " +
                        behind + " at " + svg::num(std::round(worst.x)) + "," +
                        svg::num(std::round(worst.y)) + " (at least 4.5:1 is needed)",
                    t.index});
  }
}

}  // namespace cli::check
