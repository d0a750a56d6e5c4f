/*
 * Lays out help pages at chosen window widths and compares the rectangles left on the header boxes
 * with numbers worked out by hand. A fixture writes a page's documentation and optional picture
 * and builds it; the tests then read boxes back by name. A table covers both sides of the switch
 * points 495 and 500, and separate tests cover a created button, boxes the page already had, a
 * resize and cleared fields. Rectangles are x, y, width, height and are compared exactly.
 */
#include <gtest/gtest.h>

#include "class/header/header.h"
#include "tests/support/boxes.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::Json;
using Rect = std::vector<double>;

// Gives the box the header button's name, so the build takes it instead of creating one, and its
// known width makes ref_right - width predictable.
Json button(std::vector<double> rect) {
  return testsupport::box_of("textbutton", names::kTopRef, std::move(rect));
}

class PositioningTop : public testsupport::PageTest {
 protected:
  t_quorvane* x() { return static_cast<t_quorvane*>(instance()); }
  // The picture and the reference page must be on disk before build() runs, since the build takes
  // them from there. The ASSERT at the end only leaves this helper, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void build_page(double width, bool picture, std::vector<Json> extra = {}) {
    if (picture) write("root/object-palettes/abc.svg", "<svg/>");
    write("docs/abc.tevref.xml", testsupport::refxml("abc", "Digest", "Description", {}));
    // extra is passed by value, so this insertion leaves the caller's list alone.
    extra.insert(extra.begin(), testsupport::quorvane_box());
    build("abc.tevhelp", testsupport::patcher_json(width, 400, extra));
    ASSERT_NE(x(), nullptr);
  }
};

// One window width with the rectangles expected there. Title: at 600 with a picture, left is 40
// and the width 495 - 40 = 455; at 300 without one, left is 10 and the width 290 - 10 = 280.
// Button: at 498 it starts at 498 - 5 - 120 = 373, at 500 at 375, and at 501 it jumps to 500 - 120
// = 380, because its right edge switches at 500 and not at 495.
struct LayoutCase {
  const char* test_name;
  double width;
  // Decides both whether the two picture boxes are expected and whether the title starts at 40 or
  // at 10.
  bool picture;
  Rect title, digest, description, ref, picture_panel, picture_box, panel;
};

// The author's reference button is 120 by 20 at 200, 300; created picture boxes start where they
// end, so an empty rectangle means "not present".
const LayoutCase kLayouts[] = {
    {"Wide_WithPicture",
     600,
     true,
     {40, 8, 455, 20},
     {10, 36, 485, 20},
     {10, 57, 485, 20},
     {380, 22, 120, 20},
     {10, 7, 31, 31},
     {14, 11, 23, 23},
     {5, 5, 495, 52}},
    {"Narrow_NoPicture",
     300,
     false,
     {10, 8, 280, 20},
     {10, 36, 280, 20},
     {10, 57, 280, 20},
     {175, 22, 120, 20},
     {},
     {},
     {5, 5, 290, 52}},
    {"W495",
     495,
     false,
     {10, 8, 475, 20},
     {10, 36, 475, 20},
     {10, 57, 475, 20},
     {370, 22, 120, 20},
     {},
     {},
     {5, 5, 485, 52}},
    {"W496",
     496,
     false,
     {10, 8, 485, 20},
     {10, 36, 485, 20},
     {10, 57, 485, 20},
     {371, 22, 120, 20},
     {},
     {},
     {5, 5, 495, 52}},
    {"W498",
     498,
     true,
     {40, 8, 455, 20},
     {10, 36, 485, 20},
     {10, 57, 485, 20},
     {373, 22, 120, 20},
     {10, 7, 31, 31},
     {14, 11, 23, 23},
     {5, 5, 495, 52}},
    {"W500",
     500,
     false,
     {10, 8, 485, 20},
     {10, 36, 485, 20},
     {10, 57, 485, 20},
     {375, 22, 120, 20},
     {},
     {},
     {5, 5, 495, 52}},
    {"W501",
     501,
     false,
     {10, 8, 485, 20},
     {10, 36, 485, 20},
     {10, 57, 485, 20},
     {380, 22, 120, 20},
     {},
     {},
     {5, 5, 495, 52}},
};

class Layout : public PositioningTop, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, HeaderFitsTheWindowWidth) {
  const LayoutCase& c = GetParam();
  // The button starts far from the header, at 200, 300, so a layout that skipped it would show.
  ASSERT_NO_FATAL_FAILURE(build_page(c.width, c.picture, {button({200, 300, 120, 20})}));
  EXPECT_EQ(rect("quorvane_top_title"), c.title);
  EXPECT_EQ(rect("quorvane_top_digest"), c.digest);
  // No description box is passed in, so the build creates it and its width follows the window like
  // the digest's.
  EXPECT_EQ(rect("quorvane_top_description"), c.description);
  EXPECT_EQ(rect("quorvane_top_ref"), c.ref);
  // Without a picture both sides are empty vectors, so this also checks that no picture box was
  // created.
  EXPECT_EQ(rect("quorvane_top_picture_panel"), c.picture_panel);
  EXPECT_EQ(rect("quorvane_top_picture"), c.picture_box);
  EXPECT_EQ(rect("quorvane_top_panel"), c.panel);
  EXPECT_EQ(attr("quorvane_top_panel", "background"), 1);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Header, Layout, ::testing::ValuesIn(kLayouts), [](const auto& param_info) {
  return std::string(param_info.param.test_name);
});

