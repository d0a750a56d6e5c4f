// Boxes made from creation texts, and the objects of "newobj" boxes made from their text.
// Both read words split on blanks and tabs, with double quotes keeping a text with blanks
// together; numbers are told from words by their form alone.
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/api/tev.h"
#include "host/headless/console.h"
#include "host/headless/creation.h"
#include "host/headless/modules.h"
#include "host/headless/patchers.h"
#include "host/headless/text.h"

namespace headless {

namespace {

// Most bytes are above the space: one comparison tells them.
bool is_blank(char c) {
  return (unsigned char)c <= ' ' && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

// "2", "-3", "+7": an optional sign and digits only.
bool integer_form(std::string_view s) {
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "105.000000", "-0.25": a sign, at most 15 digits and one point. Such a number is its digits
// as an integer (exact, below 2^53) divided by a power of ten that a double holds exactly, and
// one correctly rounded division gives the double nearest to it, as the general reader would.
// Numbers written into creation texts are of this form.
bool short_decimal(std::string_view v, double* out) {
  size_t i = v[0] == '-' ? 1 : 0;
  std::uint64_t digits = 0;
  int count = 0, after = -1;
  for (; i < v.size(); i++) {
    char c = v[i];
    if (c == '.' && after < 0) {
      after = 0;
    } else if (c >= '0' && c <= '9') {
      if (++count > 15) return false;
      digits = digits * 10 + (std::uint64_t)(c - '0');
      if (after >= 0) after++;
    } else {
      return false;
    }
  }
  if (count == 0) return false;
  static constexpr double kPowers[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  double d = (double)digits / kPowers[after < 0 ? 0 : after];
  *out = v[0] == '-' ? -d : d;
  return true;
}

// "10.", "0.5", "-.5", "1e3": digits, at most a sign, a point and an exponent, read whole.
bool float_form(const std::string& s, double* out) {
  bool digit = false;
  for (char c : s) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E')
      return false;
  }
  if (!digit) return false;
  // The reader of numbers takes no leading plus; a plus before another sign is no number.
  std::string_view v = s;
  if (v[0] == '+') {
    if (v.size() < 2 || v[1] == '+' || v[1] == '-') return false;
    v.remove_prefix(1);
  }
  if (short_decimal(v, out)) return true;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), *out);
  if (ec == std::errc() && end == v.data() + v.size()) return std::isfinite(*out);
  if (ec != std::errc::result_out_of_range) return false;
  // Too small to hold ("1e-400") reads as the nearest double, as the system's reader gives it;
  // too large is no number.
  char* stop = nullptr;
  double d = std::strtod(s.c_str(), &stop);
  if (*stop != '\0' || !std::isfinite(d)) return false;
  *out = d;
  return true;
}

// A word's number, if its form is one.
std::optional<Json> number_of(const Token& t) {
  if (t.quoted || t.text.empty()) return std::nullopt;
  if (integer_form(t.text)) {
    std::string_view v = t.text;
    if (v[0] == '+') v.remove_prefix(1);
    std::int64_t i = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), i);
    if (ec == std::errc() && end == v.data() + v.size()) return Json(i);
  }
  double d;
  if (float_form(t.text, &d)) return Json(d);
  return std::nullopt;
}

// A word as a value, its text moved out; `valid`: the text is known to be UTF-8.
Json take_value(Token& t, bool valid) {
  if (std::optional<Json> n = number_of(t)) return std::move(*n);
  return valid ? Json(std::move(t.text)) : Json(valid_utf8(t.text));
}

bool is_attr_name(const Token& t) { return !t.quoted && t.text.size() > 1 && t.text[0] == '@'; }

// Attributes whose value is an array even when it has one element.
bool array_attr(const std::string& name) { return name == "patching_rect" || name == "items"; }

}  // namespace

