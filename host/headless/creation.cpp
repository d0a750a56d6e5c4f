// Boxes made from creation texts, and the objects of "newobj" boxes made from their text.
// Both read words split on blanks and tabs, with double quotes keeping a text with blanks
// together; numbers are told from words by their form alone.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/api/tev.h"
#include "host/headless/console.h"
#include "host/headless/creation.h"
#include "host/headless/modules.h"
#include "host/headless/patchers.h"
#include "host/headless/text.h"

namespace headless {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "2", "-3", "+7": an optional sign and digits only.
bool integer_form(const std::string& s) {
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "10.", "0.5", "-.5", "1e3": digits, at most a sign, a point and an exponent, read whole.
bool float_form(const std::string& s, double* out) {
  bool digit = false;
  for (char c : s) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (!std::strchr("+-.eE", c))
      return false;
  }
  if (!digit) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool is_attr_name(const Token& t) { return !t.quoted && t.text.size() > 1 && t.text[0] == '@'; }

// Attributes whose value is an array even when it has one element.
bool array_attr(const std::string& name) { return name == "patching_rect" || name == "items"; }

}  // namespace

std::vector<Token> tokenize(const std::string& text) {
  std::vector<Token> out;
  out.reserve(16);
  size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && is_blank(text[i])) i++;
    if (i >= n) break;
    Token t;
    while (i < n && !is_blank(text[i])) {
      if (text[i] == '"') {
        t.quoted = true;
        i++;
        while (i < n && text[i] != '"') {
          if (text[i] == '\\' && i + 1 < n && (text[i + 1] == '"' || text[i + 1] == '\\')) i++;
          t.text += text[i++];
        }
        if (i < n) i++;  // the closing quote; an open quote runs to the end
      } else {
        t.text += text[i++];
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

Json token_value(const Token& t) {
  if (!t.quoted && !t.text.empty()) {
    if (integer_form(t.text)) {
      errno = 0;
      long long v = std::strtoll(t.text.c_str(), nullptr, 10);
      if (errno == 0) return (std::int64_t)v;
    }
    double d;
    if (float_form(t.text, &d)) return d;
  }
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
      groups.push_back({valid_utf8(words[i].text.substr(1)), i + 1, 0});
    else if (!groups.empty())
      groups.back().count++;
  }
  std::string tevclass;
  for (const Group& g : groups)
    if (g.name == "tevclass" && g.count) tevclass = valid_utf8(words[g.first].text);
  if (tevclass.empty()) return nullptr;

  Json attrs = Json::object();
  // Room for the attributes that a build sets next (colours, fonts, texts), so that the object
  // is not moved while it grows: its keys are copied at every move.
  attrs.get_ref<Json::object_t&>().reserve(groups.size() + 12);
  attrs["tevclass"] = tevclass;
  for (const Group& g : groups) {
    const std::string& name = g.name;
    const Token* values = words.data() + g.first;
    if (name == "tevclass") continue;
    if (name == "text") {
      std::string joined;
      for (size_t i = 0; i < g.count; i++) {
        if (i) joined += ' ';
        joined += values[i].text;
      }
      attrs[name] = valid_utf8(joined);
    } else if (g.count == 0) {
      continue;
    } else if (g.count == 1 && !array_attr(name)) {
      attrs[name] = token_value(values[0]);
    } else {
      Json::array_t a;
      a.reserve(g.count);
      for (size_t i = 0; i < g.count; i++) a.push_back(token_value(values[i]));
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
