// Answers to notifications: clicks and menu choices open documents, freed boxes are dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "class/interaction/interaction.h"
#include "class/object/quorvane.h"
#include "tests/support/boxes.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

using names::kItmButton;
using names::kSeeMenu;
using names::kTopRef;
using testsupport::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;
using testsupport::refxml;
using testsupport::transport_button;

// abc's page: the menu rows are
//   0 (Objects:)  1 +  2 foo  3 <separator>  4 (Tutorials:)  5 Tutorial 3: Counting
//   6 (Vignettes:)  7 One vignette
class NotifyTest : public testsupport::PageTest {
 protected:
  void SetUp() override {
    write("docs/abc.tevref.xml",
          refxml("abc", "Does abc", "About abc.", {"+", "Foo", "countchapter03", "vigone"}));
    tutorial_ = write("docs/tutorials/countchapter03.tevtut.xml",
                      "<chapter name=\"Tutorial 3: Counting\"></chapter>");
    vignette_ =
        write("root/docs/vignettes/core/vigone.tevvig.xml", "<vignette name=\"One vignette\"/>");
    headless::HostOptions options;
    options.trace = {"textcolor"};
    build("abc.tevhelp", patcher_json(640, 480, {quorvane_box(), transport_button()}), options);
    host().clear_events();
  }

  t_quorvane* q() { return (t_quorvane*)instance(); }

  // The quorvane box itself (it has no varname).
  t_box* quorvane_box_of_page() {
    for (t_box* b : host().boxes())
      if (host().box_object(b) == instance()) return b;
    return nullptr;
  }

  std::vector<Json> textcolors(const std::string& varname) {
    std::vector<Json> out;
    for (const auto& e : events("attr"))
      if (e["box"] == varname && e["attr"] == "textcolor") out.push_back(e);
    return out;
  }

  fs::path tutorial_, vignette_;
};

TEST_F(NotifyTest, ButtonClicksOpenTheirDocuments) {
  ASSERT_TRUE(host().click(box(kTopRef)));
  ASSERT_TRUE(host().click(box(kItmButton)));
  std::vector<Json> opened = events("open");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0]["what"], "refpage");
  EXPECT_EQ(opened[0]["name"], "abc");
  EXPECT_EQ(opened[1]["what"], "patcher");
  EXPECT_EQ(opened[1]["name"], "GlobalTransport.tevpat");
}

// Until the build has named the documented class, a click on either button opens nothing.
TEST_F(NotifyTest, ClickBeforeTheClassIsKnownOpensNothing) {
  q()->objname = nullptr;
  ASSERT_TRUE(host().click(box(kTopRef)));
  ASSERT_TRUE(host().click(box(kItmButton)));
  EXPECT_TRUE(events("open").empty());
  EXPECT_TRUE(events("console").empty());
}

// What the page cannot address is not addressed: a menu choice with no menu known, and clicks
// while nothing is bound to open a patcher or a document.
TEST_F(NotifyTest, NothingToAddressOpensNothing) {
  t_box* menu = q()->see_menu;
  q()->see_menu = nullptr;
  EXPECT_EQ(quorvane_notify(q(), gensym("nobox"), gensym("modified"), nullptr, nullptr), ERR_NONE);
  q()->see_menu = menu;
  t_symbol* opener = common_symbols_gettable()->s_patcheropener;
  t_object* bound_opener = opener->s_thing;
  t_object* bound_app = ps_tev->s_thing;
  opener->s_thing = nullptr;
  ps_tev->s_thing = nullptr;
  EXPECT_TRUE(host().click(box(kItmButton)));    // the global transport, opened as a patcher
  EXPECT_TRUE(host().choose(box(kSeeMenu), 5));  // a tutorial, opened by the application
  opener->s_thing = bound_opener;
  ps_tev->s_thing = bound_app;
  EXPECT_TRUE(events("open").empty());
}