// A created button keeps the size the host reports and is right-aligned at the same edge.
TEST_F(PositioningTop, CreatedButtonIsRightAligned) {
  ASSERT_NO_FATAL_FAILURE(build_page(600, false));
  Rect r = rect("quorvane_top_ref");
  // Fatal on purpose: a missing box gives an empty vector, and the indexing below would read past
  // its end.
  ASSERT_EQ(r.size(), 4u);
  // The created button's width is the host's choice, so only the sum of left edge and width is
  // fixed.
  EXPECT_EQ(r[0] + r[2], 500);
  EXPECT_EQ(r[1], 22);
}

// The author's description is moved under the header and keeps the size it was given; hidden
// picture boxes of a class without a picture stay where they are.
TEST_F(PositioningTop, FoundBoxesKeepWhatIsTheirs) {
  // No picture file is written, so has_picture is off and the layout skips both picture boxes even
  // though their fields may be set.
  ASSERT_NO_FATAL_FAILURE(build_page(600, false,
                                     {Json{{"tevclass", "comment"},
                                           {"varname", "quorvane_top_description"},
                                           {"patching_rect", {300.0, 200.0, 222.0, 66.0}}},
                                      Json{{"tevclass", "panel"},
                                           {"varname", "quorvane_top_picture_panel"},
                                           {"patching_rect", {300.0, 300.0, 31.0, 31.0}}},
                                      Json{{"tevclass", "fpic"},
                                           {"varname", "quorvane_top_picture"},
                                           {"patching_rect", {300.0, 340.0, 23.0, 23.0}}}}));
  EXPECT_EQ(x()->description_created, 0);
  // Only the position changes, from 300, 200 to 10, 57; the size 222 by 66 is the author's.
  EXPECT_EQ(rect("quorvane_top_description"), (Rect{10, 57, 222, 66}));
  EXPECT_EQ(rect("quorvane_top_picture_panel"), (Rect{300, 300, 31, 31}));
  EXPECT_EQ(rect("quorvane_top_picture"), (Rect{300, 340, 23, 23}));
  EXPECT_EQ(rect("quorvane_top_title"), (Rect{10, 8, 485, 20}));
}

// A rebuild after the window was resized fits the header to the new width.
TEST_F(PositioningTop, RebuildRefitsAfterAResize) {
  ASSERT_NO_FATAL_FAILURE(build_page(600, true, {button({200, 300, 120, 20})}));
  // Resizing alone moves nothing here; the double click is what runs the build again with the new
  // width.
  host().set_window(300, 400);
  ASSERT_TRUE(host().dblclick());
  // The panel is now 300 - 10 = 290 wide, and 40 of that lies left of the title, which leaves 250.
  EXPECT_EQ(rect("quorvane_top_title"), (Rect{40, 8, 250, 20}));
  EXPECT_EQ(rect("quorvane_top_digest"), (Rect{10, 36, 280, 20}));
  // The description was found by this build, so it keeps the width of the first build.
  EXPECT_EQ(rect("quorvane_top_description"), (Rect{10, 57, 485, 20}));
  EXPECT_EQ(rect("quorvane_top_ref"), (Rect{175, 22, 120, 20}));
  EXPECT_EQ(rect("quorvane_top_panel"), (Rect{5, 5, 290, 52}));
}

// Null fields are skipped one by one: the others are still placed.
TEST_F(PositioningTop, NullBoxesAreSkipped) {
  ASSERT_NO_FATAL_FAILURE(build_page(600, false, {button({200, 300, 120, 20})}));
  // Only the fields are cleared; the boxes stay in the patcher, so their old rectangles can still
  // be read below.
  x()->top_title = nullptr;
  x()->top_ref = nullptr;
  host().set_window(300, 400);
  // Calling the layout directly keeps a new build from filling the cleared fields again.
  quorvane_positioning_top(x(), host().patcher(), t_rect{0, 0, 300, 400});
  // Title and button still show the numbers for 600, while digest and panel have moved on to those
  // for 300.
  EXPECT_EQ(rect("quorvane_top_title"), (Rect{10, 8, 485, 20}));
  EXPECT_EQ(rect("quorvane_top_ref"), (Rect{380, 22, 120, 20}));
  EXPECT_EQ(rect("quorvane_top_digest"), (Rect{10, 36, 280, 20}));
  EXPECT_EQ(rect("quorvane_top_panel"), (Rect{5, 5, 290, 52}));
}

}  // namespace
