// The timing section: adopted around the author's button, laid out from its corner, never made
// without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "class/object/quorvane.h"
#include "tests/support/boxes.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;

using names::kItmButton;
using names::kItmPanel;
using names::kItmTitle;
using testsupport::comment_box;
using testsupport::panel_box;
// Must match the tab run in the section's creation texts, since CreationTextsAreExact compares
// them character by character.
const std::string kTabs(11, '\t');

// The size has defaults because the layout reads only the corner; tests pass it just to show that.
Json button(double x, double y, double w = 120, double h = 20) {
  return testsupport::transport_button({x, y, w, h});
}

// The saved boxes that carry `varname`, as the host would write them.
std::vector<Json> saved_boxes(const headless::Host& host, const std::string& varname) {
  // Works on the serialised patcher, so comparing two results covers everything saved for a box
  // and not only its rectangle.
  return testsupport::saved_boxes(host.to_json(), varname);
}

// Each test builds a page, then checks both the boxes in the patcher and the pointers the object
// holds to them.
class TimingTest : public testsupport::PageTest {
 protected:
  t_quorvane* q() { return (t_quorvane*)instance(); }
};

// The layout depends on the button's corner alone, whatever its size.
TEST_F(TimingTest, SectionSitsAroundTheButtonCorner) {
  // With the button at 200, 300 the title is at 200 - 3, 300 - 17 and the panel at 200 - 9, 300 -
  // 21 for every size.
  const struct { double w, h; } sizes[] = {{120, 20}, {20, 90}, {400, 5}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    build("abc.tevhelp", patcher_json(640, 480, {quorvane_box(), button(200, 300, s.w, s.h)}));
    EXPECT_EQ(rect(kItmTitle), (std::vector<double>{197, 283, 100, 20}));
    EXPECT_EQ(rect(kItmPanel), (std::vector<double>{191, 279, 158, 45}));
    // The button belongs to the author, so the layout must neither move nor resize it.
    EXPECT_EQ(rect(kItmButton), (std::vector<double>{200, 300, s.w, s.h}));
    EXPECT_EQ(attr(kItmPanel, "background"), Json(1));
    EXPECT_EQ(attr(kItmTitle, "text"), Json("Timing:"));
  }
}

// Offsets are added as doubles, without rounding.
TEST_F(TimingTest, FractionalCornerIsKept) {
  // The title's y is 7.5 - 17 = -9.5, so negative places are kept too. These fractions are exact
  // in binary, which makes comparing doubles for equality sound.
  build("abc.tevhelp", patcher_json(640, 480, {quorvane_box(), button(10.25, 7.5)}));
  EXPECT_EQ(rect(kItmTitle), (std::vector<double>{7.25, -9.5, 100, 20}));
  EXPECT_EQ(rect(kItmPanel), (std::vector<double>{1.25, -13.5, 158, 45}));
}

// A button saved without a rectangle gives no corner to arrange around: the title and panel
// stay where they were made, at the window's corner, rather than at a made-up place.
TEST_F(TimingTest, ButtonWithoutARectangleLeavesTheSectionWhereItWasMade) {
  // With no patching_rect to read, quorvane_positioning_itm returns before it moves either box.
  Json placeless = {{"tevclass", "textbutton"}, {"varname", kItmButton}};
  build("abc.tevhelp", patcher_json(640, 480, {quorvane_box(), placeless}));
  // The creation offsets 5 and 4 from a window corner at 100, 100 give 105, 104; the panel starts
  // on the corner itself.
  EXPECT_EQ(rect(kItmTitle), (std::vector<double>{105, 104, 100, 20}));
  EXPECT_EQ(rect(kItmPanel), (std::vector<double>{100, 100, 140, 50}));
  EXPECT_EQ(attr(kItmTitle, "text"), Json("Timing:"));
}

// The layout moves the boxes right after they are made, so the creation place and text are checked
// through traced events rather than the finished page.
TEST_F(TimingTest, CreationTextsAreExact) {
  headless::HostOptions options;
  options.trace = {"create"};
  build("abc.tevhelp", patcher_json(640, 480, {quorvane_box(), button(200, 300)}), options);

  std::vector<Json> made;
  for (const auto& e : events("create"))
    if (e["varname"] == kItmTitle || e["varname"] == kItmPanel) made.push_back(e);
  // Asserted, not expected, because the lines below index both entries. The title comes first, as
  // quorvane_create_itm makes it before the panel.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]["tevclass"], "comment");
  EXPECT_EQ(made[0]["varname"], kItmTitle);
  // The rectangle is printed with %.6f, hence six decimals on each number.
  EXPECT_EQ(made[0]["text"].get<std::string>(),
            "@tevclass comment @patching_rect 105.000000 104.000000 100.000000 20.000000 "
            "@varname quorvane_itm_title " +
                kTabs + " @fontname \"Arial Bold\" @fontsize 10.");
  EXPECT_EQ(made[1]["tevclass"], "panel");
  EXPECT_EQ(made[1]["varname"], kItmPanel);
  EXPECT_EQ(made[1]["text"].get<std::string>(),
            "@tevclass panel @patching_rect 100.000000 100.000000 140.000000 50.000000 "
            "@varname quorvane_itm_panel " +
                kTabs + " @bordercolor 0.5 0.5 0.5 0.75 @bgcolor 0.85 0.85 0.85 0.75 @border 2");
}

