// The host's table of common symbols: symbols that belong to the host, named by role.
#pragma once

#include "types.h"

struct t_common_symbols {
  t_symbol* s_free;               // notification sent to clients of an object being freed
  t_symbol* s_patcheropener;      // bound to the object that opens patcher files by name
  t_symbol* s_openpatcher;        // message to that object: (unique symbol, file name symbol)
  t_symbol* s_hovercolors;        // integer attribute of a textbutton: 1 uses the over colours
  t_symbol* s_patching_position;  // box position attribute: x, y
};

// The table; never null, valid for the life of the process. [any thread]
t_common_symbols* common_symbols_gettable(void);
