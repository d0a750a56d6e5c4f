#include "tool/draw/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "class/shared/text.h"
#include "host/headless/resolve.h"

namespace cli::render {

namespace fs = std::filesystem;
using page::flag;
using page::number;
using page::Rect;
using page::text_of;
using svg::Font;
using svg::num;
using svg::Rgba;

namespace {

// The attributes the drawing reads.
const char* const kDrawnAttrs[] = {
    "patching_rect", "hidden",    "background", "text",        "fontname",    "fontsize",
    "fontface",      "textcolor", "bgcolor",    "border",      "bordercolor", "mode",
    "grad1",         "grad2",     "items",      "activeindex", "pic",         "rounded",
};

// A picture larger than this is not embedded.
const std::uintmax_t kMaxPictureBytes = 4u << 20;

const Rgba kBlack = {0, 0, 0, 1};

// ---- pictures

// The data: URI of an fpic's picture. The picture must be a file that the search path may find
// (below the resource root or a --path folder, or in the patcher's folder), so that a patcher
// cannot pull any other file of the machine into the picture; host paths and plain names are
// found as the host finds them. It is read once, only when it is a regular file of a picture's
// size.
std::string picture_uri(const headless::Host& host, const std::string& pic) {
  if (pic.empty() || pic.size() >= 2048) return "";
  std::string bytes, found;
  if (!headless::docs_read(host.docs(), pic, kMaxPictureBytes, &bytes, &found)) return "";
  fs::path file(found);
  std::string ext = names::lower_ascii(file.extension().string());
  std::string mime;
  if (ext == ".svg") {
    // A picture that is not well-formed would make the page's reader stumble: left out.
    check::SvgVerdict svg = check::read_svg(bytes);
    if (!svg.xml || !svg.svg_root) return "";
    mime = "image/svg+xml";
  } else if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) {
    mime = "image/png";
  } else if (bytes.rfind("\xff\xd8\xff", 0) == 0) {
    mime = "image/jpeg";
  } else if (bytes.rfind("GIF8", 0) == 0) {
    mime = "image/gif";
  } else {
    return "";
  }
  return "data:" + mime + ";base64," + svg::base64(bytes);
}

// ---- writing

// A colour as the attribute `what` ("fill", "stroke", "stop-color") with its opacity beside it.
std::string paint(const std::string& what, const Rgba& c) {
  std::string s = " " + what + "=\"" + svg::css_rgb(c) + "\"";
  std::string opacity = what == "stop-color" ? "stop-opacity" : what + "-opacity";
  if (c.a < 1) s += " " + opacity + "=\"" + num(c.a) + "\"";
  return s;
}

std::string rect_attrs(double x, double y, double w, double h) {
  return " x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
         "\"";
}

class Writer {
 public:
  explicit Writer(const PageView& page) : page_(page) {}

  std::string run() {
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    double w = std::clamp(page_.width, 1.0, 1e5), h = std::clamp(page_.height, 1.0, 1e5);
    head +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
        num(w) + "\" height=\"" + num(h) + "\" viewBox=\"0 0 " + num(w) + " " + num(h) +
        "\" data-patcher=\"" + svg::escape(page_.name) + "\">\n";
    head += "<title>" + svg::escape(page_.name) + "</title>\n";
    body_ += "<rect data-role=\"window\"" + rect_attrs(0, 0, w, h) +
             paint("fill", page::window_color(page_.bgcolor)) + "/>\n";
    // The background layer is drawn first, each layer in stacking order.
    for (int layer = 1; layer >= 0; layer--)
      for (const auto& b : page_.boxes)
        if (!flag(b.attrs["hidden"]) && flag(b.attrs["background"]) == (layer == 1)) box(b);
    std::string out = head;
    if (!defs_.empty()) out += "<defs>\n" + defs_ + "</defs>\n";
    return out + body_ + "</svg>\n";
  }

