// Texts and numbers as they enter the host's JSON: every text is made valid UTF-8 on the way in,
// so that no later output can fail on a byte sequence that a class or a file produced.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/api/tev.h"
#include "host/headless/text.h"

namespace headless {

size_t utf8_sequence(std::string_view s, size_t i, char32_t* code) {
  unsigned char c = (unsigned char)s[i];
  if (code) *code = c;
  if (c < 0x80) return 1;
  size_t n;
  unsigned min;
  unsigned cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2, min = 0x80, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, min = 0x800, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; k++) {
    unsigned char d = (unsigned char)s[i + k];
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (code) *code = cp;
  return n;
}

TextPlace place_in(const std::string& text, size_t pos) {
  if (pos > text.size()) pos = text.size();
  TextPlace at;
  for (size_t i = 0; i < pos; i++) {
    unsigned char c = (unsigned char)text[i];
    if (c == '\n') {
      at.line++;
      at.col = 1;
    } else if ((c & 0xC0) != 0x80) {
      at.col++;
    }
  }
  return at;
}

std::string place_text(TextPlace at) {
  return std::to_string(at.line) + ":" + std::to_string(at.col);
}

std::string located(const std::string& file, TextPlace at, const std::string& what) {
  return file + ":" + place_text(at) + ": " + what;
}

bool json_too_deep(std::string_view text, size_t limit, size_t* at) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        i++;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) {
        if (at) *at = i;
        return true;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      depth--;
    }
  }
  return false;
}

size_t utf8_prefix(std::string_view s) {
  size_t valid = 0;
  while (valid < s.size()) {
    if ((unsigned char)s[valid] < 0x80) {
      valid++;
      continue;
    }
    size_t n = utf8_sequence(s, valid);
    if (n == 0) break;
    valid += n;
  }
  return valid;
}

std::string valid_utf8(const std::string& s) {
  // Most texts are valid already: they are copied whole.
  size_t valid = utf8_prefix(s);
  if (valid == s.size()) return s;
  std::string r;
  r.reserve(s.size() + 8);
  r.append(s, 0, valid);
  for (size_t i = valid; i < s.size();) {
    size_t n = utf8_sequence(s, i);
    if (n == 0) {
      r += "\xEF\xBF\xBD";
      i++;
    } else {
      r.append(s, i, n);
      i += n;
    }
  }
  return r;
}

Json number_json(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) return (std::int64_t)v;
  if (!std::isfinite(v)) return 0.0;
  return v;
}

Json atom_json(const t_atom& a) {
  switch (a.a_type) {
    case ATOM_LONG:
      return (std::int64_t)a.a_w.w_long;
    case ATOM_FLOAT:
      return std::isfinite(a.a_w.w_float) ? Json(a.a_w.w_float) : Json(0.0);
    case ATOM_SYM:
      return valid_utf8(a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
    default:
      return Json();
  }
}

// The shortest text that reads back as the same double.
std::string atom_text(const t_atom& a) {
  switch (a.a_type) {
    case ATOM_LONG:
      return std::to_string(a.a_w.w_long);
    case ATOM_FLOAT: {
      char buf[64];
      for (int p = 1; p <= 17; p++) {
        std::snprintf(buf, sizeof buf, "%.*g", p, a.a_w.w_float);
        if (std::strtod(buf, nullptr) == a.a_w.w_float) break;
      }
      return buf;
    }
    case ATOM_SYM:
      return a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
    default:
      return "";
  }
}

bool atom_is_number(const t_atom& a) { return a.a_type == ATOM_LONG || a.a_type == ATOM_FLOAT; }

bool all_numbers(long argc, const t_atom* argv, long n) {
  if (argc != n || !argv) return false;
  for (long i = 0; i < n; i++)
    if (!atom_is_number(argv[i])) return false;
  return true;
}

Json& member_of(Json::object_t& object, std::string_view key) {
  for (auto& [name, value] : object)
    if (name == key) return value;
  // Known to be missing: appended without a second search. A full object grows by at least
  // 16 members at once: a box read from a file holds just its members, and a build then sets a
  // dozen more, each move of the members copying every name.
  if (object.size() == object.capacity())
    object.reserve(object.size() + std::max<size_t>(object.size(), 16));
  return object.Container::emplace_back(std::string(key), Json()).second;
}

Json number_array(long argc, const t_atom* argv) {
  Json::array_t a;
  a.reserve((size_t)argc);
  for (long i = 0; i < argc; i++) a.emplace_back(atom_getfloat(argv + i));
  return Json(std::move(a));
}

std::string joined_text(long argc, const t_atom* argv) {
  std::string s;
  for (long i = 0; i < argc; i++) {
    if (i) s += ' ';
    s += atom_text(argv[i]);
  }
  return valid_utf8(s);
}

}  // namespace headless
