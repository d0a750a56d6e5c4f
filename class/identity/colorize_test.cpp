/*
 * Checks the fonts and colours that colouring gives to each box of a help page. The fixture builds
 * a page holding all the boxes, points the object's fields at them and colours it, and the tests
 * read the attributes back from the host. One set of tests runs for each of the four families
 * against a table of expected colours. The others clear or spoil single fields of the object, or
 * set the font through the box text, to see what stays the same.
 */
#include <gtest/gtest.h>

#include "class/identity/identity.h"
#include "tests/support/boxes.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::Json;
using Color = std::vector<double>;

// The colours one family gives the page, written out rather than read from the tables, so that a
// wrong table entry shows.
struct FamilyCase {
  // Becomes the suffix of the generated test name, so it may hold only letters, digits and
  // underscores.
  const char* test_name;
  // Class the page documents; the build derives the category from it, and the test compares that
  // with the field below.
  const char* classname;
  t_atom_long category;
  Color title;          // header title and digest text
  Color picture_frame;  // picture panel border
  Color ref;            // button text and text-on
  Color ref_over;       // button text-over
  Color grad1, grad2;   // header panel
  Color see_title;      // see-also and timing titles
  Color see_border;     // see-also and timing panels
  Color see_bg;
};

// Values are compared exactly, so they must be the same decimals as in the colour tables. A
// deliberate change to a table has to be repeated here by hand.
const FamilyCase kFamilies[] = {
    {"Tev",
     "counter",
     CATEGORY_TEV,
     {0.93, 0.93, 0.97, 1.0},
     {1.0, 1.0, 1.0, 0.75},
     {0.27, 0.35, 0.47, 1.0},
     {0.4, 0.5, 0.65, 1.0},
     {0.27, 0.35, 0.47, 1.0},
     {0.85, 0.85, 0.85, 1.0},
     {0.0, 0.0, 0.0, 1.0},
     {0.5, 0.5, 0.5, 0.75},
     {0.85, 0.85, 0.85, 0.75}},
    {"Ulk",
     "osc~",
     CATEGORY_ULK,
     {0.2, 0.2, 0.2, 1.0},
     {0.6, 0.6, 0.6, 0.75},
     {0.27, 0.35, 0.47, 1.0},
     {0.4, 0.5, 0.65, 1.0},
     {0.88, 0.98, 0.78, 1.0},
     {0.9, 0.9, 0.9, 1.0},
     {0.0, 0.0, 0.0, 1.0},
     {0.5, 0.5, 0.5, 0.75},
     {0.85, 0.85, 0.85, 0.75}},
    {"Lumbra",
     "lum.grid~",
     CATEGORY_LUMBRA,
     {0.27, 0.35, 0.47, 1.0},
     {1.0, 1.0, 1.0, 1.0},
     {0.27, 0.35, 0.47, 1.0},
     {0.4, 0.5, 0.65, 1.0},
     {0.86, 0.86, 0.75, 1.0},
     {0.78, 0.84, 0.86, 0.7},
     {0.0, 0.0, 0.0, 1.0},
     {0.5, 0.5, 0.5, 0.75},
     {0.85, 0.85, 0.85, 0.75}},
    {"Kelo",
     "kelo.mix~",
     CATEGORY_KELO,
     {0.93, 0.93, 0.97, 1.0},
     {1.0, 1.0, 1.0, 0.75},
     {0.93, 0.93, 0.97, 1.0},
     {0.57, 0.62, 0.65, 1.0},
     {0.42, 0.45, 0.53, 1.0},
     {0.27, 0.35, 0.47, 1.0},
     {0.93, 0.93, 0.97, 1.0},
     {0.3, 0.34, 0.4, 1.0},
     {0.42, 0.45, 0.53, 1.0}},
};

const Color kTransparent = {0.0, 0.0, 0.0, 0.0};

// Turns a colour attribute into plain numbers. An attribute that was never set is no array and
// gives an empty vector, which then differs from any expected four-number colour.
Color nums(const Json& j) {
  Color v;
  if (j.is_array())
    for (const auto& e : j) v.push_back(e.get<double>());
  return v;
}

// The boxes differ only in y, since colouring does not look at positions or sizes.
Json box_of(const char* tevclass, const char* varname, double y) {
  return testsupport::box_of(tevclass, varname, {300, y, 100, 20});
}