TEST_F(NotifyTest, MenuRowsOpenWhatTheyName) {
  ASSERT_NE(q()->see_menu, nullptr);
  ASSERT_EQ(linklist_getsize(q()->menu_items), 8);
  const struct {
    long row;
    Json open;  // null: nothing opens
  } cases[] = {
      {0, nullptr},
      {1, {{"what", "help"}, {"name", "plus"}}},
      {2, {{"what", "help"}, {"name", "foo"}}},
      {3, nullptr},
      {4, nullptr},
      {5, {{"what", "doc"}, {"path", tutorial_.string()}}},
      {6, nullptr},
      {7, {{"what", "doc"}, {"path", vignette_.string()}}},
      {-1, nullptr},
      {-5, nullptr},
      {8, nullptr},
      {100000, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    host().clear_events();
    host().choose(box(kSeeMenu), c.row);
    std::vector<Json> opened = events("open");
    if (c.open.is_null()) {
      EXPECT_TRUE(opened.empty());
    } else {
      ASSERT_EQ(opened.size(), 1u);
      for (const auto& [k, v] : c.open.items()) EXPECT_EQ(opened[0][k], v) << k;
    }
    EXPECT_TRUE(events("console").empty());
  }
}

// A document row whose file is gone by the time it is chosen says so under the menu's name:
// the file removed after the build, or an entry that names a file that never was.
TEST_F(NotifyTest, MissingDocumentIsReportedUnderTheMenu) {
  const struct {
    long row;
    const char* base;  // null: the entry stays, its file is removed
    const char* line;
  } cases[] = {
      {5, nullptr, "could not locate countchapter03.tevtut.xml"},
      {7, nullptr, "could not locate vigone.tevvig.xml"},
      {5, "gonechapter", "could not locate gonechapter.tevtut.xml"},
      {7, "gonevig", "could not locate gonevig.tevvig.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto* item = (t_menu_item*)linklist_getindex(q()->menu_items, c.row);
    ASSERT_NE(item, nullptr);
    if (c.base)
      std::snprintf(item->name, sizeof item->name, "%s", c.base);
    else
      fs::remove(c.row == 5 ? tutorial_ : vignette_);
    host().clear_events();
    host().choose(box(kSeeMenu), c.row);
    EXPECT_TRUE(events("open").empty());
    std::vector<Json> lines = events("console");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["kind"], "post");
    EXPECT_EQ(lines[0]["source"], "umenu");
    EXPECT_EQ(lines[0]["text"], c.line);
  }
}

// A name that fills its whole field without a terminator is still read within the field.
TEST_F(NotifyTest, UnterminatedEntryNameStaysInItsField) {
  auto* item = (t_menu_item*)linklist_getindex(q()->menu_items, 2);
  ASSERT_NE(item, nullptr);
  std::memset(item->name, 'x', sizeof item->name);
  host().choose(box(kSeeMenu), 2);
  std::vector<Json> opened = events("open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["name"], std::string(MAX_ENTRY_CHARS - 1, 'x'));
}

// A freed button stops the pulse; the other button keeps the colour it had. A rebuild brings
// the button back and starts the pulse again.
TEST_F(NotifyTest, FreedButtonStopsThePulse) {
  const struct {
    const char* gone;
    const char* kept;
  } cases[] = {{kTopRef, kItmButton}, {kItmButton, kTopRef}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gone);
    SetUp();
    host().wait(450);
    ASSERT_FALSE(textcolors(c.kept).empty());
    Json colour = attr(c.kept, "textcolor");
    ASSERT_TRUE(host().delete_box(box(c.gone)));
    EXPECT_EQ(c.gone == kTopRef ? q()->top_ref : q()->itm_button, nullptr);

    host().clear_events();
    host().wait(5000);
    EXPECT_TRUE(textcolors(c.kept).empty());
    EXPECT_EQ(attr(c.kept, "textcolor"), colour);

    if (c.gone == kTopRef) {
      // The reference button is the class's own: the rebuild makes it again.
      ASSERT_TRUE(host().dblclick());
      host().clear_events();
      host().wait(100);
      EXPECT_EQ(textcolors(kTopRef).size(), 2u);
      EXPECT_EQ(textcolors(kItmButton).size(), 2u);
    }
  }
}

TEST_F(NotifyTest, FreedMenuKeepsThePulse) {
  ASSERT_TRUE(host().delete_box(box(kSeeMenu)));
  EXPECT_EQ(q()->see_menu, nullptr);
  EXPECT_NE(q()->top_ref, nullptr);
  host().wait(1000);
  EXPECT_EQ(textcolors(kTopRef).size(), 11u);
  EXPECT_EQ(textcolors(kItmButton).size(), 11u);
}

TEST_F(NotifyTest, DeletedInstanceHearsNothing) {
  t_box* mine = quorvane_box_of_page();
  ASSERT_NE(mine, nullptr);
  ASSERT_TRUE(host().delete_box(mine));
  host().clear_events();
  host().click(box(kTopRef));
  host().click(box(kItmButton));
  host().choose(box(kSeeMenu), 1);
  host().wait(3300);
  EXPECT_TRUE(events("open").empty());
  EXPECT_TRUE(textcolors(kTopRef).empty());
  // Deleting the watched boxes afterwards reaches no freed instance either.
  EXPECT_TRUE(host().delete_box(box(kTopRef)));
  EXPECT_TRUE(host().delete_box(box(kSeeMenu)));
  EXPECT_TRUE(host().delete_box(box(kItmButton)));
}

}  // namespace