TEST_F(TimingTest, NoButtonMeansNoSection) {
  // Without a button, an author's title and panel stay exactly as loaded.
  std::string text = patcher_json(640, 480,
                                  {quorvane_box(), comment_box(kItmTitle, "Mine", {5, 6, 70, 18}),
                                   panel_box(kItmPanel, {1, 2, 30, 40})});
  // The snapshots are taken between loading and loadbang, so they hold the author's boxes before
  // the class has acted on them.
  headless::Host& h = open("abc.tevhelp", text);
  std::vector<Json> title = saved_boxes(h, kItmTitle), pnl = saved_boxes(h, kItmPanel);
  ASSERT_EQ(title.size(), 1u);
  ASSERT_EQ(pnl.size(), 1u);
  h.loadbang();
  EXPECT_EQ(saved_boxes(h, kItmTitle), title);
  EXPECT_EQ(saved_boxes(h, kItmPanel), pnl);
  EXPECT_EQ(box(kItmButton), nullptr);
  EXPECT_EQ(q()->itm_button, nullptr);
  // The pointers stay null although boxes with these varnames exist: without a button they are not
  // even looked up.
  EXPECT_EQ(q()->itm_title, nullptr);
  EXPECT_EQ(q()->itm_panel, nullptr);

  // And with nothing at all, nothing is made.
  build("abc.tevhelp", patcher_json(640, 480, {quorvane_box()}));
  EXPECT_EQ(box(kItmButton), nullptr);
  EXPECT_EQ(box(kItmTitle), nullptr);
  EXPECT_EQ(box(kItmPanel), nullptr);
}

TEST_F(TimingTest, HandMadeTitleAndPanelAreAdopted) {
  headless::HostOptions options;
  options.trace = {"create"};
  build("abc.tevhelp",
        patcher_json(640, 480,
                     {quorvane_box(), comment_box(kItmTitle, "Mine", {5, 6, 70, 18}),
                      panel_box(kItmPanel, {1, 2, 30, 40}), button(200, 300)}),
        options);
  // No creation event may name either box; finding them by varname must be enough.
  for (const auto& e : events("create")) EXPECT_NE(e["varname"], kItmTitle);
  for (const auto& e : events("create")) EXPECT_NE(e["varname"], kItmPanel);
  // Adoption replaces the author's text "Mine" and the saved rectangles; only the boxes themselves
  // are kept.
  EXPECT_EQ(attr(kItmTitle, "text"), Json("Timing:"));
  EXPECT_EQ(rect(kItmTitle), (std::vector<double>{197, 283, 100, 20}));
  EXPECT_EQ(rect(kItmPanel), (std::vector<double>{191, 279, 158, 45}));
  EXPECT_EQ(saved_boxes(host(), kItmTitle).size(), 1u);
  EXPECT_EQ(saved_boxes(host(), kItmPanel).size(), 1u);
}

TEST_F(TimingTest, RebuildFollowsAMovedButton) {
  build("abc.tevhelp", patcher_json(640, 480, {quorvane_box(), button(200, 300)}));
  // Counted before the rebuild, so that a second title or panel would show as a higher number at
  // the end.
  size_t boxes = host().boxes().size();
  ASSERT_TRUE(host().move_box(box(kItmButton), 50, 60));
  // The double click runs the build again, which reads the button's new corner: 50 - 3, 60 - 17
  // for the title and 50 - 9, 60 - 21 for the panel.
  ASSERT_TRUE(host().dblclick());
  EXPECT_EQ(rect(kItmTitle), (std::vector<double>{47, 43, 100, 20}));
  EXPECT_EQ(rect(kItmPanel), (std::vector<double>{41, 39, 158, 45}));
  EXPECT_EQ(host().boxes().size(), boxes);
}

TEST_F(TimingTest, DeletedButtonDropsTheSection) {
  build("abc.tevhelp", patcher_json(640, 480, {quorvane_box(), button(200, 300)}));
  ASSERT_TRUE(host().delete_box(box(kItmButton)));
  // The pointer must be null as soon as the box is deleted, before any rebuild, or it would
  // dangle.
  EXPECT_EQ(q()->itm_button, nullptr);

  std::vector<Json> title = saved_boxes(host(), kItmTitle), pnl = saved_boxes(host(), kItmPanel);
  ASSERT_EQ(title.size(), 1u);
  ASSERT_EQ(pnl.size(), 1u);
  ASSERT_TRUE(host().dblclick());
  // The rebuild lets go of the title and panel but leaves them in the patcher unchanged; it does
  // not delete them.
  EXPECT_EQ(saved_boxes(host(), kItmTitle), title);
  EXPECT_EQ(saved_boxes(host(), kItmPanel), pnl);
  EXPECT_EQ(q()->itm_title, nullptr);
  EXPECT_EQ(q()->itm_panel, nullptr);
}

}  // namespace
