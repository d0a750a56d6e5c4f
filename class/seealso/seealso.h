// The see-also section: description-file readers, the menu and its entry list, the layout.
#pragma once

#include <cstddef>

#include "class/object/quorvane.h"

// Copies into `out` (`size` bytes, at least 1) the first double-quoted run after the first
// "name" after the first `key` in `text`. A run longer than size - 1 bytes is cut there, at
// the start of a UTF-8 character. 0 when a non-empty run was found, -1 otherwise.
long getxmlkeystr(const char* text, const char* key, char* out, size_t size);
// The title of tutorial/vignette `base` (cut to at most MAX_ENTRY_CHARS - 1 bytes), or null;
// null also for a `base` with "/", ".." or the "R51:" prefix, which is no base name. The text
// stays valid until the next call of either function. [main thread]
const char* get_tutorial_name_from_xml(const char* base);
const char* get_vignette_name_from_xml(const char* base);
// 1 when the lower-cased name holds one of the tutorial markers; 0 otherwise or for null.
long quorvane_is_tutorial(const char* name);
// 1 when the vignette folder of the resource root holds NAME.tevvig.xml; 0 otherwise, and
// for a name that is no base name.
long quorvane_is_vignette(const char* name);

// Comparisons of two t_menu_item for linklist_sort: 1 when a comes before b.
long quorvane_object_sort(void* a, void* b);
long quorvane_tutorial_sort(void* a, void* b);
// The symbol of a menu row text; a lone "-" is escaped as "\-".
t_symbol* generate_sym_from_string(const char* text);

void quorvane_make_seealsos(t_quorvane* x, t_object* patcher, t_rect rect);
void quorvane_fill_seealsos(t_quorvane* x);
void quorvane_positioning_seealsos(t_quorvane* x, t_object* patcher, t_rect rect);
