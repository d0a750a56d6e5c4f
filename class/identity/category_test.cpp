/*
 * Checks how a class name is turned into a category and what the category does to the patcher's
 * background. The name rules run on a bare struct without a host, from a table of names. The
 * background tests build whole pages and read the patcher's colour back, including after a rebuild
 * and after the identity changes.
 */
#include <gtest/gtest.h>

#include "class/identity/identity.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::Json;

struct CategoryCase {
  const char* name;
  t_atom_long category;
};

// Edges of every rule: the tilde alone, proper beginnings of the prefixes, the one excluded
// Lumbra name, capitals, and names that fit two rules (the later rule wins).
const CategoryCase kCategories[] = {
    {"counter", CATEGORY_TEV},
    {"~", CATEGORY_TEV},
    {"a~", CATEGORY_ULK},
    {"osc~", CATEGORY_ULK},
    {"~~", CATEGORY_ULK},
    {"~a", CATEGORY_TEV},
    {"lum.", CATEGORY_LUMBRA},
    {"lum.grid", CATEGORY_LUMBRA},
    {"lum.cellblock", CATEGORY_TEV},
    {"lum.cellblock~", CATEGORY_LUMBRA},
    {"lum.cellblocks", CATEGORY_LUMBRA},
    {"lum.x~", CATEGORY_LUMBRA},
    {"l", CATEGORY_TEV},
    {"lu", CATEGORY_TEV},
    {"lum", CATEGORY_TEV},
    {"lum~", CATEGORY_ULK},
    {"LUM.x", CATEGORY_TEV},
    {"Lum.x~", CATEGORY_ULK},
    {"kelo.", CATEGORY_KELO},
    {"kelo.x", CATEGORY_KELO},
    {"kelo.x~", CATEGORY_KELO},
    {"k", CATEGORY_TEV},
    {"kelo", CATEGORY_TEV},
    {"kel", CATEGORY_TEV},
    {"KELO.x", CATEGORY_TEV},
    {"xkelo.x", CATEGORY_TEV},
    {"xlum.x", CATEGORY_TEV},
};

TEST(Category, EachNameGetsItsFamily) {
  for (const CategoryCase& c : kCategories) {
    SCOPED_TRACE(c.name);
    t_quorvane x{};
    // 99 is no category, so a run that failed to write the field would show up in the comparison.
    x.category = 99;
    // The name has to be a symbol, since the function reads it through objname->s_name.
    x.objname = gensym(c.name);
    quorvane_identify_object_category(&x);
    EXPECT_EQ(x.category, c.category);
  }
}

// Covers two of the early returns: first a null objname, left by the zeroed struct, then a symbol
// with an empty name. Kelo is the starting value because a fallback to Tev would then be noticed.
TEST(Category, MissingOrEmptyNameKeepsThePreviousCategory) {
  t_quorvane x{};
  x.category = CATEGORY_KELO;
  quorvane_identify_object_category(&x);
  EXPECT_EQ(x.category, CATEGORY_KELO);
  x.objname = gensym("");
  quorvane_identify_object_category(&x);
  EXPECT_EQ(x.category, CATEGORY_KELO);
}

// Pages for the background tests; the picture and the reference page are left out, as the colour
// depends on the class name alone.
class KeloBackground : public testsupport::PageTest {
 protected:
  // A page with the given background colour (none when empty).
  static std::string page(const std::vector<double>& bgcolor) {
    // The page text is parsed again so the colour can be added to the finished JSON, and the key
    // is absent when no colour is given.
    Json p = Json::parse(testsupport::patcher_json(600, 400, {testsupport::quorvane_box()}));
    if (!bgcolor.empty()) p["patcher"]["bgcolor"] = bgcolor;
    return p.dump();
  }
  // An unset colour comes back as something other than an array and gives an empty vector.
  std::vector<double> bgcolor() {
    Json c = host().patcher_attr("bgcolor");
    std::vector<double> v;
    if (c.is_array())
      for (const auto& e : c) v.push_back(e.get<double>());
    return v;
  }
  t_quorvane* x() { return static_cast<t_quorvane*>(instance()); }
};

const std::vector<double> kKeloGrey = {0.67, 0.7, 0.72, 1.0};

TEST_F(KeloBackground, KeloPageTurnsGreyAtEveryBuild) {
  build("kelo.mix~.tevhelp", page({1.0, 1.0, 1.0, 1.0}));
  ASSERT_NE(x(), nullptr);
  EXPECT_EQ(x()->category, CATEGORY_KELO);
  EXPECT_EQ(bgcolor(), kKeloGrey);

  const t_rgba white = {1.0, 1.0, 1.0, 1.0};
  // Paints the patcher white again, so the grey seen after the double click can only come from the
  // second build.
  object_attr_setcolor(host().patcher(), gensym("bgcolor"), &white);
  ASSERT_TRUE(host().dblclick());
  EXPECT_EQ(bgcolor(), kKeloGrey);
}

TEST_F(KeloBackground, OtherFamiliesLeaveTheBackgroundAlone) {
  for (const char* name : {"counter", "osc~", "lum.grid"}) {
    SCOPED_TRACE(name);
    // The tests compare with a colour that is neither white nor the Kelo grey, so a write of
    // either would show.
    build(std::string(name) + ".tevhelp", page({0.1, 0.2, 0.3, 1.0}));
    EXPECT_EQ(bgcolor(), (std::vector<double>{0.1, 0.2, 0.3, 1.0}));
    // Without a colour in the page, the attribute must stay unset and not be filled with a
    // default.
    build(std::string(name) + ".tevhelp", page({}));
    EXPECT_TRUE(host().patcher_attr("bgcolor").is_null());
  }
}

// A Kelo build leaves its grey behind; a later non-Kelo identity does not reset it.
TEST_F(KeloBackground, NonKeloAfterKeloDoesNotTouchTheGrey) {
  build("kelo.mix.tevhelp", page({1.0, 1.0, 1.0, 1.0}));
  ASSERT_NE(x(), nullptr);
  // Changes the identity by hand on the finished page and then runs the two steps in build order:
  // category first, background second.
  x()->objname = gensym("counter");
  quorvane_identify_object_category(x());
  EXPECT_EQ(x()->category, CATEGORY_TEV);
  quorvane_bgcolor(x(), host().patcher());
  EXPECT_EQ(bgcolor(), kKeloGrey);
}

}  // namespace
