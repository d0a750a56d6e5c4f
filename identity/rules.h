// The rules that a class name alone decides: its family (category) and, for an operator class,
// the word its help patcher is kept under. Plain data and functions of the standard library,
// shared by the class and by the command that draws whole documentation trees.
#pragma once

#include <cstring>

// The families, by category number (Tev, Ulk, Lumbra, Kelo).
inline constexpr const char* quorvane_category_names[4] = {"Tev", "Ulk", "Lumbra", "Kelo"};

// The category of a class name: 0 Tev, 1 Ulk (a name of two characters or more ending in "~"),
// 2 Lumbra ("lum." names but "lum.cellblock"), 3 Kelo ("kelo." names). The rules run from the
// weakest family to the strongest, so a later match overrides: a "lum." name ending in "~" is
// Lumbra, a "kelo." name ending in "~" is Kelo.
inline long quorvane_category_of(const char* name) {
  const size_t n = std::strlen(name);
  long category = 0;
  if (n >= 2 && name[n - 1] == '~') category = 1;
  if (std::strcmp(name, "lum.cellblock") != 0 && std::strncmp(name, "lum.", 4) == 0) category = 2;
  if (std::strncmp(name, "kelo.", 5) == 0) category = 3;
  return category;
}

struct t_helpname {
  const char* classname;
  const char* helpname;
};

// Operator classes keep their help patchers under words. Searched in this order; the first
// equal class name wins.
inline constexpr t_helpname quorvane_operator_helpnames[] = {
    {"+", "plus"},        {"-", "minus"},          {"*", "times"},    {"/", "div"},
    {">", "greaterthan"}, {">=", "greaterthaneq"}, {"<", "lessthan"}, {"<=", "lessthaneq"},
    {"==", "equals"},     {"!=", "notequals"},     {"&", "bitand"},   {"|", "bitor"},
    {"&&", "logand"},     {"||", "logor"},         {"%", "modulo"},   {"<<", "shiftleft"},
    {">>", "shiftright"},
};