std::vector<Token> tokenize(const std::string& text) {
  size_t i = 0, n = text.size();
  // A place for each word that a space ends, so that the words are seldom moved; the spaces
  // are found by the C library's search, many bytes at a time.
  size_t spaces = 0;
  for (const char *at = text.data(), *end = at + n;
       (at = static_cast<const char*>(std::memchr(at, ' ', (size_t)(end - at)))); at++)
    spaces++;
  std::vector<Token> out;
  out.reserve(spaces + 1);
  while (i < n) {
    while (i < n && is_blank(text[i])) i++;
    if (i >= n) break;
    Token t;
    while (i < n && !is_blank(text[i])) {
      if (text[i] == '"') {
        t.quoted = true;
        i++;
        for (;;) {
          size_t stop = i;
          while (stop < n && text[stop] != '"' && text[stop] != '\\') stop++;
          t.text.append(text, i, stop - i);
          i = stop;
          if (i >= n || text[i] == '"') break;
          // A backslash keeps the quote or backslash after it; before anything else it is kept.
          if (i + 1 < n && (text[i + 1] == '"' || text[i + 1] == '\\')) i++;
          t.text += text[i++];
        }
        if (i < n) i++;  // the closing quote; an open quote runs to the end
      } else {
        size_t stop = i;
        while (stop < n && !is_blank(text[stop]) && text[stop] != '"') stop++;
        t.text.append(text, i, stop - i);
        i = stop;
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

Json token_value(const Token& t) {
  if (std::optional<Json> n = number_of(t)) return std::move(*n);
  return valid_utf8(t.text);
}

t_atom token_atom(const Token& t) {
  t_atom a;
  Json v = token_value(t);
  if (v.is_number_integer()) {
    std::int64_t i = v.get<std::int64_t>();
    if (i >= INT32_MIN && i <= INT32_MAX)
      atom_setlong(&a, (t_atom_long)i);
    else
      atom_setfloat(&a, (double)i);
  } else if (v.is_number()) {
    atom_setfloat(&a, v.get<double>());
  } else {
    atom_setsym(&a, gensym(t.text.c_str()));
  }
  return a;
}

void box_instantiate(Box* b) {
  const Json& text = b->attrs().contains("text") ? b->attrs()["text"] : Json();
  if (!text.is_string()) return;
  std::vector<Token> words = tokenize(text.get<std::string>());
  if (words.empty()) return;
  const std::string& name = words[0].text;
  Host* host = b->book.host;
  t_class* c = module_find_class(host, name);
  if (!c || !c->newfn) {
    console_line(host, "error", nullptr,
                 "no module provides the class " + name + " (the box is kept)",
                 {Notice::class_missing, name});
    return;
  }
  std::vector<t_atom> args;
  for (size_t i = 1; i < words.size(); i++) args.push_back(token_atom(words[i]));
  typedef void* (*listnew)(t_symbol*, long, t_atom*);
  void* x = reinterpret_cast<listnew>(c->newfn)(c->sym, (long)args.size(),
                                                args.empty() ? nullptr : args.data());
  Book* bk = book_of(x);
  if (!bk) {
    console_line(host, "error", nullptr, "the class " + name + " made no object (the box is kept)",
                 {Notice::class_made_nothing, name});
    return;
  }
  bk->box = &b->ob;
  if (!bk->host) bk->host = host;
  b->instance = static_cast<t_object*>(x);
}

}  // namespace headless

using namespace headless;

t_box* newobject_sprintf(t_patcher* p, const char* format, ...) {
  Patcher* patcher = as_patcher(p);
  if (!patcher || !format) return nullptr;
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);

  std::vector<Token> words = tokenize(text);
  // A valid text has valid words: they are split at ASCII bytes only.
  const bool valid = utf8_prefix(text) == text.size();
  auto checked = [valid](std::string s) { return valid ? s : valid_utf8(s); };
  // Groups in the order of the text: a name and the range of its values in `words`. A name
  // given twice keeps its first place, last value.
  struct Group {
    std::string name;
    size_t first, count;
  };
  std::vector<Group> groups;
  groups.reserve(words.size() / 2 + 1);
  for (size_t i = 0; i < words.size(); i++) {
    if (is_attr_name(words[i]))
      groups.push_back({checked(words[i].text.substr(1)), i + 1, 0});
    else if (!groups.empty())
      groups.back().count++;
  }
  std::string tevclass;
  for (const Group& g : groups)
    if (g.name == "tevclass" && g.count) tevclass = checked(words[g.first].text);
  if (tevclass.empty()) return nullptr;

  Json attrs = Json::object();
  // Room for the attributes that a build sets next (colours, fonts, texts), so that the object
  // is not moved while it grows: its keys are copied at every move.
  attrs.get_ref<Json::object_t&>().reserve(groups.size() + 12);
  attrs["tevclass"] = tevclass;
  for (Group& g : groups) {
    const std::string& name = g.name;
    Token* values = words.data() + g.first;
    if (name == "tevclass") continue;
    if (name == "text") {
      std::string joined;
      for (size_t i = 0; i < g.count; i++) {
        if (i) joined += ' ';
        joined += values[i].text;
      }
      attrs[name] = checked(std::move(joined));
    } else if (g.count == 0) {
      continue;
    } else if (g.count == 1 && !array_attr(name)) {
      attrs[name] = take_value(values[0], valid);
    } else {
      Json::array_t a;
      a.reserve(g.count);
      for (size_t i = 0; i < g.count; i++) a.push_back(take_value(values[i], valid));
      attrs[name] = Json(std::move(a));
    }
  }

  Host* host = patcher->book.host;
  if (host && host->options().trace.count("create")) {
    Json e;
    e["event"] = "create";
    e["tevclass"] = tevclass;
    e["varname"] = attrs.contains("varname") ? attrs["varname"] : Json();
    e["text"] = valid_utf8(text);
    host->emit(std::move(e));
  }
  Json entry = Json::object();
  entry["box"] = std::move(attrs);
  Box* b = patcher_add_box(patcher, std::move(entry));
  return &b->ob;
}
