#include <gtest/gtest.h>

#include "class/object/quorvane.h"
#include "host/headless/objects.h"
#include "tests/support/fixture.h"

namespace {

using headless::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;
using testsupport::refxml;

const char* const kNameError =
    "Don't know how you got there!\nOh yeah... now I remember... \nquorvane only works in a "
    "tevhelp... ";

class QuorvaneDriver : public testsupport::PageTest {
 protected:
  t_quorvane* x() { return static_cast<t_quorvane*>(instance()); }
  t_box* qbox() {
    for (t_box* b : host().boxes())
      if (host().box_object(b) && host().box_object(b) == instance()) return b;
    return nullptr;
  }
  std::vector<Json> name_errors() {
    std::vector<Json> out;
    for (const Json& e : events("console"))
      if (e["text"] == kNameError) out.push_back(e);
    return out;
  }
};

TEST_F(QuorvaneDriver, AHelpPatcherNamesItsClassAndHidesTheBox) {
  build("abc.tevhelp", patcher_json(640, 480, {quorvane_box()}));
  ASSERT_NE(x(), nullptr);
  ASSERT_NE(x()->objname, nullptr);
  EXPECT_STREQ(x()->objname->s_name, "abc");
  EXPECT_EQ(host().attr(qbox(), "hidden"), 1);
  EXPECT_TRUE(name_errors().empty());

  // A double-click builds again on the same boxes.
  size_t boxes = host().boxes().size();
  EXPECT_TRUE(host().dblclick());
  EXPECT_EQ(host().boxes().size(), boxes);
  EXPECT_STREQ(x()->objname->s_name, "abc");
}

TEST_F(QuorvaneDriver, OtherNamesAreTheClassNameWhole) {
  for (const char* name : {"abc.TEVHELP", "untitled9", "abc.tevhelpx"}) {
    SCOPED_TRACE(name);
    build(name, patcher_json(640, 480, {quorvane_box()}));
    ASSERT_NE(x()->objname, nullptr);
    EXPECT_STREQ(x()->objname->s_name, name);
    EXPECT_EQ(host().attr(qbox(), "hidden"), 1);
    EXPECT_TRUE(name_errors().empty());
  }
}

TEST_F(QuorvaneDriver, NamesNoLongerThanTheExtensionAreRefusedOncePerBuild) {
  for (const char* name : {".tevhelp", "abcdefgh", "a.tevhel", "x"}) {
    SCOPED_TRACE(name);
    build(name, patcher_json(640, 480, {quorvane_box()}));
    std::vector<Json> errors = name_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["kind"], "error");
    EXPECT_EQ(errors[0]["source"], "quorvane");
    EXPECT_EQ(x()->objname, nullptr);
    EXPECT_EQ(host().attr(qbox(), "hidden"), Json());
    EXPECT_EQ(host().boxes().size(), 1u);  // nothing was built
    host().dblclick();
    EXPECT_EQ(name_errors().size(), 2u);
  }
}

// The boxes a patcher makes cannot be attached to until they are entered in a name space: the
// build's first attach fails, the box goes into "nobox", and the second attach holds. Builds
// after the first keep that single link, so each click still reaches the instance once.
TEST_F(QuorvaneDriver, WatchedBoxesAreAttachedOnceThroughNobox) {
  write("docs/abc.tevref.xml", refxml("abc", "Does abc", "About abc.", {"foo"}));
  Json button = {{"tevclass", "textbutton"},
                 {"varname", "quorvane_global_transport"},
                 {"patching_rect", {200.0, 300.0, 120.0, 20.0}}};
  open("abc.tevhelp", patcher_json(640, 480, {quorvane_box(), button}));
  const char* watched[] = {"quorvane_top_ref", "quorvane_see_menu", "quorvane_global_transport"};
  EXPECT_FALSE(headless::book_of(box("quorvane_global_transport"))->registered);

  host().loadbang();
  for (const char* v : watched) {
    SCOPED_TRACE(v);
    ASSERT_NE(box(v), nullptr);
    const headless::Book* b = headless::book_of(box(v));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->registered);
    EXPECT_EQ(b->name_space, gensym("nobox"));
    ASSERT_EQ(b->clients.size(), 1u);
    EXPECT_EQ(b->clients.list()[0], instance());
  }

  ASSERT_TRUE(host().dblclick());
  ASSERT_TRUE(host().dblclick());
  host().clear_events();
  ASSERT_TRUE(host().click(box("quorvane_top_ref")));
  ASSERT_TRUE(host().click(box("quorvane_global_transport")));
  ASSERT_TRUE(host().choose(box("quorvane_see_menu"), 1));
  std::vector<Json> opened = events("open");
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0]["what"], "refpage");
  EXPECT_EQ(opened[1]["what"], "patcher");
  EXPECT_EQ(opened[2]["what"], "help");
  EXPECT_EQ(opened[2]["name"], "foo");
}

}  // namespace

namespace {

// Boxes an author placed by hand under the class's varnames but of other classes than the
// class makes: the messages they cannot take ("set" to a panel, "append" to a comment) leave
// nothing in the saved page.
TEST_F(QuorvaneDriver, HandPlacedBoxesOfOtherClassesSaveNothingTheyCouldNotTake) {
  write("root/refpages/core/abc.tevref.xml",
        refxml("abc", "A digest.", "A description.", {"def", "ghi"}));
  auto hand = [](const char* tevclass, const char* varname, double y) {
    return Json{
        {"tevclass", tevclass}, {"varname", varname}, {"patching_rect", {400.0, y, 100.0, 20.0}}};
  };
  const std::vector<Json> placed = {
      hand("panel", "quorvane_top_title", 10),
      hand("panel", "quorvane_top_digest", 40),
      hand("panel", "quorvane_see_title", 70),
      hand("comment", "quorvane_see_menu", 100),
      hand("panel", "quorvane_itm_title", 130),
      hand("textbutton", "quorvane_global_transport", 160),
  };
  std::vector<Json> boxes = placed;
  boxes.push_back(quorvane_box());
  build("abc.tevhelp", patcher_json(640, 480, boxes));
  auto out = pages() / "saved.tevhelp";
  std::string err;
  ASSERT_TRUE(host().save_file(out.string(), &err)) << err;
  Json saved = Json::parse(testsupport::read_file(out));
  for (const Json& entry : saved["patcher"]["boxes"]) {
    const Json& b = entry["box"];
    SCOPED_TRACE(b.dump());
    for (const char* msg : {"set", "append", "clear", "bringtofront", "sendtoback"})
      EXPECT_FALSE(b.contains(msg)) << msg;
  }
  // What they could take is there: the comment's text stays the author's (none), the panels
  // keep their class.
  EXPECT_EQ(attr("quorvane_see_menu", "text"), Json());
  EXPECT_EQ(host().box_class(box("quorvane_see_title")), "panel");
}

}  // namespace
