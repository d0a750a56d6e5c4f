#include "tool/draw/draw.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace cli::svg {

namespace {

using headless::Json;

// Decodes UTF-8 into code points; a byte that does not begin a valid sequence gives U+FFFD and
// the decoding goes on at the next byte.
std::vector<char32_t> decode(const std::string& s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = (unsigned char)s[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; k++) {
      unsigned char d = (unsigned char)s[i + k];
      if ((d >> 6) != 2) ok = false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // Overlong forms, surrogates and values beyond the last plane are not UTF-8.
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))) ok = false;
    if (!ok) {
      out.push_back(0xfffd);
      i++;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += (char)cp;
  } else if (cp < 0x800) {
    out += (char)(0xc0 | (cp >> 6));
    out += (char)(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += (char)(0xe0 | (cp >> 12));
    out += (char)(0x80 | ((cp >> 6) & 0x3f));
    out += (char)(0x80 | (cp & 0x3f));
  } else {
    out += (char)(0xf0 | (cp >> 18));
    out += (char)(0x80 | ((cp >> 12) & 0x3f));
    out += (char)(0x80 | ((cp >> 6) & 0x3f));
    out += (char)(0x80 | (cp & 0x3f));
  }
}

std::string encode(const std::vector<char32_t>& cps, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; i++) append_utf8(s, cps[i]);
  return s;
}

// The characters an XML 1.0 document may hold.
bool xml_char(char32_t c) {
  return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) ||
         (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Advance widths of the printable ASCII characters, in thousandths of an em, of the plain
// proportional sans-serif face the host draws its boxes in (its metric-compatible faces share
// them), from the blank to the tilde.
// clang-format off
const unsigned short kAsciiWidth[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,   //  !"#$%&'()*+,-./
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,   // 0-9 :;<=>?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // @ A-O
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,   // P-Z [\]^_
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,   // ` a-o
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,        // p-z {|}~
};
// clang-format on

// Width of one character in em.
double glyph_em(char32_t c) {
  if (c >= 0x20 && c < 0x7f) return kAsciiWidth[c - 0x20] / 1000.0;
  if (c < 0x80) return 0.5;
  // East Asian wide characters take a full em.
  if ((c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) ||
      (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
      (c >= 0xff00 && c <= 0xff60) || (c >= 0x20000 && c <= 0x3fffd))
    return 1.0;
  return 0.6;
}

// Bold faces are drawn about a twelfth wider.
double scale(const Font& font) { return font.size * ((font.face & 1) ? 1.08 : 1.0); }

}  // namespace

Rgba color_of(const Json& value, Rgba fallback) {
  if (!value.is_array() || value.size() < 3 || value.size() > 4) return fallback;
  for (const auto& v : value)
    if (!v.is_number()) return fallback;
  Rgba c;
  c.r = clamp01(value[0].get<double>());
  c.g = clamp01(value[1].get<double>());
  c.b = clamp01(value[2].get<double>());
  c.a = value.size() == 4 ? clamp01(value[3].get<double>()) : 1.0;
  return c;
}

void append_fixed(std::string& out, double v, int decimals) {
  if (!std::isfinite(v)) {
    out += '0';
    return;
  }
  // The digits of "%.Nf" without its trailing zeros, without the C library's slower formatting.
  char buf[64];
  char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals).ptr;
  while (end > buf && end[-1] == '0') end--;
  if (end > buf && end[-1] == '.') end--;
  if (end - buf == 2 && buf[0] == '-' && buf[1] == '0') end = buf + 1, buf[0] = '0';
  out.append(buf, end);
}

void append_num(std::string& out, double v) { append_fixed(out, v, 4); }

std::string num(double v) {
  std::string s;
  append_num(s, v);
  return s;
}

void append_css_rgb(std::string& out, const Rgba& c) {
  out += "rgb(";
  append_num(out, c.r * 100);
  out += "%,";
  append_num(out, c.g * 100);
  out += "%,";
  append_num(out, c.b * 100);
  out += "%)";
}

std::string css_rgb(const Rgba& c) {
  std::string s;
  append_css_rgb(s, c);
  return s;
}

std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : decode(text)) {
    if (!xml_char(c)) continue;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      // Line breaks and tabs inside attribute values would be normalised to blanks by a
      // reader; as references they survive.
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\t':
        out += "&#9;";
        break;
      default:
        append_utf8(out, c);
    }
  }
  return out;
}

std::string font_attrs(const Font& font) {
  // The family is quoted as a CSS string, so a name with blanks or commas stays one name.
  std::string family;
  for (char c : font.family) {
    if (c == '\'' || c == '\\') family += '\\';
    family += c;
  }
  std::string s = " font-family=\"" + escape("'" + family + "', Arial, Helvetica, sans-serif") +
                  "\" font-size=\"" + num(font.size) + "\"";
  if (font.face & 1) s += " font-weight=\"bold\"";
  if (font.face & 2) s += " font-style=\"italic\"";
  return s;
}

double text_width(const std::string& text, const Font& font) {
  double em = 0;
  for (char32_t c : decode(text)) em += glyph_em(c);
  return em * scale(font);
}

double line_height(const Font& font) { return font.size * 1.2; }

std::vector<std::string> wrap(const std::string& text, double width, const Font& font) {
  std::vector<std::string> lines;
  std::vector<char32_t> all = decode(text);
  const double k = scale(font);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = start;
    while (end < all.size() && all[end] != '\n') end++;
    // One paragraph [start, end), filled greedily and broken after blanks; pre[i] is the width
    // of its first i characters in em.
    std::vector<char32_t> p;
    for (size_t i = start; i < end; i++)
      if (all[i] != '\r') p.push_back(all[i] == '\t' ? U' ' : all[i]);
    std::vector<double> pre(p.size() + 1, 0.0);
    for (size_t i = 0; i < p.size(); i++) pre[i + 1] = pre[i] + glyph_em(p[i]);
    auto w = [&](size_t a, size_t b) { return (pre[b] - pre[a]) * k; };
    // word_end[i] is where the word at i ends (i itself on a blank), so that a line asks how far
    // the next word reaches without walking it again: a long word broken over many lines costs
    // its length once, not once per line.
    std::vector<size_t> word_end(p.size() + 1, p.size());
    for (size_t i = p.size(); i-- > 0;) word_end[i] = p[i] == ' ' ? i : word_end[i + 1];
    if (p.empty()) lines.emplace_back();
    size_t line = 0;  // first character of the current line
    while (line < p.size()) {
      size_t fit = line;  // end of the longest run of whole words (and their blanks) that fits
      while (fit < p.size()) {
        size_t next = word_end[fit];
        if (next > fit && w(line, next) > width) break;
        while (next < p.size() && p[next] == ' ') next++;
        fit = next;
      }
      size_t shown = fit;
      while (shown > line && p[shown - 1] == ' ') shown--;
      if (shown == line && fit < p.size()) {
        // Only blanks fit before a word wider than the box: break the word between
        // characters, at least one on every line.
        size_t from = fit;
        fit = from + 1;
        while (fit < p.size() && p[fit] != ' ' && w(from, fit + 1) <= width) fit++;
        lines.push_back(encode(p, from, fit));
        line = fit;
        continue;
      }
      lines.push_back(encode(p, line, shown));
      line = fit;
    }
    start = end + 1;
  }
  return lines;
}

std::string base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = ((unsigned char)bytes[i] << 16) | ((unsigned char)bytes[i + 1] << 8) |
                 (unsigned char)bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = ((unsigned char)bytes[i] << 16) | ((unsigned char)bytes[i + 1] << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace cli::svg