 private:
  void box(const BoxView& b) {
    body_ += "<g data-box=\"" + std::to_string(b.index) + "\" data-class=\"" +
             svg::escape(b.tevclass) + "\"";
    if (!b.varname.empty()) body_ += " data-varname=\"" + svg::escape(b.varname) + "\"";
    // The area the box takes on the page, a grown comment's whole height included.
    page::Shape shape = page::shape_of(b.tevclass, b.attrs);
    const Rect& r = shape.rect;
    const Rect& area = shape.area;
    body_ += " data-rect=\"" + num(area.x) + " " + num(area.y) + " " + num(area.w) + " " +
             num(area.h) + "\">\n";
    page::Face face = page::face_of(b.tevclass, b.attrs, shape);
    if (b.tevclass == "panel")
      panel(b, r, face);
    else if (b.tevclass == "comment")
      comment(b, shape, face);
    else if (b.tevclass == "textbutton")
      button(b, shape, face);
    else if (b.tevclass == "umenu")
      menu(b, shape, face);
    else if (b.tevclass == "fpic")
      picture(b, r);
    else
      object_box(b, shape, face);
    body_ += "</g>\n";
  }

  std::string id(const char* kind, const BoxView& b) {
    return std::string(kind) + "-" + std::to_string(b.index);
  }

  // A text element's opening tag: position, font and colour.
  std::string text_open(double x, double y, const Font& f, const Rgba& c, const char* anchor) {
    std::string s = "<text xml:space=\"preserve\" x=\"" + num(x) + "\" y=\"" + num(y) + "\"";
    if (anchor && *anchor) s += std::string(" text-anchor=\"") + anchor + "\"";
    return s + svg::font_attrs(f) + paint("fill", c) + ">";
  }

  void panel(const BoxView& b, const Rect& r, const page::Face& face) {
    const Json& a = b.attrs;
    std::string fill;
    if (face.gradient) {
      std::string gid = id("gradient", b);
      const Rgba &c1 = face.from, &c2 = face.to;
      // From the first colour at the left edge to the second at the right, so that the
      // header's light title lies on the dark end and the reference button on the other.
      defs_ += "<linearGradient id=\"" + gid + "\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">" +
               "<stop offset=\"0\"" + paint("stop-color", c1) + "/>" + "<stop offset=\"1\"" +
               paint("stop-color", c2) + "/></linearGradient>\n";
      fill = " fill=\"url(#" + gid + ")\"";
    } else {
      fill = paint("fill", face.from);
    }
    double border = std::clamp(number(a["border"], 0), 0.0, std::min(r.w, r.h) / 2);
    double round = std::clamp(number(a["rounded"], 0), 0.0, std::min(r.w, r.h) / 2);
    std::string shape =
        "<rect" + rect_attrs(r.x + border / 2, r.y + border / 2, r.w - border, r.h - border);
    if (round > 0) shape += " rx=\"" + num(round) + "\"";
    shape += fill;
    if (border > 0)
      shape += paint("stroke", svg::color_of(a["bordercolor"], kBlack)) + " stroke-width=\"" +
               num(border) + "\"";
    body_ += shape + "/>\n";
  }

  void comment(const BoxView& b, const page::Shape& shape, const page::Face& face) {
    const Json& a = b.attrs;
    const Font& f = shape.font;
    const Rect& area = shape.area;
    if (a["bgcolor"].is_array())
      body_ +=
          "<rect" + rect_attrs(area.x, area.y, area.w, area.h) + paint("fill", face.from) + "/>\n";
    std::string s = text_open(shape.text_x, shape.first_base, f, page::text_color(a), nullptr);
    for (size_t i = 0; i < shape.lines.size(); i++) {
      double base = shape.first_base + shape.line_height * (double)i;
      if (base - f.size > page_.height) break;  // below the window: not shown
      if (shape.lines[i].empty()) continue;
      s += "<tspan x=\"" + num(shape.text_x) + "\" y=\"" + num(base) + "\">" +
           svg::escape(shape.lines[i]) + "</tspan>";
    }
    body_ += s + "</text>\n";
  }

