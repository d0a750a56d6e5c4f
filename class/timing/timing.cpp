// The timing section: a "Timing:" title and a panel around the author's global-transport button.
// The button is only ever adopted, never created, so a page without one has no timing section.
#include "class/timing/timing.h"

// Eleven tabs sit between the varname and the font or colour settings of both creation texts.
#define QUORVANE_ITM_TABS "\t\t\t\t\t\t\t\t\t\t\t"

// Only the window's x and y are used: new boxes start there until the layout moves them next to
// the button.
void quorvane_create_itm(t_quorvane* x, t_object* patcher, t_rect rect) {
  x->itm_button = quorvane_find_box(patcher, ps_itm_button);
  if (!x->itm_button) {
    x->itm_title = nullptr;
    x->itm_panel = nullptr;
    return;
  }

  quorvane_attach(x, x->itm_button);

  x->itm_title = quorvane_find_box(patcher, ps_itm_title);
  if (!x->itm_title)
    x->itm_title = newobject_sprintf(
        patcher,
        "@tevclass comment @patching_rect %.6f %.6f %.6f %.6f @varname %s " QUORVANE_ITM_TABS
        " @fontname \"Arial Bold\" @fontsize 10.",
        rect.x + 5, rect.y + 4, 100.0, 20.0, ps_itm_title->s_name);
  if (x->itm_title) {
    t_atom text;
    atom_setsym(&text, gensym("Timing:"));
    typedmess(x->itm_title, ps_set, 1, &text);
  }

  x->itm_panel = quorvane_find_box(patcher, ps_itm_panel);
  if (!x->itm_panel)
    x->itm_panel = newobject_sprintf(
        patcher,
        "@tevclass panel @patching_rect %.6f %.6f %.6f %.6f @varname %s " QUORVANE_ITM_TABS
        " @bordercolor 0.5 0.5 0.5 0.75 @bgcolor 0.85 0.85 0.85 0.75 @border 2",
        rect.x, rect.y, 140.0, 50.0, ps_itm_panel->s_name);
}

// The title and the panel follow the button's top-left corner; the button's size plays no part.
void quorvane_positioning_itm(t_quorvane* x) {
  if (!x->itm_button) return;

  // Without a rectangle of its own the button gives no place to arrange around.
  t_rect b = {0, 0, 0, 0};
  if (object_attr_get_rect(x->itm_button, ps_patching_rect, &b)) return;

  if (x->itm_title) quorvane_set_rect(x->itm_title, b.x - 3, b.y - 17, 100, 20);
  if (x->itm_panel) {
    quorvane_set_rect(x->itm_panel, b.x - 9, b.y - 21, 158, 45);
    jbox_set_background(x->itm_panel, 1);
  }
}
