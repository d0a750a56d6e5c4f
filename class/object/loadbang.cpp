// The build driver: on "loadbang" and "dblclick" the whole help page is built again.
#include <cstring>
#include <string>

#include "class/header/header.h"
#include "class/identity/identity.h"
#include "class/interaction/interaction.h"
#include "class/object/quorvane.h"
#include "class/seealso/seealso.h"
#include "class/timing/timing.h"

void quorvane_loadbang(t_quorvane* x) {
  const size_t e = std::strlen(quorvane_tevhelp_extension);

  t_object* patcher = nullptr;
  if (object_obex_lookup(x, gensym("#P"), &patcher) || !patcher) return;

  // A patcher without a name symbol is treated as one with an empty name.
  t_symbol* name = object_attr_getsym(patcher, gensym("name"));
  const char* text = name ? name->s_name : "";
  const size_t n = std::strlen(text);

  if (n <= e) {
    object_error((t_object*)x,
                 "Don't know how you got there!\nOh yeah... now I remember... \nquorvane only "
                 "works in a tevhelp... ");
    return;
  }
  if (std::strcmp(text + (n - e), quorvane_tevhelp_extension) == 0) {
    // The working copy is sized from the name itself, so no name can overflow it.
    x->objname = gensym(std::string(text, n - e).c_str());
  } else {
    x->objname = name;
  }

  t_rect patcher_rect = {0, 0, 0, 0};
  jpatcher_get_rect(patcher, &patcher_rect);

  t_object* box = nullptr;
  if (object_obex_lookup(x, gensym("#B"), &box) || !box) return;

  t_rect anchor = {0, 0, 0, 0};
  jbox_get_patching_rect(box, &anchor);
  jbox_set_hidden(box, 1);

  quorvane_identify_object_category(x);
  quorvane_bgcolor(x, patcher);
  quorvane_make_top(x, patcher, patcher_rect);
  quorvane_create_itm(x, patcher, patcher_rect);
  quorvane_make_seealsos(x, patcher, anchor);
  quorvane_fill_top(x);
  quorvane_fill_seealsos(x);
  quorvane_colorize(x, patcher);
  quorvane_positioning_itm(x);
  quorvane_positioning_top(x, patcher, patcher_rect);
  quorvane_positioning_seealsos(x, patcher, anchor);
  quorvane_ref_clock(x);
}
