// Header layout: the header follows the window's width up to a fixed width.
#include "class/header/header.h"

namespace {

// The description's place and size are set apart, each as two numbers.
void set_pair(t_box* b, t_symbol* attr, double first, double second) {
  t_atom a[2];
  atom_setfloat(&a[0], first);
  atom_setfloat(&a[1], second);
  object_attr_setvalueof(b, attr, 2, a);
}

}  // namespace

// Only the window width W counts: up to 495 (500 for the button's right edge) the header
// shrinks with the window, beyond that every window gets the same widths.
void quorvane_positioning_top(t_quorvane* x, t_object* patcher, t_rect rect) {
  (void)patcher;
  const double w = rect.width;
  const double left = x->has_picture ? 40 : 10;
  const double panel_width = w > 495 ? 495 : w - 10;
  const double text_width = w > 495 ? 485 : w - 10 - 10;
  const double ref_right = w > 500 ? 500 : w - 5;

  if (x->top_title) quorvane_set_rect(x->top_title, left, 8, panel_width - left, 20);
  if (x->top_digest) quorvane_set_rect(x->top_digest, 10, 36, text_width, 20);

  // A description the author placed keeps its own size; only a created one is sized.
  if (x->top_description) {
    if (_common_symbols && _common_symbols->s_patching_position)
      set_pair(x->top_description, _common_symbols->s_patching_position, 10, 57);
    if (x->description_created) set_pair(x->top_description, ps_patching_size, text_width, 20);
  }

  // The button keeps whatever size the host gives it and is right-aligned on ref_right.
  if (x->top_ref) {
    t_rect r = {0, 0, 0, 0};
    jbox_get_patching_rect(x->top_ref, &r);
    quorvane_set_rect(x->top_ref, ref_right - r.width, 22, r.width, r.height);
  }

  if (x->has_picture) {
    if (x->top_picture_panel) quorvane_set_rect(x->top_picture_panel, 10, 7, 31, 31);
    if (x->top_picture) quorvane_set_rect(x->top_picture, 14, 11, 23, 23);
  }

  if (x->top_panel) {
    quorvane_set_rect(x->top_panel, 5, 5, panel_width, 52);
    jbox_set_background(x->top_panel, 1);
  }
}
