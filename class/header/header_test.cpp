// The whole header as `quorvane build` writes it: texts, fonts, colours and rectangles of a
// class with a reference file and a palette picture, and a rebuild of the saved page.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/boxes.h"
#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;
using testsupport::run_cli;

using testsupport::read_file;

using testsupport::boxes_by_varname;
using testsupport::varnames_in_order;

class HeaderBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    picture_ = tmp_.write("root/object-palettes/counter.svg", "<svg/>");
    tmp_.write("docs/counter.tevref.xml",
               testsupport::refxml("counter", "Count the bangs it receives",
                                   "Counts upward from its minimum.\nA second line.", {"+"}));
    page_ =
        tmp_.write("pages/counter.tevhelp",
                   testsupport::patcher_json(640, 480, {testsupport::quorvane_box("quorvane 1")}));
  }
  testsupport::CliResult build(const fs::path& in, const fs::path& out) {
    return run_cli({"build", in.string(), "-o", out.string(), "--root",
                    (tmp_.path() / "root").string(), "--path", (tmp_.path() / "docs").string()});
  }

  testsupport::TempDir tmp_;
  fs::path picture_, page_;
};

struct Expect {
  const char* varname;
  const char* attr;
  Json value;
};

const Json kTitleColor = {0.93, 0.93, 0.97, 1.0};
const Json kRefColor = {0.27, 0.35, 0.47, 1.0};
const Json kTransparent = {0.0, 0.0, 0.0, 0.0};

// Counter is a core class, so the colours are the first row of every table; the window is
// 640 wide, so the widths are the fixed ones.
const Expect kHeader[] = {
    {"quorvane_top_title", "text", "counter"},
    {"quorvane_top_title", "fontname", "Arial"},
    {"quorvane_top_title", "fontsize", 20.871338},
    {"quorvane_top_title", "fontface", 3},
    {"quorvane_top_title", "textcolor", kTitleColor},
    {"quorvane_top_title", "patching_rect", {40.0, 8.0, 455.0, 20.0}},
    {"quorvane_top_digest", "text", "Count the bangs it receives"},
    {"quorvane_top_digest", "fontname", "Arial"},
    {"quorvane_top_digest", "fontsize", 12.754705},
    {"quorvane_top_digest", "fontface", 0},
    {"quorvane_top_digest", "textcolor", kTitleColor},
    {"quorvane_top_digest", "patching_rect", {10.0, 36.0, 485.0, 20.0}},
    // The box's argument 1 keeps the first line of the description.
    {"quorvane_top_description", "text", "Counts upward from its minimum."},
    {"quorvane_top_description", "fontname", "Arial"},
    {"quorvane_top_description", "fontsize", 11.595187},
    {"quorvane_top_description", "fontface", 0},
    {"quorvane_top_description", "patching_rect", {10.0, 57.0, 485.0, 20.0}},
    {"quorvane_top_ref", "text", "open counter reference"},
    {"quorvane_top_ref", "fontname", "Arial"},
    {"quorvane_top_ref", "fontsize", 12.754705},
    {"quorvane_top_ref", "fontface", 3},
    {"quorvane_top_ref", "fontlink", 1},
    {"quorvane_top_ref", "hovercolors", 1},
    {"quorvane_top_ref", "spacing_x", 0},
    {"quorvane_top_ref", "spacing_y", 0},
    {"quorvane_top_ref", "textcolor", kRefColor},
    {"quorvane_top_ref", "textoncolor", kRefColor},
    {"quorvane_top_ref", "textovercolor", {0.4, 0.5, 0.65, 1.0}},
    {"quorvane_top_ref", "bordercolor", kTransparent},
    {"quorvane_top_ref", "bgcolor", kTransparent},
    {"quorvane_top_ref", "bgovercolor", kTransparent},
    {"quorvane_top_ref", "bgoncolor", kTransparent},
    {"quorvane_top_ref", "bgoveroncolor", kTransparent},
    {"quorvane_top_picture_panel", "patching_rect", {10.0, 7.0, 31.0, 31.0}},
    {"quorvane_top_picture_panel", "border", 2},
    {"quorvane_top_picture_panel", "mode", 0},
    {"quorvane_top_picture_panel", "bordercolor", {1.0, 1.0, 1.0, 0.75}},
    {"quorvane_top_picture_panel", "bgcolor", kTransparent},
    {"quorvane_top_picture", "patching_rect", {14.0, 11.0, 23.0, 23.0}},
    {"quorvane_top_picture", "autofit", 1},
    {"quorvane_top_panel", "patching_rect", {5.0, 5.0, 495.0, 52.0}},
    {"quorvane_top_panel", "border", 0},
    {"quorvane_top_panel", "mode", 1},
    {"quorvane_top_panel", "grad1", {0.27, 0.35, 0.47, 1.0}},
    {"quorvane_top_panel", "grad2", {0.85, 0.85, 0.85, 1.0}},
    {"quorvane_top_panel", "background", 1},
};

TEST_F(HeaderBuild, PageCarriesTheHeader) {
  const fs::path out = tmp_.path() / "built" / "counter.tevhelp";
  fs::create_directories(out.parent_path());
  auto r = build(page_, out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Json doc = Json::parse(read_file(out));
  const auto boxes = boxes_by_varname(doc);
  for (const Expect& e : kHeader) {
    SCOPED_TRACE(std::string(e.varname) + " " + e.attr);
    ASSERT_TRUE(boxes.count(e.varname));
    EXPECT_EQ(boxes.at(e.varname).value(e.attr, Json()), e.value);
  }
  // The button keeps the size the host gave it, its right edge on 500.
  const Json ref = boxes.at("quorvane_top_ref")["patching_rect"];
  ASSERT_EQ(ref.size(), 4u);
  EXPECT_EQ(ref[0].get<double>() + ref[2].get<double>(), 500.0);
  EXPECT_EQ(ref[1], 22.0);
  EXPECT_EQ(boxes.at("quorvane_top_picture")["pic"], fs::weakly_canonical(picture_).string());
  // The picture lies behind every box and its frame in front of every box.
  const std::vector<std::string> order = varnames_in_order(doc);
  EXPECT_EQ(order.front(), "quorvane_top_picture");
  EXPECT_EQ(order.back(), "quorvane_top_picture_panel");
}

// The saved page holds every box it needs: building it again adds none and changes nothing.
TEST_F(HeaderBuild, RebuildOfTheSavedPageAddsNoBox) {
  const fs::path once = tmp_.path() / "once" / "counter.tevhelp";
  const fs::path twice = tmp_.path() / "twice" / "counter.tevhelp";
  fs::create_directories(once.parent_path());
  fs::create_directories(twice.parent_path());
  auto r = build(page_, once);
  ASSERT_EQ(r.status, 0) << r.err;
  r = build(once, twice);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json first = Json::parse(read_file(once));
  const Json second = Json::parse(read_file(twice));
  EXPECT_EQ(varnames_in_order(second), varnames_in_order(first));
  EXPECT_EQ(second, first);
}

}  // namespace
