// The drawing of a built help page for `quorvane render`: what the host shows of the patcher in
// its window, taken from a session, and written out as one self-contained SVG picture.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "headless/host.h"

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
PageView snapshot(const headless::Host& host, bool pictures = true);

// Takes the pulse from an event of the session as it happens: an "attr" event of "textcolor" of
// one of the two buttons, with its time counted from `start_ms`, up to one period; any other
// event is passed over.
void take_pulse(const Json& event, double start_ms, PageView* page);

// Draws the page of `host` (loaded and built, tracing "textcolor") as `render` shows it: the
// boxes as they are now, and the pulse from the session's own run of one whole swing, which
// moves the host's clock on by one period.
PageView draw(headless::Host& host);

// The page as an SVG document.
std::string to_svg(const PageView& page);

}  // namespace cli::render
