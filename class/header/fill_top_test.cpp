/*
 * Checks which texts and which picture the header boxes carry once a page is built, and in what
 * order they are stacked. Each test first writes the reference file or picture it needs, since the
 * build reads them, then builds a page for the class abc and reads attributes back from the host's
 * boxes. Two tests also point the instance's timing fields at boxes of the page and call
 * quorvane_fill_top directly. The parameterised suite covers how many lines of the description are
 * kept.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "class/header/header.h"
#include "tests/support/boxes.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::Json;

Json comment(const char* varname, const char* text, double y) {
  return testsupport::comment_box(varname, text, {300, y, 100, 20});
}

class FillTop : public testsupport::PageTest {
 protected:
  t_quorvane* x() { return static_cast<t_quorvane*>(instance()); }
  std::string text(const std::string& varname) {
    Json t = attr(varname, "text");
    return t.is_string() ? t.get<std::string>() : "<none>";
  }
};

TEST_F(FillTop, TextsComeFromTheReferenceInformation) {
  write("docs/abc.tevref.xml",
        testsupport::refxml("abc", "Count the bangs", "First line.\nSecond line.", {}));
  build("abc.tevhelp", testsupport::patcher_json(600, 400, {testsupport::quorvane_box()}));
  EXPECT_EQ(text("quorvane_top_title"), "abc");
  EXPECT_EQ(text("quorvane_top_digest"), "Count the bangs");
  EXPECT_EQ(text("quorvane_top_description"), "First line.\nSecond line.");
  EXPECT_EQ(text("quorvane_top_ref"), "open abc reference");
}

// The line count becomes the argument of the quorvane box and the description goes into the
// reference file; the last field is what the description box must then hold.
struct CutCase {
  const char* test_name;
  int lines;
  const char* description;
  const char* shown;
};

// Zero means no cut, a positive count keeps that many lines without the newline that ends the last
// of them, and a negative count keeps one line. Blank lines count too: in EmptyLines the three
// lines are "a" and two empty ones, which leaves "a" and two newlines. In LeadingNewline the first
// line is itself empty, so the text is empty.
const CutCase kCuts[] = {
    {"ZeroKeepsAll", 0, "one\ntwo\nthree", "one\ntwo\nthree"},
    {"OneOfTwo", 1, "one\ntwo", "one"},
    {"TwoOfThree", 2, "one\ntwo\nthree", "one\ntwo"},
    {"TwoWithTrailingNewline", 2, "one\ntwo\n", "one\ntwo"},
    {"ThreeOfThree", 3, "one\ntwo\nthree", "one\ntwo\nthree"},
    {"OneOfOne", 1, "one line", "one line"},
    {"LeadingNewline", 1, "\nlater", ""},
    {"NegativeIsOne", -1, "one\ntwo\nthree", "one"},
    {"VeryNegativeIsOne", -7, "one\ntwo", "one"},
    {"EmptyLines", 3, "a\n\n\nb", "a\n\n"},
};

class Cut : public FillTop, public ::testing::WithParamInterface<CutCase> {};

TEST_P(Cut, DescriptionKeepsTheAskedLines) {
  const CutCase& c = GetParam();
  write("docs/abc.tevref.xml", testsupport::refxml("abc", "D", c.description, {}));
  build("abc.tevhelp",
        testsupport::patcher_json(
            600, 400, {testsupport::quorvane_box("quorvane " + std::to_string(c.lines))}));
  ASSERT_NE(x(), nullptr);
  // The field holds the argument as given, so -7 is still -7 here; it is the cutting of the text
  // that treats it as one line.
  EXPECT_EQ(x()->description_lines, c.lines);
  EXPECT_EQ(text("quorvane_top_description"), c.shown);
  // Every build cuts the text read afresh, so a rebuild shows the same.
  ASSERT_TRUE(host().dblclick());
  EXPECT_EQ(text("quorvane_top_description"), c.shown);
}

// GoogleTest appends test_name to the name of each test, so the names in the table must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Description, Cut, ::testing::ValuesIn(kCuts), [](const auto& param_info) {
  return std::string(param_info.param.test_name);
});

// A reference file without a class attribute documents the class its name names, but gives no
// reference name: the title and both labels stay as they were.
TEST_F(FillTop, WithoutAReferenceNameOnlyDigestAndDescriptionAreSet) {
  write("docs/abc.tevref.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tevref>\n  <digest>Just a digest</digest>\n"
        "  <description>Some text</description>\n</tevref>\n");
  build("abc.tevhelp",
        testsupport::patcher_json(
            600, 400,
            {testsupport::quorvane_box(), Json{{"tevclass", "textbutton"},
                                               {"varname", "quorvane_global_transport"},
                                               {"text", "GT"},
                                               {"patching_rect", {200.0, 300.0, 120.0, 20.0}}}}));
  ASSERT_NE(x(), nullptr);
  // With the field set by hand the fill has a button it could label, so a text that still reads
  // "GT" means the label was withheld for want of a reference name.
  x()->itm_button = box("quorvane_global_transport");
  quorvane_fill_top(x());
  // "ObjectName" is what quorvane_make_top writes into a new title box, while a new reference
  // button gets no text at all; both values therefore show boxes the fill left alone.
  EXPECT_EQ(text("quorvane_top_title"), "ObjectName");
  EXPECT_EQ(text("quorvane_top_digest"), "Just a digest");
  EXPECT_EQ(text("quorvane_top_description"), "Some text");
  EXPECT_EQ(text("quorvane_top_ref"), "<none>");
  EXPECT_EQ(text("quorvane_global_transport"), "GT");
}

// The timing button is labelled with the reference name at hand; the timing title is offered
// "Timing" as an attribute, which the host refuses, so it keeps its own text.
TEST_F(FillTop, TimingButtonLabelAndTitle) {
  write("docs/abc.tevref.xml", testsupport::refxml("abc", "D", "E", {}));
  build("abc.tevhelp",
        testsupport::patcher_json(
            600, 400,
            {testsupport::quorvane_box(), comment("quorvane_itm_title", "Timing:", 320),
             Json{{"tevclass", "textbutton"},
                  {"varname", "quorvane_global_transport"},
                  {"text", "GT"},
                  {"patching_rect", {200.0, 300.0, 120.0, 20.0}}}}));
  ASSERT_NE(x(), nullptr);
  x()->itm_button = box("quorvane_global_transport");
  x()->itm_title = box("quorvane_itm_title");
  quorvane_fill_top(x());
  EXPECT_EQ(text("quorvane_global_transport"), "open GlobalTransport");
  // The colon tells the two texts apart: had the offered "Timing" been taken, it would be gone.
  EXPECT_EQ(text("quorvane_itm_title"), "Timing:");
}

// Without reference information no text is set, but the picture is still shown.
TEST_F(FillTop, NoReferenceInformationStillShowsThePicture) {
  write("root/object-palettes/abc.svg", "<svg/>");
  build("abc.tevhelp", testsupport::patcher_json(600, 400, {testsupport::quorvane_box()}));
  ASSERT_NE(x(), nullptr);
  EXPECT_EQ(text("quorvane_top_title"), "ObjectName");
  EXPECT_EQ(text("quorvane_top_digest"), "<none>");
  EXPECT_EQ(text("quorvane_top_ref"), "<none>");
  // This has to stop the test on failure, because picture_path is set only when the check succeeds
  // and the next line dereferences it.
  ASSERT_EQ(x()->has_picture, 1);
  EXPECT_EQ(attr("quorvane_top_picture", "pic"), x()->picture_path->s_name);
}

// The frame comes to the front and the picture goes to the back, whatever order the author's
// boxes had.
TEST_F(FillTop, PictureBehindEverythingAndFrameInFront) {
  write("root/object-palettes/abc.svg", "<svg/>");
  // Both picture boxes start in the middle of the list, the frame ahead of the picture, so neither
  // end position can be left over from the page as written.
  build("abc.tevhelp",
        testsupport::patcher_json(600, 400,
                                  {comment("first", "x", 100), testsupport::quorvane_box(),
                                   Json{{"tevclass", "panel"},
                                        {"varname", "quorvane_top_picture_panel"},
                                        {"patching_rect", {0.0, 0.0, 31.0, 31.0}}},
                                   Json{{"tevclass", "fpic"},
                                        {"varname", "quorvane_top_picture"},
                                        {"patching_rect", {0.0, 0.0, 23.0, 23.0}}},
                                   comment("last", "y", 140)}));
  // The list runs from the rearmost box to the frontmost, so front() is the box behind the others
  // and back() the one lying over them.
  const std::vector<t_box*> order = host().boxes();
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), box("quorvane_top_picture"));
  EXPECT_EQ(order.back(), box("quorvane_top_picture_panel"));
  EXPECT_EQ(attr("quorvane_top_picture", "pic"), x()->picture_path->s_name);
}

}  // namespace
