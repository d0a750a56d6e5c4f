// Help names: operator classes keep their help patchers under words.
#include "class/identity/identity.h"
#include "class/identity/rules.h"

// Symbols are compared by identity, so only whole names match; any other name is returned as the
// very symbol given.
t_symbol* quorvane_gethelp_name(t_symbol* name) {
  for (const t_helpname& row : quorvane_operator_helpnames)
    if (gensym(row.classname) == name) return gensym(row.helpname);
  return name;
}
