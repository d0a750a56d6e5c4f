// Small pieces of SVG output for `quorvane render`: numbers, colours, texts made safe for XML,
// and the estimate of how wide a text is drawn.
#pragma once

#include <string>
#include <vector>

#include "headless/host.h"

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
// A number for an attribute: at most four decimals, no trailing zeros, "0" for a value that is
// not finite.
std::string num(double v);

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
