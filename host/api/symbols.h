// Symbols and atoms. [main thread] for all.
#pragma once

#include "types.h"

// The unique symbol of `text`. Never null; the symbol lives as long as the process.
t_symbol* gensym(const char* text);
// A fresh symbol whose text no other symbol has and that names nothing.
t_symbol* symbol_unique(void);

void atom_setlong(t_atom* a, t_atom_long value);
void atom_setfloat(t_atom* a, double value);
void atom_setsym(t_atom* a, t_symbol* value);
// The atom as a long: a float is truncated toward zero, a symbol or nothing gives 0.
t_atom_long atom_getlong(const t_atom* a);
// The atom as a double: a long is converted, a symbol or nothing gives 0.
double atom_getfloat(const t_atom* a);
// The atom's symbol, or the empty symbol gensym("") for a number or nothing.
t_symbol* atom_getsym(const t_atom* a);
