// The see-also boxes: found by varname or created at the quorvane box's place.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "class/seealso/seealso.h"
#include "tests/support/boxes.h"
#include "tests/support/fixture.h"

namespace {

using names::kSeeMenu;
using names::kSeePanel;
using names::kSeeTitle;
using testsupport::Json;

Json saved(const char* tevclass, const char* varname, double x, double y) {
  return testsupport::box_of(tevclass, varname, {x, y, 60, 30}, {{"text", "old"}});
}

class MakeSeeAlsos : public testsupport::PageTest {
 protected:
  void build_page(const std::vector<Json>& extra) {
    write("docs/abc.tevref.xml", testsupport::refxml("abc", "D", "T", {"Foo", "bar"}));
    std::vector<Json> boxes = {testsupport::quorvane_box("quorvane", 100, 200)};
    boxes.insert(boxes.end(), extra.begin(), extra.end());
    headless::HostOptions options;
    options.trace = {"create"};
    build("abc.tevhelp", testsupport::patcher_json(640, 480, boxes), options);
  }
  t_quorvane* q() { return static_cast<t_quorvane*>(instance()); }
  // The creation events of the see-also boxes, in order.
  std::vector<Json> see_creates() {
    std::vector<Json> out;
    for (const Json& e : events("create"))
      if (e["varname"].is_string() &&
          e["varname"].get<std::string>().rfind("quorvane_see_", 0) == 0)
        out.push_back(e);
    return out;
  }
  size_t stack_index(const char* varname) {
    std::vector<t_box*> all = host().boxes();
    for (size_t i = 0; i < all.size(); i++)
      if (all[i] == box(varname)) return i;
    return all.size();
  }
};

// Anchor 100, 200: the texts exactly as sent, ten tabs in the title's and the panel's, in the
// order title, menu, panel, so the panel is the newest of the three.
TEST_F(MakeSeeAlsos, CreationTextsAreSentExactly) {
  build_page({});
  const std::string tabs(10, '\t');
  std::vector<Json> made = see_creates();
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0]["tevclass"], "comment");
  EXPECT_EQ(made[0]["text"],
            "@tevclass comment @patching_rect 105.000000 204.000000 100.000000 20.000000 "
            "@varname quorvane_see_title " +
                tabs + " @fontname \"Arial Bold\" @fontsize 10.");
  EXPECT_EQ(made[1]["tevclass"], "umenu");
  EXPECT_EQ(made[1]["text"],
            "@tevclass umenu @patching_rect 105.000000 224.000000 130.000000 20.000000 "
            "@varname quorvane_see_menu");
  EXPECT_EQ(made[2]["tevclass"], "panel");
  EXPECT_EQ(made[2]["text"],
            "@tevclass panel @patching_rect 100.000000 200.000000 140.000000 50.000000 "
            "@varname quorvane_see_panel " +
                tabs + " @bordercolor 0.5 0.5 0.5 0.75 @bgcolor 0.85 0.85 0.85 0.75 @border 2");
  EXPECT_LT(stack_index(kSeeTitle), stack_index(kSeeMenu));
  EXPECT_LT(stack_index(kSeeMenu), stack_index(kSeePanel));
  EXPECT_EQ(attr(kSeeTitle, "text"), "See Also:");
}

struct AdoptCase {
  const char* test_name;
  std::vector<Json> saved;
  std::vector<std::string> created;  // varnames, in creation order
  const char* menu_class;
};

const AdoptCase kAdopt[] = {
    {"NoneSaved", {}, {kSeeTitle, kSeeMenu, kSeePanel}, "umenu"},
    {"AllSaved",
     {saved("comment", kSeeTitle, 400, 10), saved("umenu", kSeeMenu, 400, 50),
      saved("panel", kSeePanel, 400, 90)},
     {},
     "umenu"},
    {"OnlyMenuMissing",
     {saved("comment", kSeeTitle, 400, 10), saved("panel", kSeePanel, 400, 90)},
     {kSeeMenu},
     "umenu"},
    {"ACommentServesAsMenu",
     {saved("comment", kSeeMenu, 400, 50)},
     {kSeeTitle, kSeePanel},
     "comment"},
};

void PrintTo(const AdoptCase& c, std::ostream* os) { *os << c.test_name; }

class Adopt : public MakeSeeAlsos, public ::testing::WithParamInterface<AdoptCase> {};

// Boxes saved under the varnames are used whatever their class; only the missing ones are
// made; the title text is set on every build.
TEST_P(Adopt, OnlyMissingBoxesAreCreated) {
  const AdoptCase& c = GetParam();
  build_page(c.saved);
  std::vector<std::string> created;
  for (const Json& e : see_creates()) created.push_back(e["varname"].get<std::string>());
  EXPECT_EQ(created, c.created);
  ASSERT_NE(q(), nullptr);
  EXPECT_EQ(q()->see_title, box(kSeeTitle));
  EXPECT_EQ(q()->see_menu, box(kSeeMenu));
  EXPECT_EQ(q()->see_panel, box(kSeePanel));
  EXPECT_EQ(host().box_class(box(kSeeMenu)), c.menu_class);
  EXPECT_EQ(attr(kSeeTitle, "text"), "See Also:");
  // One box per varname: nothing was made twice.
  size_t menus = 0;
  for (t_box* b : host().boxes())
    if (host().attr(b, "varname") == kSeeMenu) menus++;
  EXPECT_EQ(menus, 1u);
}

INSTANTIATE_TEST_SUITE_P(SeeAlso, Adopt, ::testing::ValuesIn(kAdopt), [](const auto& param_info) {
  return std::string(param_info.param.test_name);
});

// A page saved after a build is built again without a new box, and its adopted menu still
// reaches the instance: a class row opens that class's help.
TEST_F(MakeSeeAlsos, SavedPageKeepsItsSectionAndItsMenuAnswers) {
  build_page({});
  std::string page = host().to_json().dump();
  headless::HostOptions options;
  options.trace = {"create"};
  build("abc.tevhelp", page, options);
  EXPECT_TRUE(see_creates().empty());
  EXPECT_EQ(attr(kSeeMenu, "items"), Json({"(Objects:)", "bar", "foo", "<separator>"}));
  host().clear_events();
  ASSERT_TRUE(host().choose(box(kSeeMenu), 2));
  std::vector<Json> opened = events("open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["what"], "help");
  EXPECT_EQ(opened[0]["name"], "foo");
}

}  // namespace
