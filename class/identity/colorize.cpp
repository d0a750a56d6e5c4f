// Fonts and colours of every box of the help page, from the category's row of the tables.
#include <charconv>
#include <system_error>

#include "class/identity/identity.h"

namespace {

const double quorvane_fontsize_title = 20.871338;
const double quorvane_fontsize_digest = 12.754705;
const double quorvane_fontsize_section = 11.595187;

void set_long(t_box* b, t_symbol* attr, t_atom_long value) {
  t_atom a;
  atom_setlong(&a, value);
  object_attr_setvalueof(b, attr, 1, &a);
}

// A null font name (an attribute set to nothing) leaves the box's font name as it is.
void set_font(t_box* b, t_symbol* name, double size, t_atom_long face) {
  t_atom a;
  if (name) {
    atom_setsym(&a, name);
    object_attr_setvalueof(b, ps_fontname, 1, &a);
  }
  atom_setfloat(&a, size);
  object_attr_setvalueof(b, ps_fontsize, 1, &a);
  set_long(b, ps_fontface, face);
}

// The float attribute as the shortest decimal that reads back as the same float, so that
// 11.595187f is given as 11.595187 and not as its widened binary value 11.595187187...
double float_as_written(float f) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc()) return f;
  double d = f;
  std::from_chars(buf, end, d);
  return d;
}

// A title or a digest: a font and a text colour.
void style_text(t_box* b, double size, t_atom_long face, const t_rgba* color) {
  if (!b) return;
  set_font(b, ps_font_arial, size, face);
  object_attr_setcolor(b, ps_textcolor, color);
}

// A flat panel with a border of 2.
void style_panel(t_box* b, const t_rgba* border, const t_rgba* bg) {
  if (!b) return;
  set_long(b, ps_border, 2);
  set_long(b, ps_mode, 0);
  object_attr_setcolor(b, ps_bordercolor, border);
  object_attr_setcolor(b, ps_bgcolor, bg);
}

// Both buttons draw as bare text in the link colour, with no border or background in any state.
void style_button(t_box* b, long row) {
  if (!b) return;
  if (_common_symbols && _common_symbols->s_hovercolors)
    set_long(b, _common_symbols->s_hovercolors, 1);
  set_font(b, ps_font_arial, quorvane_fontsize_digest, 3);
  set_long(b, ps_fontlink, 1);
  set_long(b, ps_spacing_x, 0);
  set_long(b, ps_spacing_y, 0);
  object_attr_setcolor(b, ps_bordercolor, &quorvane_color_transparent);
  object_attr_setcolor(b, ps_bgovercolor, &quorvane_color_transparent);
  object_attr_setcolor(b, ps_bgcolor, &quorvane_color_transparent);
  object_attr_setcolor(b, ps_bgoveroncolor, &quorvane_color_transparent);
  object_attr_setcolor(b, ps_bgoncolor, &quorvane_color_transparent);
  object_attr_setcolor(b, ps_textcolor, &quorvane_color_top_ref[row]);
  object_attr_setcolor(b, ps_textoncolor, &quorvane_color_top_ref[row]);
  object_attr_setcolor(b, ps_textovercolor, &quorvane_color_top_ref_over[row]);
}

}  // namespace

// Found boxes get the same look as created ones, so hand-placed boxes match the page.
void quorvane_colorize(t_quorvane* x, t_object* patcher) {
  (void)patcher;
  const long row = quorvane_color_row(x);

  style_text(x->top_title, quorvane_fontsize_title, 3, &quorvane_color_top_title[row]);

  if (t_box* b = x->top_picture_panel) {
    set_long(b, ps_border, 2);
    set_long(b, ps_mode, 0);
    object_attr_setcolor(b, ps_bordercolor, &quorvane_color_picture_panel[row]);
    object_attr_setcolor(b, ps_bgcolor, &quorvane_color_transparent);
  }

  style_text(x->top_digest, quorvane_fontsize_digest, 0, &quorvane_color_top_title[row]);

  if (t_box* b = x->top_description)
    set_font(b, x->helpfontname, float_as_written(x->helpfontsize), 0);

  style_button(x->top_ref, row);

  if (t_box* b = x->top_panel) {
    set_long(b, ps_border, 0);
    set_long(b, ps_mode, 1);
    object_attr_setcolor(b, ps_grad1, &quorvane_color_top_panel_grad1[row]);
    object_attr_setcolor(b, ps_grad2, &quorvane_color_top_panel_grad2[row]);
  }

  style_text(x->see_title, quorvane_fontsize_section, 1, &quorvane_color_see_title[row]);
  if (t_box* b = x->see_menu) set_font(b, ps_font_arial, quorvane_fontsize_section, 0);
  style_panel(x->see_panel, &quorvane_color_see_panel_border[row],
              &quorvane_color_see_panel_bgcolor[row]);

  style_button(x->itm_button, row);
  style_text(x->itm_title, quorvane_fontsize_section, 1, &quorvane_color_see_title[row]);
  style_panel(x->itm_panel, &quorvane_color_see_panel_border[row],
              &quorvane_color_see_panel_bgcolor[row]);
}