// A page with a palette picture and the author's see-also and timing boxes, so every box of
// the page exists whatever builds them.
class ColorizePage : public testsupport::PageTest {
 protected:
  // qtext is the text of the quorvane box itself and can carry attributes such as a help font.
  // Callers need ASSERT_NO_FATAL_FAILURE, because the ASSERT inside only ends this helper.
  void build_page(const std::string& classname, const std::string& qtext = "quorvane") {
    // The picture must exist before the build, or the picture panel checked by the tests would not
    // be created.
    write("root/object-palettes/" + classname + ".svg", "<svg/>");
    write("docs/" + classname + ".tevref.xml",
          testsupport::refxml(classname, "A digest", "A description", {}));
    build(classname + ".tevhelp",
          testsupport::patcher_json(
              600, 400,
              {testsupport::quorvane_box(qtext), box_of("comment", names::kSeeTitle, 200),
               box_of("umenu", names::kSeeMenu, 220), box_of("panel", names::kSeePanel, 240),
               box_of("textbutton", names::kItmButton, 300),
               box_of("comment", names::kItmTitle, 320), box_of("panel", names::kItmPanel, 340)}));
    x = static_cast<t_quorvane*>(instance());
    ASSERT_NE(x, nullptr);
    // The see-also and timing fields are the author's boxes, whether or not their own steps
    // found them.
    x->see_title = box("quorvane_see_title");
    // The assignments have to come after the build, which may write these fields itself, and
    // before the colouring call below, which skips null fields.
    x->see_menu = box("quorvane_see_menu");
    x->see_panel = box("quorvane_see_panel");
    x->itm_button = box("quorvane_global_transport");
    x->itm_title = box("quorvane_itm_title");
    x->itm_panel = box("quorvane_itm_panel");
    // The build coloured the page before these fields were set by hand, so colouring runs once
    // more to reach the author's boxes.
    quorvane_colorize(x, host().patcher());
  }

  void expect_font(const char* varname, const char* name, double size, long face) {
    SCOPED_TRACE(varname);
    EXPECT_EQ(attr(varname, "fontname"), name);
    // The size must match to within a few units in the last place of a double. The description's
    // size is stored as a float, and merely widening 11.595187f gives about 11.595187187, which
    // would fail here; it has to be read back as 11.595187.
    EXPECT_DOUBLE_EQ(attr(varname, "fontsize").get<double>(), size);
    EXPECT_EQ(attr(varname, "fontface"), face);
  }

  void expect_button(const char* varname, const FamilyCase& f) {
    SCOPED_TRACE(varname);
    // The attribute's name is taken from the host's common symbols, as the colouring code does,
    // instead of being written out.
    EXPECT_EQ(attr(varname, common_symbols_gettable()->s_hovercolors->s_name), 1);
    expect_font(varname, "Arial", 12.754705, 3);
    EXPECT_EQ(attr(varname, "fontlink"), 1);
    EXPECT_EQ(attr(varname, "spacing_x"), 0);
    EXPECT_EQ(attr(varname, "spacing_y"), 0);
    // Five states and parts are blanked one by one, so a single one left out is named in the
    // failure message.
    for (const char* a : {"bordercolor", "bgovercolor", "bgcolor", "bgoveroncolor", "bgoncolor"})
      EXPECT_EQ(nums(attr(varname, a)), kTransparent) << a;
    EXPECT_EQ(nums(attr(varname, "textcolor")), f.ref);
    EXPECT_EQ(nums(attr(varname, "textoncolor")), f.ref);
    EXPECT_EQ(nums(attr(varname, "textovercolor")), f.ref_over);
  }

  // Fits the see-also and timing panels, which share one look. The picture panel has the same
  // border and mode, but takes its colours from elsewhere and is checked separately.
  void expect_panel(const char* varname, const FamilyCase& f) {
    SCOPED_TRACE(varname);
    EXPECT_EQ(attr(varname, "border"), 2);
    EXPECT_EQ(attr(varname, "mode"), 0);
    EXPECT_EQ(nums(attr(varname, "bordercolor")), f.see_border);
    EXPECT_EQ(nums(attr(varname, "bgcolor")), f.see_bg);
  }

  // Set by build_page and null until then, so each test has to build a page before using it.
  t_quorvane* x = nullptr;
};

class Colorize : public ColorizePage, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(Colorize, EveryBoxTakesTheFamilyLook) {
  const FamilyCase& f = GetParam();
  ASSERT_NO_FATAL_FAILURE(build_page(f.classname));
  EXPECT_EQ(x->category, f.category);

  // Size and face differ between the text boxes: the title has 20.871338 and face 3, the digest
  // 12.754705 and face 0, the section titles 11.595187 and face 1.
  expect_font("quorvane_top_title", "Arial", 20.871338, 3);
  EXPECT_EQ(nums(attr("quorvane_top_title", "textcolor")), f.title);

  EXPECT_EQ(attr("quorvane_top_picture_panel", "border"), 2);
  EXPECT_EQ(attr("quorvane_top_picture_panel", "mode"), 0);
  // The frame has the family's colour but the fill is transparent.
  EXPECT_EQ(nums(attr("quorvane_top_picture_panel", "bordercolor")), f.picture_frame);
  EXPECT_EQ(nums(attr("quorvane_top_picture_panel", "bgcolor")), kTransparent);

