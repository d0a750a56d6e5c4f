// The instance record's lifecycle: constructor, destructor and assistance.
#include "class/object/quorvane.h"

#include <cstring>

#include "class/interaction/interaction.h"

void* quorvane_new(t_symbol* name, long argc, t_atom* argv) {
  (void)name;
  t_quorvane* x = (t_quorvane*)object_alloc(s_quorvane_class);
  if (!x) return nullptr;

  x->description_lines = 0;
  // Only the first argument is read, as an integer: 2.9 gives 2, a word such as abc gives 0, and
  // -2 stays negative.
  if (argc && argv) x->description_lines = atom_getlong(argv);

  x->pulse_clock = clock_new(x, (method)quorvane_clock_update);
  x->pulse_qelem = qelem_new(x, (method)quorvane_qelem_send);
  x->pulse_count = 0;
  x->pulse_direction = 1;

  // Defaults come before attr_args_process, which replaces them with any @helpfontname or
  // @helpfontsize in the box text; set afterwards, they would undo those values.
  x->helpfontsize = 11.595187f;
  x->helpfontname = ps_font_arial;

  x->menu_items = linklist_new();

  attr_args_process(x, argc, argv);
  return x;
}

void quorvane_free_entries(t_linklist* list) {
  t_atom_long n = linklist_getsize(list);
  // Entries are freed while the list still holds their pointers, so nothing may read the list
  // until linklist_clear has emptied it.
  for (t_atom_long i = 0; i < n; i++) sysmem_freeptr(linklist_getindex(list, i));
  linklist_clear(list);
}

void quorvane_clear_menu_items(t_quorvane* x) {
  if (x->menu_items) quorvane_free_entries(x->menu_items);
}

t_box* quorvane_find_box(t_object* patcher, t_symbol* varname) {
  return static_cast<t_box*>(object_method(patcher, ps_getnamedbox, varname));
}

void quorvane_set_rect(t_box* box, double x, double y, double width, double height) {
  t_atom r[4];
  atom_setfloat(&r[0], x);
  atom_setfloat(&r[1], y);
  atom_setfloat(&r[2], width);
  atom_setfloat(&r[3], height);
  object_attr_setvalueof(box, ps_patching_rect, 4, r);
}

void quorvane_attach(t_quorvane* x, t_box* box) {
  if (!box || !object_attach_byptr(x, box)) return;
  // A fresh symbol for each box keeps the names in "nobox" from colliding.
  object_register(gensym("nobox"), symbol_unique(), box);
  object_attach_byptr(x, box);
}

void quorvane_free(t_quorvane* x) {
  quorvane_clear_menu_items(x);
  // linklist_chuck frees the list but not its items, so the entries have to go first.
  linklist_chuck(x->menu_items);
  x->menu_items = nullptr;

  // The clock goes before the queue element: a tick may still set the element.
  if (x->pulse_clock) freeobject(x->pulse_clock);
  if (x->pulse_qelem) qelem_free(x->pulse_qelem);

  // Detaching keeps later notifications from reaching the freed record; the boxes themselves stay
  // in the patcher.
  if (x->top_ref) object_detach_byptr(x, x->top_ref);
  if (x->see_menu) object_detach_byptr(x, x->see_menu);
  if (x->itm_button) object_detach_byptr(x, x->itm_button);
}

void quorvane_assist(t_quorvane* x, void* box, long kind, long index, char* text) {
  (void)x;
  (void)box;
  (void)index;
  static const char inlet_text[] = "Hey, nothing expected here... it's just automatic!";
  // Copies 51 bytes, the 50 characters and the terminator, so `text` must have room for them;
  // other kinds leave it untouched.
  if (kind == 1 && text) std::memcpy(text, inlet_text, sizeof inlet_text);
}
