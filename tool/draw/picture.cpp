#include "tool/draw/draw.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace cli::check {

namespace {

// A length as an SVG's width or height gives it: a positive number with an absolute or
// font-relative unit. A percentage is no size of its own.
bool length(const char* text) {
  if (!text || !*text) return false;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(v) || v <= 0) return false;
  std::string unit = end;
  while (!unit.empty() && unit.back() == ' ') unit.pop_back();
  for (const char* u : {"", "px", "pt", "pc", "mm", "cm", "in", "em", "ex"})
    if (unit == u) return true;
  return false;
}

// "min-x min-y width height", separated by blanks or commas, with a positive size.
bool view_box(const char* text) {
  if (!text) return false;
  double v[4];
  const char* p = text;
  for (double& d : v) {
    while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    char* end = nullptr;
    d = std::strtod(p, &end);
    if (end == p || !std::isfinite(d)) return false;
    p = end;
  }
  return v[2] > 0 && v[3] > 0;
}

}  // namespace

SvgVerdict read_svg(const std::string& bytes) {
  SvgVerdict v;
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size());
  if (!r) {
    v.error_at = (size_t)std::max<ptrdiff_t>(0, r.offset);
    v.error = r.description();
    return v;
  }
  v.xml = true;
  pugi::xml_node root = doc.document_element();
  std::string name = root.name();
  v.svg_root = name == "svg" || (name.size() > 4 && name.compare(name.size() - 4, 4, ":svg") == 0);
  if (!v.svg_root) return v;
  v.sized = (length(root.attribute("width").as_string(nullptr)) &&
             length(root.attribute("height").as_string(nullptr))) ||
            view_box(root.attribute("viewBox").as_string(nullptr));
  return v;
}

bool picture_too_large(std::uintmax_t bytes, double box_w, double box_h) {
  double pixels = std::max(0.0, box_w) * std::max(0.0, box_h);
  return bytes > kPictureFloorBytes && (double)bytes > kPictureBytesPerPixel * pixels;
}

}  // namespace cli::check
