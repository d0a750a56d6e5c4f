/*
 * Drives the class through a headless host: a page is opened from JSON, the host creates the
 * instance, and the tests read its fields or the host's boxes and events. They cover the
 * constructor's arguments and idle state, deletion before and after a build, and the assistance
 * text. Deletion is judged from outside, by comparing the page's JSON and the event list, because
 * the record no longer exists by then.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "class/object/quorvane.h"
#include "tests/support/fixture.h"

namespace {

using headless::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;

class QuorvaneInstance : public testsupport::PageTest {
 protected:
  // Opens the page without building it, so the fields are still as the constructor left them.
  t_quorvane* make(const std::string& text) {
    open("abc.tevhelp", patcher_json(640, 480, {quorvane_box(text)}));
    return static_cast<t_quorvane*>(instance());
  }
};

TEST_F(QuorvaneInstance, ArgumentsAndFontAttributes) {
  // Each row pairs a box text with the fields it should give. In "quorvane abc 3" the 3 is
  // ignored, because the line count comes from the first argument alone.
  struct Case {
    const char* text;
    t_atom_long lines;
    const char* font;
    float size;
  } cases[] = {
      {"quorvane", 0, "Arial", 11.595187f},
      {"quorvane 3", 3, "Arial", 11.595187f},
      {"quorvane 2.9", 2, "Arial", 11.595187f},
      {"quorvane -2", -2, "Arial", 11.595187f},
      {"quorvane abc 3", 0, "Arial", 11.595187f},
      {"quorvane @helpfontname Courier", 0, "Courier", 11.595187f},
      {"quorvane 3 @helpfontname Courier @helpfontsize 14", 3, "Courier", 14.0f},
      {"quorvane 1 @helpfontsize 9.5 @helpfontname \"Times New Roman\"", 1, "Times New Roman",
       9.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    t_quorvane* x = make(c.text);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->description_lines, c.lines);
    ASSERT_NE(x->helpfontname, nullptr);
    EXPECT_STREQ(x->helpfontname->s_name, c.font);
    EXPECT_EQ(x->helpfontsize, c.size);
  }
}

TEST_F(QuorvaneInstance, ANewInstanceHoldsNoBoxAndAStoppedPulse) {
  t_quorvane* x = make("quorvane");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->objname, nullptr);
  EXPECT_EQ(x->pulse_direction, 1);
  EXPECT_EQ(x->pulse_count, 0);
  EXPECT_NE(x->pulse_clock, nullptr);
  EXPECT_NE(x->pulse_qelem, nullptr);
  ASSERT_NE(x->menu_items, nullptr);
  EXPECT_EQ(linklist_getsize(x->menu_items), 0);
  for (t_box* b : {x->top_panel, x->top_title, x->top_digest, x->top_description, x->top_ref,
                   x->top_picture, x->top_picture_panel, x->see_panel, x->see_title, x->see_menu,
                   x->itm_button, x->itm_title, x->itm_panel})
    EXPECT_EQ(b, nullptr);
  // Nothing was scheduled: waiting changes no box and posts nothing.
  headless::Json before = host().to_json();
  // The long wait gives a clock started by the constructor time to fire and show up as a changed
  // box or an event.
  host().wait(5000);
  EXPECT_EQ(host().to_json(), before);
  EXPECT_TRUE(host().events().empty());
}

TEST_F(QuorvaneInstance, DeletingANeverBuiltBoxFreesOnlyWhatItOwns) {
  ASSERT_NE(make("quorvane 2"), nullptr);
  t_box* qbox = host().boxes().front();
  EXPECT_TRUE(host().delete_box(qbox));
  EXPECT_TRUE(host().boxes().empty());
  EXPECT_TRUE(host().events().empty());
  host().wait(1000);
}

// The boxes that the build made belong to the patcher: the instance goes, every one of them
// stays as it was, and nothing the host does afterwards reaches the freed instance.
TEST_F(QuorvaneInstance, DeletingABuiltBoxLeavesThePageWhole) {
  // The page supplies this button itself, since the class only ever finds a global-transport
  // button and does not make one.
  Json button = {{"tevclass", "textbutton"},
                 {"varname", "quorvane_global_transport"},
                 {"patching_rect", {200.0, 300.0, 120.0, 20.0}}};
  build("abc.tevhelp", patcher_json(640, 480, {quorvane_box(), button}));
  host().wait(150);
  Json before = host().to_json()["patcher"]["boxes"];
  // More than ten boxes shows that the build ran; the page began with two, and comparing only
  // those would prove little.
  ASSERT_GT(before.size(), 10u);
  t_box* qbox = host().boxes().front();
  ASSERT_EQ(host().box_object(qbox), instance());
  ASSERT_TRUE(host().delete_box(qbox));

  // The deleted box was the first, so dropping the first entry gives the page expected afterwards.
  before.erase(before.begin());
  EXPECT_EQ(host().to_json()["patcher"]["boxes"], before);
  // Earlier events are dropped, so whatever the clicks, the wait and the double click cause
  // through the freed instance stands alone in the list.
  host().clear_events();
  host().click(box("quorvane_top_ref"));
  host().click(box("quorvane_global_transport"));
  host().wait(5000);
  host().dblclick();
  EXPECT_TRUE(host().events().empty());
  EXPECT_EQ(host().to_json()["patcher"]["boxes"], before);
}

TEST_F(QuorvaneInstance, TheInletsAssistanceText) {
  t_quorvane* x = make("quorvane");
  char text[512];
  // The fill leaves no terminator in the buffer, so the text only matches if its own terminator is
  // copied; for kind 2 a surviving x shows that nothing was written.
  std::memset(text, 'x', sizeof text);
  quorvane_assist(x, nullptr, 1, 0, text);
  EXPECT_STREQ(text, "Hey, nothing expected here... it's just automatic!");
  EXPECT_EQ(std::strlen(text), 50u);
  std::memset(text, 'x', sizeof text);
  quorvane_assist(x, nullptr, 2, 0, text);
  EXPECT_EQ(text[0], 'x');
  // main() binds this message to method_true, which answers 1.
  EXPECT_EQ(object_method(x, gensym("undocumented")), reinterpret_cast<void*>(1));
}

}  // namespace