  // The digest shares the title's colour, not its size or face.
  expect_font("quorvane_top_digest", "Arial", 12.754705, 0);
  EXPECT_EQ(nums(attr("quorvane_top_digest", "textcolor")), f.title);

  // The box text sets no font here, so the description shows the defaults of the help font
  // attributes.
  expect_font("quorvane_top_description", "Arial", 11.595187, 0);
  // Colouring gives the description a font only, so a colour set by the author would survive; null
  // means nothing was written.
  EXPECT_TRUE(attr("quorvane_top_description", "textcolor").is_null());

  expect_button("quorvane_top_ref", f);
  expect_button("quorvane_global_transport", f);

  EXPECT_EQ(attr("quorvane_top_panel", "border"), 0);
  EXPECT_EQ(attr("quorvane_top_panel", "mode"), 1);
  EXPECT_EQ(nums(attr("quorvane_top_panel", "grad1")), f.grad1);
  EXPECT_EQ(nums(attr("quorvane_top_panel", "grad2")), f.grad2);

  for (const char* title : {"quorvane_see_title", "quorvane_itm_title"}) {
    expect_font(title, "Arial", 11.595187, 1);
    EXPECT_EQ(nums(attr(title, "textcolor")), f.see_title) << title;
  }
  expect_font("quorvane_see_menu", "Arial", 11.595187, 0);
  // The menu gets a font only too, and its text colour stays unset.
  EXPECT_TRUE(attr("quorvane_see_menu", "textcolor").is_null());
  expect_panel("quorvane_see_panel", f);
  expect_panel("quorvane_itm_panel", f);
}

// Colouring writes fixed values and never builds on what it finds, so a repeat must leave the
// whole page identical. Rebuilds of a page depend on that.
TEST_P(Colorize, SecondRunChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(build_page(GetParam().classname));
  // Takes the entire page as JSON, so a change to any box or attribute counts and not just the
  // ones checked above.
  const Json once = host().to_json();
  quorvane_colorize(x, host().patcher());
  EXPECT_EQ(host().to_json(), once);
}

INSTANTIATE_TEST_SUITE_P(Families, Colorize, ::testing::ValuesIn(kFamilies),
                         [](const auto& param_info) {
                           return std::string(param_info.param.test_name);
                         });

// With no box to address, colouring touches nothing and says nothing.
TEST_F(ColorizePage, EveryFieldNullChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(build_page("kelo.mix"));
  // The list holds the addresses of the twelve fields that colouring uses, so the loop clears the
  // fields in the object itself. The boxes stay on the page. A new field that colouring uses
  // should be added here.
  for (t_box** f : {&x->top_title, &x->top_picture_panel, &x->top_digest, &x->top_description,
                    &x->top_ref, &x->top_panel, &x->see_title, &x->see_menu, &x->see_panel,
                    &x->itm_button, &x->itm_title, &x->itm_panel})
    *f = nullptr;
  const Json before = host().to_json();
  // Drops what the build reported, so the check below sees only events from this colouring run.
  host().clear_events();
  quorvane_colorize(x, host().patcher());
  EXPECT_EQ(host().to_json(), before);
  EXPECT_TRUE(host().events().empty());
}

// A category outside the four families colours as the first, and a missing font name leaves
// the description's font as it was: neither reads outside what it holds.
TEST_F(ColorizePage, StrayCategoryAndMissingFontNameChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(build_page("counter"));
  // The page as coloured with category Tev, which the stray categories must reproduce exactly.
  const Json tev = host().to_json();
  // 4 is the first index past the last row and -1 lies just before the first, so both limits of
  // the range check are tried.
  for (t_atom_long stray : {(t_atom_long)4, (t_atom_long)-1, (t_atom_long)1000000}) {
    x->category = stray;
    quorvane_colorize(x, host().patcher());
    EXPECT_EQ(host().to_json(), tev) << stray;
  }
  x->category = CATEGORY_TEV;
  // With a null name only the font name is skipped; size and face are still written, here with the
  // values they already had.
  x->helpfontname = nullptr;
  quorvane_colorize(x, host().patcher());
  expect_font("quorvane_top_description", "Arial", 11.595187, 0);
}

// Only the description follows the font attributes of the box.
TEST_F(ColorizePage, DescriptionAloneFollowsTheHelpFont) {
  ASSERT_NO_FATAL_FAILURE(
      build_page("counter", "quorvane 2 @helpfontname Courier @helpfontsize 14.5"));
  expect_font("quorvane_top_description", "Courier", 14.5, 0);
  // The menu's usual size equals the description's default, so this shows that the menu uses a
  // constant and not the attribute.
  expect_font("quorvane_see_menu", "Arial", 11.595187, 0);
  expect_font("quorvane_top_digest", "Arial", 12.754705, 0);
}

}  // namespace