  // The animation of a button's text colour over one swing, from the host's own run.
  std::string pulse(const BoxView& b, const Rgba& rest) {
    if (b.varname.empty() || !b.pulse_target) return "";
    auto it = page_.pulse.find(b.varname);
    if (it == page_.pulse.end() || it->second.ms.empty()) return "";
    const Track& t = it->second;
    std::string values, times;
    if (t.ms.front() > 0) {
      svg::append_css_rgb(values, rest);
      times = "0";
    }
    for (size_t i = 0; i < t.ms.size(); i++) {
      if (!values.empty()) {
        values += ';';
        times += ';';
      }
      svg::append_css_rgb(values, svg::color_of(t.colors[i], rest));
      svg::append_fixed(times, t.ms[i] / page_.period_ms, 6);
    }
    return "<animate attributeName=\"fill\" calcMode=\"discrete\" dur=\"" +
           num(page_.period_ms / 1000) + "s\" repeatCount=\"indefinite\" values=\"" + values +
           "\" keyTimes=\"" + times + "\"/>";
  }

  void button(const BoxView& b, const page::Shape& shape, const page::Face& face) {
    const Json& a = b.attrs;
    const Rect& r = shape.rect;
    const Rgba& bg = face.from;
    Rgba border = svg::color_of(a["bordercolor"], {0.5, 0.5, 0.5, 1});
    if (bg.a > 0 || border.a > 0) {
      std::string s = "<rect" + rect_attrs(r.x + 0.5, r.y + 0.5, std::max(0.0, r.w - 1),
                                           std::max(0.0, r.h - 1));
      s += bg.a > 0 ? paint("fill", bg) : " fill=\"none\"";
      if (border.a > 0) s += paint("stroke", border) + " stroke-width=\"1\"";
      body_ += s + "/>\n";
    }
    Rgba color = page::text_color(a);
    body_ += text_open(shape.text_x, shape.first_base, shape.font, color, shape.anchor) +
             svg::escape(shape.lines[0]) + pulse(b, color) + "</text>\n";
  }

  void menu(const BoxView& b, const page::Shape& shape, const page::Face& face) {
    const Json& a = b.attrs;
    const Rect& r = shape.rect;

    Rgba color = page::text_color(a);
    body_ += "<rect" +
             rect_attrs(r.x + 0.5, r.y + 0.5, std::max(0.0, r.w - 1), std::max(0.0, r.h - 1)) +
             paint("fill", face.from) +
             paint("stroke", svg::color_of(a["bordercolor"], {0.55, 0.55, 0.55, 1})) +
             " stroke-width=\"1\"/>\n";
    double arrow_x = r.x + r.w - 13, mid = r.y + r.h / 2;
    if (r.w > 20)
      body_ += "<path d=\"M" + num(arrow_x) + " " + num(mid - 2) + " L" + num(arrow_x + 8) + " " +
               num(mid - 2) + " L" + num(arrow_x + 4) + " " + num(mid + 3) + " Z\"" +
               paint("fill", color) + "/>\n";
    if (shape.lines.empty()) {  // a separator row
      body_ += "<line x1=\"" + num(r.x + 5) + "\" y1=\"" + num(mid) + "\" x2=\"" +
               num(r.x + r.w - 18) + "\" y2=\"" + num(mid) + "\"" + paint("stroke", color) + "/>\n";
      return;
    }
    std::string cid = id("clip", b);
    const Rect& c = shape.clip;
    defs_ +=
        "<clipPath id=\"" + cid + "\"><rect" + rect_attrs(c.x, c.y, c.w, c.h) + "/></clipPath>\n";
    body_ += "<g clip-path=\"url(#" + cid + ")\">" +
             text_open(shape.text_x, shape.first_base, shape.font, color, nullptr) +
             svg::escape(shape.lines[0]) + "</text></g>\n";
  }

  void picture(const BoxView& b, const Rect& r) {
    if (b.picture_uri.empty()) return;
    body_ += "<image" + rect_attrs(r.x, r.y, r.w, r.h) +
             " preserveAspectRatio=\"xMidYMid meet\" xlink:href=\"" + b.picture_uri + "\"/>\n";
  }

