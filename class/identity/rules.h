// The rules that a class name alone decides: its family (category) and, for an operator class,
// the word its help patcher is kept under. Plain data and functions of the standard library,
// shared by the class and by the command that draws whole documentation trees.
#pragma once

#include <string_view>

// The family of the documented class; the colour tables have one row per category.
enum e_category {
  CATEGORY_TEV = 0,
  CATEGORY_ULK = 1,
  CATEGORY_LUMBRA = 2,
  CATEGORY_KELO = 3,
  CATEGORY_COUNT = 4
};

// The families, by category number.
inline constexpr const char* quorvane_category_names[CATEGORY_COUNT] = {"Tev", "Ulk", "Lumbra",
                                                                        "Kelo"};

// The category of a class name: Ulk for a name of two characters or more ending in "~", Lumbra
// for "lum." names but "lum.cellblock", Kelo for "kelo." names, else Tev. The rules run from the
// weakest family to the strongest, so a later match overrides: a "lum." name ending in "~" is
// Lumbra, a "kelo." name ending in "~" is Kelo.
inline long quorvane_category_of(const char* name) {
  const std::string_view n = name;
  long category = CATEGORY_TEV;
  if (n.size() >= 2 && n.ends_with('~')) category = CATEGORY_ULK;
  if (n != "lum.cellblock" && n.starts_with("lum.")) category = CATEGORY_LUMBRA;
  if (n.starts_with("kelo.")) category = CATEGORY_KELO;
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
