// The shared symbols of the class, interned once at registration.
#include "class/object/quorvane.h"
#include "class/shared/names.h"

// Null until main() stores the class here after registering it.
t_class *s_quorvane_class = nullptr;
t_common_symbols *_common_symbols = nullptr;
// Set by its initialiser, so unlike the symbols below it needs no init call.
const char *quorvane_tevhelp_extension = names::kHelpExtension;

// Pointers at namespace scope start as null and stay so until their init function runs. gensym
// returns the same pointer for equal text, so symbols can be compared by address.
t_symbol *ps_minus, *ps_dash, *ps_set, *ps_clear, *ps_append, *ps_text, *ps_pic, *ps_getnamedbox,
    *ps_r51object, *ps_digest, *ps_description, *ps_seealsos;
t_symbol *ps_top_panel, *ps_top_title, *ps_top_digest, *ps_top_description, *ps_top_ref,
    *ps_top_picture, *ps_top_picture_panel, *ps_see_title, *ps_see_panel, *ps_see_menu,
    *ps_itm_button, *ps_itm_globaltransport, *ps_itm_title, *ps_itm_panel;
t_symbol *ps_menu_objects, *ps_menu_tutorials, *ps_menu_vignettes, *ps_menu_separator;
t_symbol *ps_font_arial, *ps_spacing_x, *ps_spacing_y, *ps_fontlink, *ps_bordercolor,
    *ps_bgovercolor, *ps_bgoveroncolor, *ps_bgoncolor, *ps_textoncolor, *ps_textovercolor,
    *ps_border, *ps_mode, *ps_grad1, *ps_grad2, *ps_tev, *ps_showdoc;
// This group is filled by jpatcher_syms_init, the first call in main(); the groups above wait for
// quorvane_shared_syms_init, the last one.
t_symbol *ps_bgcolor, *ps_bringtofront, *ps_sendtoback, *ps_patching_rect, *ps_patching_size,
    *ps_fontname, *ps_fontsize, *ps_fontface, *ps_textcolor;

// Only the scripting names that the class uses are interned.
void jpatcher_syms_init(void) {
  ps_bgcolor = gensym("bgcolor");
  ps_bringtofront = gensym("bringtofront");
  ps_sendtoback = gensym("sendtoback");
  ps_patching_rect = gensym("patching_rect");
  ps_patching_size = gensym("patching_size");
  ps_fontname = gensym("fontname");
  ps_fontsize = gensym("fontsize");
  ps_fontface = gensym("fontface");
  ps_textcolor = gensym("textcolor");
}

// Only the pointer to the host's table is kept; no entries are made here.
void common_symbols_init(void) { _common_symbols = common_symbols_gettable(); }

// Must finish before the first instance is created, since quorvane_new copies ps_font_arial. A
// symbol declared and defined but left out here would stay null with no compile error. A second
// run would change nothing, because gensym returns the symbol that already exists.
void quorvane_shared_syms_init(void) {
  ps_minus = gensym(names::kMenuDash);
  ps_dash = gensym(names::kDash);
  ps_set = gensym("set");
  ps_clear = gensym("clear");
  ps_append = gensym("append");
  ps_text = gensym("text");
  ps_pic = gensym("pic");
  // The message quorvane_find_box sends to a patcher to look up a box by its varname.
  ps_getnamedbox = gensym("getnamedbox");
  ps_r51object = gensym("r51object");
  ps_digest = gensym("digest");
  ps_description = gensym("description");
  ps_seealsos = gensym("seealsos");
  // From here to ps_menu_separator the texts come from the shared names constants, except for one
  // literal file name, so a changed text belongs there and not here.
  ps_top_panel = gensym(names::kTopPanel);
  ps_top_title = gensym(names::kTopTitle);
  ps_top_digest = gensym(names::kTopDigest);
  ps_top_description = gensym(names::kTopDescription);
  ps_top_ref = gensym(names::kTopRef);
  ps_top_picture = gensym(names::kTopPicture);
  ps_top_picture_panel = gensym(names::kTopPicturePanel);
  ps_see_title = gensym(names::kSeeTitle);
  ps_see_panel = gensym(names::kSeePanel);
  ps_see_menu = gensym(names::kSeeMenu);
  ps_itm_button = gensym(names::kItmButton);
  ps_itm_globaltransport = gensym("GlobalTransport.tevpat");
  ps_itm_title = gensym(names::kItmTitle);
  ps_itm_panel = gensym(names::kItmPanel);
  ps_menu_objects = gensym(names::kMenuObjects);
  ps_menu_tutorials = gensym(names::kMenuTutorials);
  ps_menu_vignettes = gensym(names::kMenuVignettes);
  ps_menu_separator = gensym(names::kMenuSeparator);
  // The default for helpfontname, kept when the box text names no other font.
  ps_font_arial = gensym("Arial");
  ps_spacing_x = gensym("spacing_x");
  ps_spacing_y = gensym("spacing_y");
  ps_fontlink = gensym("fontlink");
  ps_bordercolor = gensym("bordercolor");
  ps_bgovercolor = gensym("bgovercolor");
  ps_bgoveroncolor = gensym("bgoveroncolor");
  ps_bgoncolor = gensym("bgoncolor");
  ps_textoncolor = gensym("textoncolor");
  ps_textovercolor = gensym("textovercolor");
  ps_border = gensym("border");
  ps_mode = gensym("mode");
  ps_grad1 = gensym("grad1");
  ps_grad2 = gensym("grad2");
  ps_tev = gensym("tev");
  ps_showdoc = gensym("showdoc");
}
