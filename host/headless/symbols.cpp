// Symbols, atoms and the host's common symbols. Symbols are interned once per process and never
// freed, so every pointer a class keeps stays valid whatever the sessions do.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/api/tev.h"

namespace {

// Texts are looked up as they are given, without a string made of each first.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct SymbolTable {
  std::unordered_map<std::string, t_symbol*, TextHash, std::equal_to<>> by_text;
  unsigned long long unique = 0;
};

// Allocated once and kept to the end of the process: classes may still hold symbols while
// static objects are destroyed.
SymbolTable& table() {
  static SymbolTable* t = new SymbolTable;
  return *t;
}

t_symbol* intern(std::string_view text) {
  SymbolTable& t = table();
  auto it = t.by_text.find(text);
  if (it != t.by_text.end()) return it->second;
  char* name = new char[text.size() + 1];
  std::memcpy(name, text.data(), text.size());
  name[text.size()] = '\0';
  t_symbol* s = new t_symbol{name, nullptr};
  t.by_text.emplace(std::string(text), s);
  return s;
}

}  // namespace

t_symbol* gensym(const char* text) { return intern(text ? text : ""); }

// The counter alone could meet a text that a file or a class interned before: such texts are
// skipped, so the result names nothing.
t_symbol* symbol_unique(void) {
  SymbolTable& t = table();
  for (;;) {
    std::string text = "u" + std::to_string(++t.unique) + "_unique";
    if (t.by_text.find(text) == t.by_text.end()) return intern(text);
  }
}

void atom_setlong(t_atom* a, t_atom_long value) {
  if (!a) return;
  a->a_type = ATOM_LONG;
  a->a_w.w_long = value;
}

void atom_setfloat(t_atom* a, double value) {
  if (!a) return;
  a->a_type = ATOM_FLOAT;
  a->a_w.w_float = value;
}

void atom_setsym(t_atom* a, t_symbol* value) {
  if (!a) return;
  a->a_type = ATOM_SYM;
  a->a_w.w_sym = value ? value : gensym("");
}

// Truncation toward zero, clamped to the range of a long so that a huge float stays defined.
t_atom_long atom_getlong(const t_atom* a) {
  if (!a) return 0;
  if (a->a_type == ATOM_LONG) return a->a_w.w_long;
  if (a->a_type == ATOM_FLOAT) {
    double v = a->a_w.w_float;
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return (t_atom_long)v;
  }
  return 0;
}

double atom_getfloat(const t_atom* a) {
  if (!a) return 0;
  if (a->a_type == ATOM_LONG) return (double)a->a_w.w_long;
  if (a->a_type == ATOM_FLOAT) return a->a_w.w_float;
  return 0;
}

t_symbol* atom_getsym(const t_atom* a) {
  if (a && a->a_type == ATOM_SYM && a->a_w.w_sym) return a->a_w.w_sym;
  return gensym("");
}

t_common_symbols* common_symbols_gettable(void) {
  static t_common_symbols* table =
      new t_common_symbols{gensym("free"), gensym("#patcheropener"), gensym("openpatcher"),
                           gensym("hovercolors"), gensym("patching_position")};
  return table;
}
