// Help names: operator classes keep their help patchers under words.
#include "identity/identity.h"

namespace {

struct t_helpname {
  const char* classname;
  const char* helpname;
};

// Searched in this order; the first equal class name wins.
const t_helpname quorvane_operator_helpnames[] = {
    {"+", "plus"},        {"-", "minus"},          {"*", "times"},    {"/", "div"},
    {">", "greaterthan"}, {">=", "greaterthaneq"}, {"<", "lessthan"}, {"<=", "lessthaneq"},
    {"==", "equals"},     {"!=", "notequals"},     {"&", "bitand"},   {"|", "bitor"},
    {"&&", "logand"},     {"||", "logor"},         {"%", "modulo"},   {"<<", "shiftleft"},
    {">>", "shiftright"},
};

}  // namespace

// Symbols are compared by identity, so only whole names match; any other name is returned as the
// very symbol given.
t_symbol* quorvane_gethelp_name(t_symbol* name) {
  for (const t_helpname& row : quorvane_operator_helpnames)
    if (gensym(row.classname) == name) return gensym(row.helpname);
  return name;
}
