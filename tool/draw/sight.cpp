#include "tool/draw/draw.h"

#include <algorithm>
#include <cmath>

#include "class/shared/names.h"

namespace cli::check {

using page::Rect;

namespace {

// A text cut for a message: its first line, at most 40 characters.
std::string short_text(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  size_t chars = 0, i = 0;
  for (; i < line.size(); i++) {
    if (((unsigned char)line[i] & 0xC0) != 0x80 && ++chars > 40) break;
  }
  return i < line.size() ? line.substr(0, i) + "..." : line;
}

std::string whole(double v) { return svg::num(std::round(v)); }

// Of a box whose text sits on its own face, everything counts; of a comment without a face
// only its text, since the rest of its box shows what lies behind.
Rect region_of(const Seen& b) {
  if (b.view->tevclass == "comment" && !b.face.painted) {
    Rect ink = b.shape.ink;
    ink.w = std::min(ink.w, std::max(0.0, b.shape.rect.right() - ink.x));
    return ink;
  }
  return b.shape.area;
}

// The text of `b` as drawn: its ink, cut to its clip when the box cuts it.
Rect drawn_ink(const Seen& b) {
  if (!b.text) return {};
  if (!b.shape.cut) return b.shape.ink;
  return page::intersect(b.shape.ink, b.shape.clip);
}

double area(const Rect& r) { return r.empty() ? 0 : r.w * r.h; }

bool has_text(const page::Shape& s) {
  for (const auto& line : s.lines)
    if (line.find_first_not_of(" \t") != std::string::npos) return true;
  return false;
}

}  // namespace

const char* section_of(const std::string& varname) {
  if (varname.starts_with(names::kTopPrefix)) return "header";
  if (varname.starts_with(names::kSeePrefix)) return "see-also";
  if (varname.starts_with(names::kItmPrefix) || varname == names::kItmButton) return "timing";
  return "";
}

std::string describe(const Seen& b) {
  std::string s = "the " + b.view->tevclass;
  if (!b.view->varname.empty()) return s + " named \"" + b.view->varname + "\"";
  std::string text = page::text_of(b.view->attrs["text"]);
  if (text.find_first_not_of(" \t\n") != std::string::npos)
    return s + " \"" + short_text(text) + "\"";
  return s + " at " + whole(b.shape.rect.x) + "," + whole(b.shape.rect.y);
}

std::string where(const Rect& r) {
  return whole(r.x) + "," + whole(r.y) + " to " + whole(r.right()) + "," + whole(r.bottom());
}

std::vector<Seen> seen_boxes(const render::PageView& page, const std::vector<bool>& loaded) {
  std::vector<Seen> seen;
  for (int layer = 1; layer >= 0; layer--)
    for (const auto& v : page.boxes) {
      if (page::flag(v.attrs["hidden"]) || page::flag(v.attrs["background"]) != (layer == 1))
        continue;
      Seen b;
      b.index = v.index;
      b.view = &v;
      b.shape = page::shape_of(v.tevclass, v.attrs);
      b.face = page::face_of(v.tevclass, v.attrs, b.shape);
      b.region = region_of(b);
      b.section = section_of(v.varname);
      bool from_file = v.index < loaded.size() && loaded[v.index];
      b.author = from_file && (!*b.section || v.varname == names::kItmButton);
      b.text = has_text(b.shape);
      seen.push_back(std::move(b));
    }
  return seen;
}

void look_at_layout(const render::PageView& page, const std::vector<Seen>& boxes,
                    std::vector<Sighting>* out) {
  const Rect window = {0, 0, page.width, page.height};
  std::string size = whole(page.width) + "x" + whole(page.height);
  for (size_t i = 0; i < boxes.size(); i++) {
    const Seen& a = boxes[i];
    // Its text on another box: under a box in front of it, on another text, or out of its own
    // box onto one behind it. A box behind it whose face holds the text box's middle is what
    // the text stands on.
    Rect ink = drawn_ink(a);
    if (!ink.empty()) {
      double cx = a.shape.rect.x + a.shape.rect.w / 2, cy = a.shape.rect.y + a.shape.rect.h / 2;
      for (size_t j = 0; j < boxes.size(); j++) {
        const Seen& b = boxes[j];
        if (j == i || (j < i && b.face.painted && page::contains(b.shape.area, cx, cy))) continue;
        Rect meet = page::intersect(ink, b.region);
        if (meet.w < 1 || meet.h < 1) continue;
        // Two texts that meet are one finding, under the first of them.
        if (j < i && b.text && !b.face.painted && !drawn_ink(b).empty() &&
            !page::intersect(drawn_ink(b), ink).empty())
          continue;
        bool out_of_own = area(page::intersect(meet, a.shape.rect)) < area(meet) * (1 - 1e-9);
        if (j < i && b.face.painted && !out_of_own) continue;
        size_t at = a.author || !b.author ? a.index : b.index;
        out->push_back(
            {"layout-spill",
             "the text of " + describe(a) + " runs onto " + describe(b) + " at " + where(meet),
             at});
      }
    }
    // A section of the page over an author's box: one finding per section and box, at the
    // section's box that covers the most of it.
    if (a.author && !a.region.empty()) {
      for (const char* section : {"header", "see-also", "timing"}) {
        if (std::string(a.section) == section) continue;
        const Seen* most = nullptr;
        Rect most_meet;
        for (const Seen& b : boxes) {
          if (b.author || std::string(b.section) != section) continue;
          Rect meet = page::intersect(a.region, b.region);
          if (area(meet) > area(most_meet)) most = &b, most_meet = meet;
        }
        if (most)
          out->push_back({"layout-overlap",
                          "the " + std::string(section) + " (" + describe(*most) + ") and " +
                              describe(a) + " overlap at " + where(most_meet),
                          a.index});
      }
    }
    // Outside the window at its saved size.
    if (!a.region.empty()) {
      Rect in = page::intersect(a.region, window);
      if (in.empty())
        out->push_back(
            {"layout-outside",
             describe(a) + " lies outside the window (" + size + ") at " + where(a.region),
             a.index});
      else if (area(in) < area(a.region) * (1 - 1e-9))
        out->push_back({"layout-outside",
                        describe(a) + " lies partly outside the window (" + size + "): it covers " +
                            where(a.region),
                        a.index});
    }
    // An author's text cut by its box.
    if (a.author && a.text && a.shape.cut && a.shape.ink.right() > a.shape.clip.right() + 0.5) {
      double shown = std::max(0.0, a.shape.clip.right() - a.shape.ink.x);
      out->push_back({"layout-cut",
                      "the text of " + describe(a) + " is cut by its box: it needs " +
                          whole(a.shape.ink.w) + " px, the box shows " + whole(shown),
                      a.index});
    }
  }
}

std::vector<Sighting> look_at(const render::PageView& page, const std::vector<bool>& loaded,
                              const Looks& looks) {
  std::vector<Sighting> out;
  if (!looks.layout && !looks.contrast) return out;
  std::vector<Seen> boxes = seen_boxes(page, loaded);
  if (looks.layout) look_at_layout(page, boxes, &out);
  if (looks.contrast) look_at_contrast(page, boxes, &out);
  return out;
}

}  // namespace cli::check
