/*
 * Drives the `render` command through run_cli and checks the SVG it writes, mostly by parsing the
 * picture and asking for boxes by varname. The fixture owns a temporary folder: a test first puts
 * a class reference under its root, then writes a patcher, then renders it into an Svg whose XPath
 * queries give positions, colours and texts. Header colours are tested once per class family, and
 * the pulse is compared with a trace that `play` prints for the same patcher. The last test needs
 * no fixture: it renders the example pages, compares the areas of their sections and hands the
 * pictures to rsvg-convert.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/boxes.h"
#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using headless::Json;
using testsupport::run_cli;

using testsupport::read_file;

// Cuts `s` at each `sep`. Empty fields between two separators are kept, but getline yields nothing
// after a final separator, so "a;;b;" gives "a", "" and "b", and an empty string gives no fields.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) out.push_back(part);
  return out;
}

// "rgb(27%,35%,47%)" as three fractions; empty when the text is no such colour.
std::vector<double> rgb(const std::string& text) {
  double r, g, b;
  // In the format %% matches one literal percent sign. A caller sees a mismatch as an empty
  // vector, which then fails the size check in expect_color instead of being compared as a colour.
  if (std::sscanf(text.c_str(), "rgb(%lf%%,%lf%%,%lf%%)", &r, &g, &b) != 3) return {};
  return {r / 100, g / 100, b / 100};
}

// Reads numbers separated by white space and stops at the first thing that is not one. An
// attribute that is absent reads as "" in pugixml and so gives an empty vector, which is why
// callers check the size before indexing.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  double d;
  while (in >> d) v.push_back(d);
  return v;
}

void expect_color(const std::vector<double>& got, const std::vector<double>& want) {
  // ASSERT leaves only this helper, not the calling test; here it keeps the loop from indexing a
  // colour that could not be parsed.
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], 1e-6) << "channel " << i;
}

// The text of a text element, its spans included.
std::string text_of(const pugi::xml_node& text) {
  std::string s;
  // Spans are joined with line breaks by recursion: two spans "one" and "two" give "one\ntwo",
  // with no break before the first. Children of other kinds, such as an animate element, add
  // nothing.
  for (pugi::xml_node n : text.children()) {
    if (n.type() == pugi::node_pcdata)
      s += n.value();
    else if (std::string(n.name()) == "tspan")
      s += (s.empty() ? "" : "\n") + text_of(n);
  }
  return s;
}

// The area a drawn box takes ("data-rect"), or empty.
std::vector<double> area(const pugi::xml_node& g) {
  // A null node is allowed: its attribute reads as "", so a box that was not drawn has an empty
  // area.
  return numbers(g.attribute("data-rect").value());
}

// Rectangles are x, y, width, height. The comparisons are strict, so shared edges do not count:
// {0,0,10,10} and {10,0,5,5} fail at 10 < 0 + 10. An empty area overlaps nothing, so a test that
// must notice an undrawn box has to check the size itself.
bool overlap(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == 4 && b.size() == 4 && a[0] < b[0] + b[2] && b[0] < a[0] + a[2] &&
         a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

// The document owns the nodes that the queries return, so an Svg must outlive each xml_node taken
// from it. `ok` stays false until RenderCommand::render has parsed a picture.
struct Svg {
  pugi::xml_document doc;
  bool ok = false;

  pugi::xml_node box(const std::string& varname) const {
    // The name goes into the XPath unescaped, so it must not hold a single quote. With no match
    // the result is a null node, which tests as false and on which further child and attribute
    // calls are harmless.
    return doc.select_node(("//*[@data-varname='" + varname + "']").c_str()).node();
  }
  // The groups of the drawn boxes in drawing order.
  std::vector<pugi::xml_node> boxes() const {
    std::vector<pugi::xml_node> v;
    for (auto x : doc.select_nodes("//*[@data-box]")) v.push_back(x.node());
    return v;
  }
  // Where the box of that varname is drawn among the others, -1 when not drawn.
  int position(const std::string& varname) const {
    // SVG paints later elements over earlier ones, so a smaller position means further behind. The
    // -1 for an undrawn box is also smaller than any real position, so an EXPECT_LT alone does not
    // prove that its left side was drawn.
    auto all = boxes();
    for (size_t i = 0; i < all.size(); i++)
      if (varname == all[i].attribute("data-varname").value()) return (int)i;
    return -1;
  }
  pugi::xml_node by_id(const std::string& id) const {
    return doc.select_node(("//*[@id='" + id + "']").c_str()).node();
  }
};

// `extra` carries the attributes a test cares about, such as varname, text or hidden; it is taken
// by value so that it can be moved on.
Json box_json(const std::string& cls, const std::vector<double>& r, Json extra = Json::object()) {
  return testsupport::box_of(cls, "", r, std::move(extra));
}

// GoogleTest makes a new fixture object for each test, so each one has its own temporary folder
// and no reference or page is carried over from another.
class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root()); }
  fs::path root() const { return tmp.path() / "root"; }

  // Writes root()/refs/CLASS.tevref.xml for `cls` with two see-also classes.
  void reference(const std::string& cls, const std::string& digest = "Draw lines with ink") {
    tmp.write(
        "root/refs/" + cls + ".tevref.xml",
        testsupport::refxml(cls, digest, "A first line.\nA second line.", {"inkpot", "blotter"}));
  }
  // Puts the quorvane box in front of the test's own boxes, so it has index 0 and theirs start at
  // 1. The data-box checks rely on this order. The vector is a copy, so the caller's list stays as
  // it was.
  fs::path page(const std::string& name, std::vector<Json> boxes, double width = 600) {
    boxes.insert(boxes.begin(), testsupport::quorvane_box("quorvane", 20, 300));
    return tmp.write("pages/" + name, testsupport::patcher_json(width, 420, boxes));
  }
  testsupport::CliResult render(const fs::path& patcher, Svg* svg,
                                const std::string& root_dir = "") {
    // The picture is named after the page, so quill.tevhelp becomes quill.svg in the temporary
    // folder, and a second page with the same stem would overwrite it.
    fs::path out = tmp.path() / (patcher.stem().string() + ".svg");
    auto r = run_cli({"render", patcher.string(), "-o", out.string(), "--root",
                      root_dir.empty() ? root().string() : root_dir});
    // Nothing is parsed after a failed run, so a test checks the status first and then `ok`. The
    // cast is needed because pugixml returns a result object here, not a bool.
    if (r.status == 0) svg->ok = (bool)svg->doc.load_file(out.c_str());
    return r;
  }

  testsupport::TempDir tmp;
};

// ---- the header and its colours, by the family of the documented class

struct Family {
  // What the header should look like for one class: both gradient colours, the opacity of the
  // second, the title colour and the window colour, with channels as fractions from 0 to 1.
  const char* cls;
  std::vector<double> grad1, grad2;
  double grad2_alpha;
  std::vector<double> title, window;
};

// One class name for each naming pattern: plain, ending in a tilde, and with the prefixes "lum."
// and "kelo.". Only the "lum." row has a translucent second colour, and only the "kelo." row has a
// window that is not white.
const Family kFamilies[] = {
    {"quill", {0.27, 0.35, 0.47}, {0.85, 0.85, 0.85}, 1, {0.93, 0.93, 0.97}, {1, 1, 1}},
    {"quill~", {0.88, 0.98, 0.78}, {0.9, 0.9, 0.9}, 1, {0.2, 0.2, 0.2}, {1, 1, 1}},
    {"lum.quill", {0.86, 0.86, 0.75}, {0.78, 0.84, 0.86}, 0.7, {0.27, 0.35, 0.47}, {1, 1, 1}},
    {"kelo.quill",
     {0.42, 0.45, 0.53},
     {0.27, 0.35, 0.47},
     1,
     {0.93, 0.93, 0.97},
     {0.67, 0.7, 0.72}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Family.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Family& f, std::ostream* os) { *os << f.cls; }

// RenderCommand already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class RenderFamily : public RenderCommand, public ::testing::WithParamInterface<Family> {};

TEST_P(RenderFamily, HeaderPanelGradientAndTitle) {
  const Family& f = GetParam();
  // The reference must exist under the root before the page is rendered, since the digest expected
  // at the end of this test comes from it.
  reference(f.cls);
  Svg svg;
  auto r = render(page(std::string(f.cls) + ".tevhelp", {}), &svg);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(svg.ok);

  pugi::xml_node window = svg.doc.select_node("//rect[@data-role='window']").node();
  expect_color(rgb(window.attribute("fill").value()), f.window);

  pugi::xml_node panel = svg.box("quorvane_top_panel").child("rect");
  ASSERT_TRUE(panel);
  EXPECT_EQ(
      numbers(std::string(panel.attribute("x").value()) + " " + panel.attribute("y").value() + " " +
              panel.attribute("width").value() + " " + panel.attribute("height").value()),
      (std::vector<double>{5, 5, 495, 52}));
  std::string fill = panel.attribute("fill").value();
  // rfind with position 0 can match only at the start, so this tests for a prefix without
  // searching the whole string. ASSERT is used because the next line cuts the string by fixed
  // offsets.
  ASSERT_EQ(fill.rfind("url(#", 0), 0u) << fill;
  // Takes the id out of the reference: "url(#g1)" has 8 characters, so substr(5, 2) gives "g1",
  // dropping the five in front and the closing bracket.
  pugi::xml_node gradient = svg.by_id(fill.substr(5, fill.size() - 6));
  ASSERT_STREQ(gradient.name(), "linearGradient");
  std::vector<pugi::xml_node> stops;
  for (auto s : gradient.children("stop")) stops.push_back(s);
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_STREQ(stops[0].attribute("offset").value(), "0");
  EXPECT_STREQ(stops[1].attribute("offset").value(), "1");
  expect_color(rgb(stops[0].attribute("stop-color").value()), f.grad1);
  expect_color(rgb(stops[1].attribute("stop-color").value()), f.grad2);
  EXPECT_FALSE(stops[0].attribute("stop-opacity"));
  // A missing opacity reads as 1, so the opaque families pass with or without the attribute, while
  // 0.7 can only come from one that was written.
  EXPECT_DOUBLE_EQ(stops[1].attribute("stop-opacity").as_double(1), f.grad2_alpha);

  pugi::xml_node title = svg.box("quorvane_top_title").child("text");
  EXPECT_EQ(text_of(title), f.cls);
  expect_color(rgb(title.attribute("fill").value()), f.title);
  EXPECT_STREQ(title.attribute("font-weight").value(), "bold");
  EXPECT_STREQ(title.attribute("font-style").value(), "italic");
  EXPECT_EQ(text_of(svg.box("quorvane_top_digest").child("text")), "Draw lines with ink");
}

INSTANTIATE_TEST_SUITE_P(Families, RenderFamily, ::testing::ValuesIn(kFamilies),
                         [](const auto& param_info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique: "quill~" becomes "quill_" and "lum.quill" becomes
                           // "lum_quill". Two classes that differ only in punctuation would
                           // collide.
                           std::string n = param_info.param.cls;
                           for (char& c : n)
                             if (!isalnum((unsigned char)c)) c = '_';
                           return n;
                         });

// ---- what is drawn, and in which order

TEST_F(RenderCommand, BackgroundLayerFirstThenStackingOrderAndHiddenBoxesNotAtAll) {
  reference("quill");
  Svg svg;
  auto r = render(
      page(
          "quill.tevhelp",
          {
              box_json("comment", {20, 150, 100, 20}, {{"varname", "front_a"}, {"text", "first"}}),
              box_json("panel", {10, 140, 300, 80}, {{"varname", "behind"}, {"background", 1}}),
              box_json("comment", {20, 180, 100, 20}, {{"varname", "front_c"}, {"text", "second"}}),
              box_json("comment", {20, 210, 100, 20},
                       {{"varname", "secret"}, {"text", "not for readers"}, {"hidden", 1}}),
              box_json("panel", {200, 140, 50, 50}, {{"varname", "secret_panel"}, {"hidden", 1}}),
              // No picture for this class: the build hides the author's frame.
              box_json("panel", {10, 7, 31, 31}, {{"varname", "quorvane_top_picture_panel"}}),
          }),
      &svg);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(svg.ok);

  // "behind" comes after "front_a" in the patcher, at index 2 against 1, yet has to be drawn
  // first, because its background flag puts it in the rear layer.
  EXPECT_LT(svg.position("behind"), svg.position("front_a"));
  EXPECT_LT(svg.position("quorvane_top_panel"), svg.position("front_a"));
  EXPECT_LT(svg.position("quorvane_see_panel"), svg.position("front_a"));
  EXPECT_LT(svg.position("front_a"), svg.position("front_c"));
  EXPECT_LT(svg.position("quorvane_top_title"), svg.position("quorvane_top_ref"));
  // Within each layer the stacking order holds; the two layers do not mix.
  bool foreground = false;
  // Walks the drawn boxes once. The first box that is not in the rear layer switches to the
  // foreground and resets `last`, so that front_a with index 1 may follow a rear box with a higher
  // index.
  int last = -1;
  for (auto g : svg.boxes()) {
    // The rear boxes are listed by name, so a further background box on this page must be added
    // here; otherwise it would count as the start of the foreground.
    bool behind = g.attribute("data-varname").value() == std::string("behind") ||
                  g.attribute("data-varname").value() == std::string("quorvane_top_panel") ||
                  g.attribute("data-varname").value() == std::string("quorvane_see_panel");
    int index = g.attribute("data-box").as_int();
    if (!behind && !foreground) {
      foreground = true;
      last = -1;
    }
    // Once the foreground has begun, a rear box fails here, because `behind` is true while
    // !foreground is false.
    EXPECT_EQ(behind, !foreground) << "box " << index;
    EXPECT_GT(index, last);
    last = index;
  }

  for (const char* hidden : {"secret", "secret_panel", "quorvane_top_picture_panel"})
    EXPECT_FALSE(svg.box(hidden)) << hidden;
  // Searches the raw file, not the parsed boxes, so the hidden text may not turn up in an
  // attribute or an XML comment either.
  std::string all = read_file(tmp.path() / "quill.svg");
  EXPECT_EQ(all.find("not for readers"), std::string::npos);
  // The quorvane box hides itself; nothing of it is drawn.
  EXPECT_FALSE(svg.doc.select_node("//*[@data-box='0']"));
}

TEST_F(RenderCommand, ClosedMenusShowTheirChosenRow) {
  struct Case {
    const char* name;
    Json items;
    Json active;        // null: no "activeindex"
    const char* shown;  // nullptr: no text at all
  };
  // An index past the last row, 5 with two rows, falls back to the first row just as a missing
  // index does. The row "a < b & c" must come back unchanged after parsing, which holds only if it
  // was escaped in the picture.
  const Case cases[] = {
      {"chosen", {"red", "green", "blue"}, 1, "green"},
      {"none chosen", {"red", "green", "blue"}, Json(), "red"},
      {"chosen beyond the rows", {"red", "green"}, 5, "red"},
      {"minus row", {"\\-", "x"}, 0, "-"},
      {"markup in a row", {"a < b & c"}, 0, "a < b & c"},
      {"no rows", Json::array(), 0, nullptr},
  };
  reference("quill");
  std::vector<Json> boxes;
  for (size_t i = 0; i < std::size(cases); i++) {
    Json extra = {{"varname", "menu" + std::to_string(i)}, {"items", cases[i].items}};
    // Null leaves the key out altogether, which is a different input from an index of 0.
    if (!cases[i].active.is_null()) extra["activeindex"] = cases[i].active;
    // The menus are 20 high and start 30 apart, at 150, 180, 210 and so on, so none covers the
    // next.
    boxes.push_back(box_json("umenu", {300, 150.0 + 30 * (double)i, 120, 20}, extra));
  }
  Svg svg;
  auto r = render(page("quill.tevhelp", boxes), &svg);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(svg.ok);
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].name);
    pugi::xml_node g = svg.box("menu" + std::to_string(i));
    ASSERT_TRUE(g);
    pugi::xml_node text = g.select_node(".//text").node();
    // With no rows either a missing text element or an empty one will do. The `continue` also
    // keeps the null `shown` out of the string comparison below.
    if (!cases[i].shown) {
      EXPECT_TRUE(!text || text_of(text).empty());
      continue;
    }
    EXPECT_EQ(text_of(text), cases[i].shown);
  }
  // The see-also menu after the build, closed: its first row, the header of the classes.
  EXPECT_EQ(text_of(svg.box("quorvane_see_menu").select_node(".//text").node()), "(Objects:)");
}

TEST_F(RenderCommand, CommentsWrapAtTheirWidthAndGrowDownward) {
  reference("quill");
  const std::string words =
      "Every word of this comment is drawn, wrapped at the width of its box, and the box "
      "grows downward until the last line shows.";
  Svg svg;
  auto r = render(page("quill.tevhelp",
                       {
                           box_json("comment", {20, 150, 120, 20},
                                    {{"varname", "long"},
                                     {"text", words},
                                     {"bgcolor", {1.0, 1.0, 0.8, 1.0}},
                                     {"fontname", "Courier"},
                                     {"fontsize", 15},
                                     {"fontface", 2},
                                     {"textcolor", {0.5, 0.0, 0.25, 1.0}}}),
                           box_json("comment", {200, 150, 300, 20},
                                    {{"varname", "lines"}, {"text", "one\ntwo\n\nfour"}}),
                       }),
                  &svg);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(svg.ok);

  pugi::xml_node g = svg.box("long");
  pugi::xml_node text = g.child("text");
  std::vector<pugi::xml_node> spans;
  for (auto s : text.children("tspan")) spans.push_back(s);
  // A 120 wide box cannot hold the sentence in a few lines, so more than three spans show that it
  // wrapped. The check also makes the later call to back() valid.
  ASSERT_GT(spans.size(), 3u);
  std::string joined;
  for (size_t i = 0; i < spans.size(); i++) {
    // The space at a wrap is not drawn, so joining the lines with one space must give back the
    // original text; a lost, repeated or split word would show up in the comparison.
    joined += (i ? " " : "") + std::string(spans[i].child_value());
    if (i) {
      double step = spans[i].attribute("y").as_double() - spans[i - 1].attribute("y").as_double();
      EXPECT_NEAR(step, 18, 1e-9);  // 1.2 lines of 15
    }
  }
  EXPECT_EQ(joined, words);
  std::vector<double> a = area(g);
  ASSERT_EQ(a.size(), 4u);
  // The y of a text line is its baseline. The box was given a height of 20, but four lines at a
  // step of 18 already span 54 between first and last baseline, so this holds only if the area has
  // grown.
  EXPECT_GE(a[1] + a[3], spans.back().attribute("y").as_double());
  pugi::xml_node bg = g.child("rect");
  EXPECT_DOUBLE_EQ(bg.attribute("height").as_double(), a[3]);
  // Only the start is compared, so fallback fonts may follow the quoted name.
  EXPECT_EQ(std::string(text.attribute("font-family").value()).rfind("'Courier'", 0), 0u);
  EXPECT_STREQ(text.attribute("font-size").value(), "15");
  EXPECT_STREQ(text.attribute("font-style").value(), "italic");
  // Face 2 is italic alone, so no weight may be written.
  EXPECT_FALSE(text.attribute("font-weight"));
  expect_color(rgb(text.attribute("fill").value()), {0.5, 0, 0.25});

  // Line breaks start new lines; an empty line keeps its place.
  std::vector<std::string> shown;
  for (auto s : svg.box("lines").child("text").children("tspan")) shown.push_back(s.child_value());
  // The empty third line gets no span of its own, so three spans stand for four lines; its place
  // shows only in the gap measured below.
  EXPECT_EQ(shown, (std::vector<std::string>{"one", "two", "four"}));
  auto ys = svg.box("lines").child("text").children("tspan");
  std::vector<double> y;
  for (auto s : ys) y.push_back(s.attribute("y").as_double());
  ASSERT_EQ(y.size(), 3u);
  // From "two" to "four" is two line steps, from "one" to "two" is one: with a step of 18 the gaps
  // would be 36 and 18.
  EXPECT_NEAR(y[2] - y[1], 2 * (y[1] - y[0]), 1e-9);
}

TEST_F(RenderCommand, PicturesAreFittedAndObjectBoxesShowTheirText) {
  reference("quill");
  // The picture is twice as wide as high, so fitting it into a square box can be told apart from
  // stretching it. The page has no box for it; the build adds quorvane_top_picture.
  tmp.write("root/object-palettes/quill.svg",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"32\">"
            "<rect width=\"64\" height=\"32\" fill=\"teal\"/></svg>");
  fs::path outside =
      tmp.write("elsewhere/private.svg",
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>");
  Svg svg;
  auto r = render(page("quill.tevhelp",
                       {
                           box_json("fpic", {300, 150, 40, 40},
                                    {{"varname", "from_outside"}, {"pic", outside.string()}}),
                           box_json("newobj", {20, 150, 90, 22},
                                    {{"varname", "demo"}, {"text", "inkpot 3 <wet>"}}),
                       }),
                  &svg);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(svg.ok);

  pugi::xml_node image = svg.box("quorvane_top_picture").child("image");
  ASSERT_TRUE(image);
  EXPECT_EQ(
      numbers(std::string(image.attribute("x").value()) + " " + image.attribute("y").value() + " " +
              image.attribute("width").value() + " " + image.attribute("height").value()),
      (std::vector<double>{14, 11, 23, 23}));
  // "meet" scales the picture to fit whole: 64 by 32 in a square of 23 is drawn 23 by 11.5,
  // centred, with nothing cut off.
  EXPECT_STREQ(image.attribute("preserveAspectRatio").value(), "xMidYMid meet");
  // The picture is embedded as data, so the SVG does not depend on the file in the documentation
  // folder.
  EXPECT_EQ(
      std::string(image.attribute("xlink:href").value()).rfind("data:image/svg+xml;base64,", 0),
      0u);
  // The picture frame is drawn over the picture.
  EXPECT_LT(svg.position("quorvane_top_picture"), svg.position("quorvane_top_picture_panel"));
  // A file outside the documentation folders is not pulled into the page.
  EXPECT_FALSE(svg.box("from_outside").child("image"));

  pugi::xml_node demo = svg.box("demo");
  ASSERT_TRUE(demo);
  EXPECT_STREQ(demo.attribute("data-class").value(), "newobj");
  EXPECT_EQ(area(demo), (std::vector<double>{20, 150, 90, 22}));
  EXPECT_EQ(text_of(demo.select_node(".//text").node()), "inkpot 3 <wet>");
}

// ---- the pulse: one swing of the host's own clock, repeated without end

TEST_F(RenderCommand, PulseAnimationIsTheHostsTraceOfOneSwing) {
  reference("quill");
  fs::path p = page("quill.tevhelp", {box_json("textbutton", {300, 300, 140, 20},
                                               {{"varname", "quorvane_global_transport"}})});
  // Plays the same patcher for 3300 ms, one full swing, and prints each textcolor change as a line
  // of JSON. This trace is the reference for the animation, so both commands must get the same
  // root.
  auto play = run_cli(
      {"play", p.string(), "--root", root().string(), "--trace", "textcolor", "--do", "wait 3300"});
  ASSERT_EQ(play.status, 0) << play.err;
  // The colours the host set on each button within one swing, the last of each instant.
  std::map<std::string, std::vector<std::pair<double, std::vector<double>>>> trace;
  for (const auto& line : split(play.out, '\n')) {
    if (line.empty()) continue;
    Json e = Json::parse(line);
    if (e["event"] != "attr" || e["attr"] != "textcolor") continue;
    double t = e["t"].get<double>();
    // A setting at 3300 or later already belongs to the next swing, which the animation covers by
    // repeating.
    if (t >= 3300) continue;
    auto& track = trace[e["box"].get<std::string>()];
    std::vector<double> c = {e["value"][0], e["value"][1], e["value"][2]};
    // When a button is set twice at one instant, only the later colour can be seen, so it replaces
    // the earlier one instead of adding an entry.
    if (!track.empty() && track.back().first == t)
      track.back().second = c;
    else
      track.push_back({t, c});
  }

  Svg svg;
  auto r = render(p, &svg);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(svg.ok);
  for (const char* button : {"quorvane_top_ref", "quorvane_global_transport"}) {
    SCOPED_TRACE(button);
    const auto& want = trace[button];
    // A button missing from the trace gets an empty entry from operator[] and fails here, before
    // anything is indexed.
    ASSERT_EQ(want.size(), 22u);  // eleven steps out and eleven back
    pugi::xml_node anim = svg.box(button).select_node(".//text/animate").node();
    ASSERT_TRUE(anim);
    EXPECT_STREQ(anim.attribute("attributeName").value(), "fill");
    EXPECT_STREQ(anim.attribute("calcMode").value(), "discrete");
    EXPECT_STREQ(anim.attribute("dur").value(), "3.3s");
    EXPECT_STREQ(anim.attribute("repeatCount").value(), "indefinite");
    auto values = split(anim.attribute("values").value(), ';');
    auto times = split(anim.attribute("keyTimes").value(), ';');
    ASSERT_EQ(values.size(), times.size());
    // A swing that starts later than 0 is preceded by the resting colour.
    size_t lead = values.size() - want.size();
    // The subtraction is unsigned: 23 values against 22 settings give 1, but 21 would wrap to a
    // huge number, which this check stops before it is used as an offset.
    ASSERT_LE(lead, 1u);
    // SVG wants the first key time to be 0, so a swing whose first setting comes later needs the
    // extra entry in front.
    EXPECT_EQ(std::stod(times[0]), 0.0);
    for (size_t i = 0; i < want.size(); i++) {
      SCOPED_TRACE("setting " + std::to_string(i));
      // Key times are fractions of the duration, so 0.5 stands for 1650 ms. The tolerance of 0.01
      // ms leaves room for the rounding of the printed fractions.
      EXPECT_NEAR(std::stod(times[i + lead]) * 3300, want[i].first, 0.01);
      std::vector<double> got = rgb(values[i + lead]);
      ASSERT_EQ(got.size(), 3u);
      for (size_t k = 0; k < 3; k++) EXPECT_NEAR(got[k], want[i].second[k], 1e-6);
    }
  }
}

// ---- input that cannot be drawn

TEST_F(RenderCommand, UnusableInputIsRefusedWithStatus2AndChangesNothing) {
  reference("quill");
  fs::path p = page("quill.tevhelp", {});
  std::string before = read_file(p);
  fs::path broken = tmp.write("pages/broken.tevhelp", "{\"patcher\": 3}");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // the start of the message on standard error
  };
  // Messages are compared from their first character. In the last case render_page puts the page's
  // report ahead of the write error, so that case needs the root with the quill reference to keep
  // the report empty.
  const Case cases[] = {
      {"no output",
       {"render", p.string()},
       "quorvane render: --output is missing (see quorvane render --help)\n"},
      {"no such patcher",
       {"render", (tmp.path() / "none.tevhelp").string(), "-o", (tmp.path() / "a.svg").string()},
       "quorvane render: " + (tmp.path() / "none.tevhelp").string() + ": cannot open"},
      {"not a patcher",
       {"render", broken.string(), "-o", (tmp.path() / "b.svg").string()},
       "quorvane render: " + broken.string() + ":1:13: "},
      {"output over the patcher",
       {"render", p.string(), "-o", p.string()},
       "quorvane render: " + p.string() + ": the picture would replace the patcher itself"},
      {"output folder missing",
       {"render", p.string(), "-o", (tmp.path() / "no" / "c.svg").string(), "--root",
        root().string()},
       "quorvane render: " + (tmp.path() / "no" / "c.svg").string() + ": cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_cli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // Covers the case where the output names the patcher itself: the refusal has to come before
  // anything is written.
  EXPECT_EQ(read_file(p), before);

  // "-" writes the picture to standard output.
  auto r = run_cli({"render", p.string(), "-o", "-", "--root", root().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(r.out.c_str()));
  EXPECT_STREQ(doc.document_element().name(), "svg");
}

// ---- the example documentation

// Every example help page, drawn and handed to an independent SVG renderer.
TEST(ExamplePages, RenderAndConvertWithNothingOverlappingTheSections) {
  const fs::path source = QUORVANE_SOURCE_DIR;
  const fs::path examples = source / "examples";
  std::vector<fs::path> pages;
  for (auto& e : fs::recursive_directory_iterator(examples))
    if (e.path().extension() == ".tevhelp") pages.push_back(e.path());
  // Directory iteration has no fixed order; sorting makes the pages run in the same order each
  // time.
  std::sort(pages.begin(), pages.end());
  // Without a minimum, a moved or empty examples folder would let the loop pass with nothing
  // tested.
  ASSERT_GE(pages.size(), 8u);
  // The shell's exit status tells whether the program is there. A missing converter fails the test
  // through EXPECT, but the layout checks still run and only the conversion is skipped.
  bool converter = std::system("rsvg-convert --version >/dev/null 2>&1") == 0;
  EXPECT_TRUE(converter) << "rsvg-convert (librsvg2-bin) is missing";
  testsupport::TempDir tmp;

  for (const fs::path& page : pages) {
    SCOPED_TRACE(page.string());
    // Pages with the same stem in different folders share one output name; that works because each
    // picture is read before the next page is rendered.
    std::string name = page.stem().string();
    fs::path svg_file = tmp.path() / (name + ".svg");
    auto r = run_cli(
        {"render", page.string(), "-o", svg_file.string(), "--root", (examples / "docs").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The headless host cannot make the demonstrated classes; nothing else may go wrong.
    for (const auto& line : split(r.err, '\n')) {
      if (!line.empty()) {
        EXPECT_NE(line.find("no module provides the class "), std::string::npos) << line;
      }
    }

    Svg svg;
    ASSERT_TRUE(svg.doc.load_file(svg_file.c_str()));
    // The header on top; the see-also section where the quorvane box was.
    std::vector<double> top = area(svg.box("quorvane_top_panel"));
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[1], 5);
    Json patcher = Json::parse(read_file(page))["patcher"];
    std::vector<double> anchor;
    std::vector<double> transport;
    for (const auto& b : patcher["boxes"]) {
      const Json& box = b["box"];
      // value() gives "" for a box without text, so such boxes are simply passed over. If several
      // texts start with "quorvane", the last one sets the anchor.
      if (box.value("text", "").rfind("quorvane", 0) == 0)
        anchor = box["patching_rect"].get<std::vector<double>>();
      if (box.value("varname", "") == "quorvane_global_transport")
        transport = box["patching_rect"].get<std::vector<double>>();
    }
    std::vector<double> see = area(svg.box("quorvane_see_panel"));
    ASSERT_EQ(see.size(), 4u);
    ASSERT_EQ(anchor.size(), 4u);
    // Only the corner is compared, since the section may have another size than the box it
    // replaces.
    EXPECT_EQ(see[0], anchor[0]);
    EXPECT_EQ(see[1], anchor[1]);
    // The timing section around its button.
    std::vector<std::vector<double>> sections = {top, area(svg.box("quorvane_top_description")),
                                                 see, area(svg.box("quorvane_see_title")),
                                                 area(svg.box("quorvane_see_menu"))};
    // A page without the transport button has no timing section to check, so `sections` then holds
    // five areas instead of six.
    if (!transport.empty()) {
      std::vector<double> timing = area(svg.box("quorvane_itm_panel"));
      ASSERT_EQ(timing.size(), 4u);
      EXPECT_LE(timing[0], transport[0]);
      EXPECT_LE(timing[1], transport[1]);
      EXPECT_GE(timing[0] + timing[2], transport[0] + transport[2]);
      EXPECT_GE(timing[1] + timing[3], transport[1] + transport[3]);
      sections.push_back(timing);
    }
    for (size_t i = 0; i < sections.size(); i++) {
      // Starting at i + 1 visits each pair once. Index 2 is the see-also panel, so of the 10 pairs
      // among five sections 6 are compared, and with the timing section 10 of 15.
      for (size_t k = i + 1; k < sections.size(); k++) {
        if (i == 2 || k == 2) continue;  // the see-also panel holds its title and menu
        EXPECT_FALSE(overlap(sections[i], sections[k])) << "sections " << i << " and " << k;
      }
    }
    // The author's own boxes stay clear of the sections.
    for (auto g : svg.boxes()) {
      std::string v = g.attribute("data-varname").value();
      // Boxes without a varname read as "" and are checked. The prefix also excuses the author's
      // own quorvane_global_transport, which has to lie inside the timing panel.
      if (v.rfind("quorvane_", 0) == 0) continue;
      for (const auto& s : sections)
        EXPECT_FALSE(overlap(area(g), s)) << "box " << g.attribute("data-box").value() << " " << v;
    }

    if (!converter) continue;
    fs::path png = tmp.path() / (name + ".png");
    // The quotes keep paths with spaces whole in the shell, and 2>&1 sends the converter's
    // complaints to the test's own output.
    std::string cmd = "rsvg-convert '" + svg_file.string() + "' -o '" + png.string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // A PNG file starts with these eight bytes, so an empty or missing result fails even if the
    // converter reported success.
    EXPECT_EQ(read_file(png).rfind("\x89PNG\r\n\x1a\n", 0), 0u);
  }
}

}  // namespace
