// The quorvane object class: its instance record, its entry record and the shared symbols.
#pragma once

#include "class/identity/rules.h"  // e_category
#include "host/api/tev.h"

// What a row of the see-also menu opens.
enum e_entry_type { ENTRY_NONE = 0, ENTRY_CLASS = 1, ENTRY_TUTORIAL = 2, ENTRY_VIGNETTE = 3 };

// One row of the see-also menu, or one gathered see-also key before the rows are made.
struct t_menu_item {
  t_atom_long type;             // e_entry_type: a header or separator row opens nothing
  char label[MAX_ENTRY_CHARS];  // gathering: the document's base name (tutorials, vignettes)
  char name[MAX_ENTRY_CHARS];   // gathering: row text and sort key; menu_items: what it opens
};

struct t_quorvane {
  t_object ob;
  t_symbol* objname;        // the documented class name
  t_atom_long category;     // e_category of objname
  t_linklist* menu_items;   // t_menu_item per see-also menu row, owned
  t_atom_long has_picture;  // 1 when the palette picture was found
  t_symbol* picture_path;   // full path of the palette picture
  t_box* top_panel;
  t_box* top_title;
  t_box* top_digest;
  t_box* top_description;
  t_box* top_ref;  // reference button; attached
  t_box* top_picture;
  t_box* top_picture_panel;
  t_atom_long description_lines;    // lines of the description kept, 0 for all
  t_atom_long description_created;  // 1 when this build created the description
  t_symbol* helpfontname;           // attribute "helpfontname"
  float helpfontsize;               // attribute "helpfontsize"
  t_box* see_panel;
  t_box* see_title;
  t_box* see_menu;    // attached
  t_box* itm_button;  // global-transport button, only ever found; attached
  t_box* itm_title;
  t_box* itm_panel;
  double ref_color[4];          // pulse colour applied to both buttons
  double ref_step[3];           // change of ref_color per colour tick
  t_atom_long pulse_direction;  // 1 toward the hover colour, 0 back
  t_atom_long pulse_count;      // colour ticks done in this half
  t_clock* pulse_clock;
  t_qelem* pulse_qelem;
};

// Registration globals, written once by main().
extern t_class* s_quorvane_class;
extern t_common_symbols* _common_symbols;
extern const char* quorvane_tevhelp_extension;

extern t_symbol *ps_minus, *ps_dash, *ps_set, *ps_clear, *ps_append, *ps_text, *ps_pic,
    *ps_getnamedbox, *ps_r51object, *ps_digest, *ps_description, *ps_seealsos;
extern t_symbol *ps_top_panel, *ps_top_title, *ps_top_digest, *ps_top_description, *ps_top_ref,
    *ps_top_picture, *ps_top_picture_panel, *ps_see_title, *ps_see_panel, *ps_see_menu,
    *ps_itm_button, *ps_itm_globaltransport, *ps_itm_title, *ps_itm_panel;
extern t_symbol *ps_menu_objects, *ps_menu_tutorials, *ps_menu_vignettes, *ps_menu_separator;
extern t_symbol *ps_font_arial, *ps_spacing_x, *ps_spacing_y, *ps_fontlink, *ps_bordercolor,
    *ps_bgovercolor, *ps_bgoveroncolor, *ps_bgoncolor, *ps_textoncolor, *ps_textovercolor,
    *ps_border, *ps_mode, *ps_grad1, *ps_grad2, *ps_tev, *ps_showdoc;
// Patcher scripting symbols.
extern t_symbol *ps_bgcolor, *ps_bringtofront, *ps_sendtoback, *ps_patching_rect, *ps_patching_size,
    *ps_fontname, *ps_fontsize, *ps_fontface, *ps_textcolor;

void jpatcher_syms_init(void);
void common_symbols_init(void);
void quorvane_shared_syms_init(void);

void* quorvane_new(t_symbol* name, long argc, t_atom* argv);
void quorvane_free(t_quorvane* x);
void quorvane_assist(t_quorvane* x, void* box, long kind, long index, char* text);
void quorvane_loadbang(t_quorvane* x);
// Releases every entry of menu_items and empties the list.
void quorvane_clear_menu_items(t_quorvane* x);
// Releases every t_menu_item of `list` and empties it; the list itself stays.
void quorvane_free_entries(t_linklist* list);
// The box the patcher holds under `varname` ("getnamedbox"), or null.
t_box* quorvane_find_box(t_object* patcher, t_symbol* varname);
// Sets the box's "patching_rect" to x, y, width, height.
void quorvane_set_rect(t_box* box, double x, double y, double width, double height);
// Makes x a notification client of `box`. A box the patcher made is attachable only once it is
// registered, so a refused attach enters it in the "nobox" name space and tries once more.
void quorvane_attach(t_quorvane* x, t_box* box);
