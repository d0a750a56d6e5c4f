// Whether a picture file is an SVG that the page can show, and whether it is far larger than
// the box it is shown in needs. `render` leaves out what cannot be shown; `check` says why.
#pragma once

#include <cstdint>
#include <string>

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
