// The see-also section end to end, through the command as a user runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::Json;

// A class with related classes, tutorials (one of them missing) and a vignette: the written
// umenu holds the sections in order, and the section stands where the hidden quorvane box is.
TEST(SeeAlsoBuild, MixedListMakesSectionsAtTheQuorvaneBox) {
  testsupport::TempDir tmp;
  tmp.write("root/docs/vignettes/core/countvig.tevvig.xml",
            "<vignette name=\"Counting in depth\"/>");
  tmp.write("root/docs/tutorials/countchapter10.tevtut.xml",
            "<chapter name=\"Tutorial 10: Loops\"></chapter>");
  tmp.write("docs/countchapter02.tevtut.xml", "<chapter name=\"Tutorial 2: Bangs\"></chapter>");
  tmp.write("docs/counter.tevref.xml",
            testsupport::refxml(
                "counter", "Count the bangs", "Counts upward.",
                {"countchapter10", "Gate", "-", "countvig", "countchapter02", "lostchapter", "+"}));
  Json comment = {{"tevclass", "comment"},
                  {"text", "An author's comment"},
                  {"patching_rect", {20.0, 300.0, 150.0, 20.0}}};
  auto page = tmp.write("pages/counter.tevhelp",
                        testsupport::patcher_json(
                            640, 480, {comment, testsupport::quorvane_box("quorvane", 310, 150)}));

  auto r = testsupport::run_cli({"build", page.string(), "--root", (tmp.path() / "root").string(),
                                 "--path", (tmp.path() / "docs").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  Json out = Json::parse(r.out);
  Json boxes = out["patcher"]["boxes"];
  auto find = [&](const std::string& varname) {
    for (const Json& b : boxes)
      if (b["box"].value("varname", "") == varname) return b["box"];
    return Json();
  };
  EXPECT_EQ(boxes[1]["box"]["hidden"], 1);  // the quorvane box

  Json menu = find("quorvane_see_menu");
  ASSERT_TRUE(menu.is_object()) << r.out;
  EXPECT_EQ(menu["tevclass"], "umenu");
  EXPECT_EQ(menu["items"],
            Json({"(Objects:)", "+", "\\-", "gate", "lostchapter", "<separator>", "(Tutorials:)",
                  "Tutorial 2: Bangs", "Tutorial 10: Loops", "(Vignettes:)", "Counting in depth"}));
  EXPECT_EQ(menu["patching_rect"], Json({315.0, 174.0, 130.0, 20.0}));
  EXPECT_EQ(find("quorvane_see_title")["text"], "See Also:");
  EXPECT_EQ(find("quorvane_see_title")["patching_rect"], Json({315.0, 154.0, 100.0, 20.0}));
  EXPECT_EQ(find("quorvane_see_panel")["patching_rect"], Json({310.0, 150.0, 140.0, 50.0}));
  EXPECT_EQ(find("quorvane_see_panel")["background"], 1);
}

}  // namespace
