// The see-also layout: fixed rectangles from the quorvane box's place, the panel behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "class/seealso/seealso.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::Json;

// Gives the tests below a built help page on which they compare the section's boxes with exact
// rectangles.
class PositioningSeeAlsos : public testsupport::PageTest {
 protected:
  // The cast opens the object's own fields, which the last test needs to clear see_panel by hand.
  t_quorvane* q() { return static_cast<t_quorvane*>(instance()); }
};

struct Anchor {
  double x, y, width, height;
};

// Boxes that the author moved and resized are put back; the anchor's size never counts.
TEST_F(PositioningSeeAlsos, SectionTakesTheQuorvaneBoxPlace) {
  // The first two anchors share a corner and differ only in size, so equal results show that the
  // size is ignored. The others cover the origin and a negative, fractional corner, which must be
  // neither clamped nor rounded.
  const Anchor anchors[] = {
      {100, 200, 80, 22}, {100, 200, 300, 7}, {0, 0, 80, 22}, {-30, 12.5, 80, 22}};
  // Each box differs from the layout in place and size, and the panel starts with background 0, so
  // a section left as loaded would fail.
  const std::vector<Json> moved = {
      {{"tevclass", "comment"},
       {"varname", "quorvane_see_title"},
       {"patching_rect", {400.0, 10.0, 33.0, 44.0}}},
      {{"tevclass", "umenu"},
       {"varname", "quorvane_see_menu"},
       {"patching_rect", {400.0, 60.0, 300.0, 44.0}}},
      {{"tevclass", "panel"},
       {"varname", "quorvane_see_panel"},
       {"background", 0},
       {"patching_rect", {400.0, 90.0, 10.0, 10.0}}},
  };
  for (const Anchor& a : anchors) {
    for (bool adopted : {false, true}) {
      SCOPED_TRACE(std::to_string(a.x) + ", " + std::to_string(a.y) + ", " +
                   std::to_string(a.width) + ", " + std::to_string(a.height) +
                   (adopted ? " adopted" : " created"));
      Json qbox = testsupport::quorvane_box("quorvane", a.x, a.y);
      qbox["patching_rect"] = {a.x, a.y, a.width, a.height};
      std::vector<Json> boxes = {qbox};
      if (adopted) boxes.insert(boxes.end(), moved.begin(), moved.end());
      build("abc.tevhelp", testsupport::patcher_json(640, 480, boxes));
      // For the anchor at 100, 200 the title lands at 105, 204, the menu at 105, 224 and the panel
      // at 100, 200.
      EXPECT_EQ(rect("quorvane_see_title"), (std::vector<double>{a.x + 5, a.y + 4, 100, 20}));
      EXPECT_EQ(rect("quorvane_see_menu"), (std::vector<double>{a.x + 5, a.y + 24, 130, 20}));
      EXPECT_EQ(rect("quorvane_see_panel"), (std::vector<double>{a.x, a.y, 140, 50}));
      EXPECT_EQ(attr("quorvane_see_panel", "background"), 1);
    }
  }
}

// Without a panel the title and the menu are still placed.
TEST_F(PositioningSeeAlsos, MissingPanelIsSkipped) {
  build("abc.tevhelp", testsupport::patcher_json(640, 480, {testsupport::quorvane_box()}));
  ASSERT_NE(q(), nullptr);
  // The build has already laid the section out, so the boxes are moved away first; otherwise the
  // expectations could hold without the direct call.
  ASSERT_TRUE(host().move_box(box("quorvane_see_title"), 300, 300));
  ASSERT_TRUE(host().move_box(box("quorvane_see_menu"), 300, 330));
  ASSERT_TRUE(host().move_box(box("quorvane_see_panel"), 300, 360));
  t_box* panel = q()->see_panel;
  // Only the object's pointer is cleared. The box stays in the patcher, so its rectangle can still
  // be read afterwards.
  q()->see_panel = nullptr;
  quorvane_positioning_seealsos(q(), host().patcher(), t_rect{50, 60, 1, 1});
  q()->see_panel = panel;
  EXPECT_EQ(rect("quorvane_see_title"), (std::vector<double>{55, 64, 100, 20}));
  EXPECT_EQ(rect("quorvane_see_menu"), (std::vector<double>{55, 84, 130, 20}));
  // The panel keeps the corner it was moved to and the 140 by 50 size from the build.
  EXPECT_EQ(rect("quorvane_see_panel"), (std::vector<double>{300, 360, 140, 50}));
}

}  // namespace
