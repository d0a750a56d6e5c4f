// Linked lists and dictionaries. [main thread] for all.
#pragma once

#include "types.h"

// A list of pointers. It never owns or frees what it holds.
t_linklist* linklist_new(void);
// Adds at the end; returns the new size.
t_atom_long linklist_append(t_linklist* l, void* item);
t_atom_long linklist_getsize(t_linklist* l);
// The item at `index` counted from 0; null outside the list.
void* linklist_getindex(t_linklist* l, t_atom_long index);
// Removes every item (the items themselves are not freed).
void linklist_clear(t_linklist* l);
// Reorders in place so that a comes before b whenever cmp(a, b) answers nonzero. The order
// is stable: items that the comparison calls equal keep their order.
void linklist_sort(t_linklist* l, long (*cmp)(void* a, void* b));
// Frees the list itself (not its items). Null is ignored.
void linklist_chuck(t_linklist* l);

// A dictionary of entries keyed by symbols, keys in insertion order.
t_dictionary* dictionary_new(void);
void dictionary_free(t_dictionary* d);
t_err dictionary_appendsym(t_dictionary* d, t_symbol* key, t_symbol* value);
// Takes ownership of `value`.
t_err dictionary_appenddictionary(t_dictionary* d, t_symbol* key, t_dictionary* value);
// Non-zero when the key is present.
long dictionary_hasentry(t_dictionary* d, t_symbol* key);
// Non-zero when the key's entry is itself a dictionary.
long dictionary_entryisdictionary(t_dictionary* d, t_symbol* key);
// ERR_NONE and *value set when the entry is a symbol; non-zero otherwise.
t_err dictionary_getsym(t_dictionary* d, t_symbol* key, t_symbol** value);
// ERR_NONE and *value set when the entry is a dictionary (still owned by `d`).
t_err dictionary_getdictionary(t_dictionary* d, t_symbol* key, t_dictionary** value);
// The keys in insertion order, in an array the caller releases with dictionary_freekeys.
t_err dictionary_getkeys(t_dictionary* d, long* count, t_symbol*** keys);
void dictionary_freekeys(t_dictionary* d, long count, t_symbol** keys);