  // An object box, and any box of a class the host does not draw itself: a frame with its text.
  // A message box is told apart by its rounded corners and darker face.
  void object_box(const BoxView& b, const page::Shape& shape, const page::Face& face) {
    const Json& a = b.attrs;
    const Rect& r = shape.rect;
    bool message = b.tevclass == "message";
    body_ += "<rect" +
             rect_attrs(r.x + 0.5, r.y + 0.5, std::max(0.0, r.w - 1), std::max(0.0, r.h - 1)) +
             (message ? " rx=\"4\"" : "") + paint("fill", face.from) +
             paint("stroke", svg::color_of(a["bordercolor"], {0.33, 0.33, 0.33, 1})) +
             " stroke-width=\"1\"/>\n";
    if (shape.lines.empty()) return;
    std::string cid = id("clip", b);
    defs_ +=
        "<clipPath id=\"" + cid + "\"><rect" + rect_attrs(r.x, r.y, r.w, r.h) + "/></clipPath>\n";
    body_ += "<g clip-path=\"url(#" + cid + ")\">" +
             text_open(shape.text_x, shape.first_base, shape.font, page::text_color(a), nullptr) +
             svg::escape(shape.lines[0]) + "</text></g>\n";
  }

  const PageView& page_;
  std::string defs_, body_;
};

}  // namespace

std::string picture_data_uri(const headless::Host& host, const std::string& pic) {
  return picture_uri(host, pic);
}

PageView snapshot(const headless::Host& host, bool pictures) {
  PageView page;
  page.name = text_of(host.patcher_attr("name"));
  const Json& rect = host.patcher_attr("rect");
  if (rect.is_array() && rect.size() >= 4) {
    page.width = std::clamp(number(rect[2], 640), 1.0, 1e5);
    page.height = std::clamp(number(rect[3], 480), 1.0, 1e5);
  }
  page.bgcolor = host.patcher_attr("bgcolor");
  std::vector<t_box*> boxes = host.boxes();
  t_box* targets[2] = {host.box(names::kPulseTargets[0]), host.box(names::kPulseTargets[1])};
  for (size_t i = 0; i < boxes.size(); i++) {
    BoxView v;
    v.index = i;
    v.tevclass = host.box_class(boxes[i]);
    // The names are distinct, so each is put at the end without looking for it first.
    Json::object_t attrs;
    attrs.reserve(std::size(kDrawnAttrs));
    for (const char* name : kDrawnAttrs)
      attrs.Container::emplace_back(name, host.attr(boxes[i], name));
    v.attrs = Json(std::move(attrs));
    Json varname = host.attr(boxes[i], "varname");
    if (varname.is_string()) v.varname = varname.get<std::string>();
    v.pulse_target = boxes[i] == targets[0] || boxes[i] == targets[1];
    if (pictures && v.tevclass == "fpic" && !flag(v.attrs["hidden"]))
      v.picture_uri = picture_uri(host, text_of(v.attrs["pic"]));
    page.boxes.push_back(std::move(v));
  }
  return page;
}

namespace {

// Takes a setting of the text colour of the pulsing box `varname` at `t` ms from the start of
// the swing; a setting outside the one period is passed over.
void take_pulse(const std::string& varname, double t, const Json& color, PageView* page) {
  // The next swing begins at the period's end: its first setting is this one's again.
  if (t < 0 || t >= page->period_ms) return;
  Track& track = page->pulse[varname];
  // Of several settings at one instant the box shows the last.
  if (!track.ms.empty() && track.ms.back() == t) {
    track.colors.back() = color;
    return;
  }
  track.ms.push_back(t);
  track.colors.push_back(color);
}

}  // namespace

PageView draw(headless::Host& host) {
  PageView page = snapshot(host);
  // One whole swing: from the start of the pulse until the next swing begins. The pulse is
  // taken setting by setting as the clock runs, from the host's watch of the attributes
  // stored, so that no event is made or kept for the settings of a page with many pulsing
  // instances.
  const double start = host.now();
  t_box* targets[2] = {host.box(names::kPulseTargets[0]), host.box(names::kPulseTargets[1])};
  struct Watching {
    headless::Host& host;
    decltype(headless::Host::on_attr) before;
    ~Watching() { host.on_attr = std::move(before); }
  } watching{host, host.on_attr};
  host.on_attr = [&](t_box* box, const std::string& name, const Json& value) {
    if (watching.before) watching.before(box, name, value);
    if (name != "textcolor") return;
    for (size_t i = 0; i < 2; i++)
      if (box == targets[i]) take_pulse(names::kPulseTargets[i], host.now() - start, value, &page);
  };
  host.wait(page.period_ms);
  return page;
}

std::string to_svg(const PageView& page) { return Writer(page).run(); }

}  // namespace cli::render
