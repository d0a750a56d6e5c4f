// `quorvane check` on pages made to show one thing a reader would see, one page per finding.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;
using testsupport::refxml;
using testsupport::run_cli;
using testsupport::TempDir;

// Gives width and height, so the default picture passes the size check and adds no finding of its
// own.
const std::string kWidePicture =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\"><rect width=\"32\" "
    "height=\"32\"/></svg>";

// `extra` is copied in last, so its keys override the ones set here.
Json comment(const std::string& text, double x, double y, double w, Json extra = Json::object()) {
  Json b = {{"tevclass", "comment"}, {"text", text}, {"patching_rect", {x, y, w, 20.0}}};
  for (auto& [k, v] : extra.items()) b[k] = v;
  return b;
}

Json panel(double x, double y, double w, double h) {
  return {
      {"tevclass", "panel"}, {"bgcolor", {0.6, 0.8, 0.6, 1.0}}, {"patching_rect", {x, y, w, h}}};
}

// One page and the finding it should give. An empty `digest` or `picture` makes check_one() put in
// a default that causes no finding.
struct Case {
  const char* what;
  const char* code;  // the one finding of the page; "" for none
  std::string digest;
  std::vector<Json> boxes;
  std::string picture;  // the palette picture's content
  double width = 640;
  bool placed = false;  // the finding gives the line and column of a box of the file
};

// A finding read back from the JSON output; line and column stay 0 when the output leaves them
// out.
struct Found {
  std::string code, text, file;
  size_t line = 0, column = 0;
};

// Writes a reference file, a palette picture and one help page into `t`, runs the check over them
// and returns its findings in output order. The files stay in `t`, so a caller can run the check
// on them again.
std::vector<Found> check_one(const TempDir& t, const Case& c) {
  t.write("root/refs/sample.tevref.xml",
          refxml("sample", c.digest.empty() ? "Does sample" : c.digest, "About sample.", {}));
  t.write("root/object-palettes/sample.svg", c.picture.empty() ? kWidePicture : c.picture);
  std::vector<Json> boxes = c.boxes;
  // The quorvane box goes first in the file, so c.boxes[0] is entry 1 of the patcher. Without it
  // the run would report no-quorvane-box.
  boxes.insert(boxes.begin(), quorvane_box("quorvane", 500, 400));
  t.write("help/sample.tevhelp", patcher_json(c.width, 480, boxes));
  auto r = run_cli(
      {"check", (t.path() / "help").string(), "--root", (t.path() / "root").string(), "--json"});
  std::vector<Found> found;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    Json j = Json::parse(line);
    // The last line is the summary, which has "codes" but no "code".
    if (!j.contains("code")) continue;
    // Seeing the page is what is tested here; the reference file lists no keys on purpose.
    if (j["code"] == "no-seealso") continue;
    found.push_back({j["code"], j["text"], j["file"], j.value("line", 0u), j.value("column", 0u)});
  }
  return found;
}

// Runs a table of pages, each but the first built to break one rule, and wants that single finding
// and nothing beside it, so a check that starts to report too much fails here as well.
TEST(CheckSees, EachCraftedPageGivesExactlyItsFinding) {
  const std::string long_digest =
      "Reflects every incoming image about a turning axis and folds the halves into a "
      "kaleidoscope of mirrored slices, with as many slices as the argument asks for";
  // The values are chosen so that a page trips one rule. The comment at x 560 is 200 wide and ends
  // at 760, past the window's 640. The oversized picture has over 200000 bytes but stays under the
  // 4 MiB read limit and has a viewBox, so its content is still read and passes.
  const Case kCases[] = {
      {"a clean page", "", "", {comment("Plays the sample.", 20, 200, 200)}, "", 640, false},
      {"a digest that wraps runs onto the description", "layout-spill", long_digest, {}, "", 640},
      {"an author's panel under the header",
       "layout-overlap",
       "",
       {panel(420, 45, 60, 30)},
       "",
       640,
       true},
      {"a comment beyond the window's right edge",
       "layout-outside",
       "",
       {comment("Off to the side of everything", 560, 200, 200)},
       "",
       640,
       true},
      {"a message wider than its box",
       "layout-cut",
       "",
       {Json{{"tevclass", "message"},
             {"text", "a long message to send"},
             {"patching_rect", {20.0, 200.0, 50.0, 22.0}}}},
       "",
       640,
       true},
      {"pale text on white",
       "low-contrast",
       "",
       {comment("Hardly seen.", 20, 200, 200, {{"textcolor", {0.75, 0.75, 0.75, 1.0}}})},
       "",
       640,
       true},
      {"dark text on a dark panel behind it",
       "low-contrast",
       "",
       {Json{{"tevclass", "panel"},
             {"bgcolor", {0.1, 0.1, 0.3, 1.0}},
             {"patching_rect", {10.0, 190.0, 300.0, 60.0}}},
        comment("On the dark.", 20, 200, 200, {{"textcolor", {0.2, 0.2, 0.2, 1.0}}})},
       "",
       640,
       true},
      {"a palette picture that is not XML", "picture-unusable", "", {}, "<svg <svg>", 640},
      {"a palette picture without an svg root",
       "picture-unusable",
       "",
       {},
       "<html width=\"3\" height=\"3\"/>",
       640},
      {"a palette picture without a size",
       "picture-unusable",
       "",
       {},
       "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
       640},
      {"a palette picture far too large for its box",
       "picture-too-large",
       "",
       {},
       "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\"><!--" +
           std::string(200000, 'x') + "--></svg>",
       640},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::vector<Found> found = check_one(t, c);
    if (!*c.code) {
      // The message is built only on failure, so found[0] is not touched when the list is empty.
      EXPECT_TRUE(found.empty()) << found[0].code << ": " << found[0].text;
      continue;
    }
    std::string all;
    for (const auto& f : found) all += f.code + ": " + f.text + "\n";
    // Stops before found[0] is read if the list is empty, and skips the cases that follow; the
    // message lists every finding.
    ASSERT_EQ(found.size(), 1u) << all;
    EXPECT_EQ(found[0].code, c.code) << found[0].text;
    if (c.placed) {
      // The place is the opening brace of the box's entry in the patcher file.
      std::string text = testsupport::read_file(found[0].file);
      ASSERT_GT(found[0].line, 0u);
      std::istringstream in(text);
      std::string line;
      for (size_t i = 0; i < found[0].line; i++) std::getline(in, line);
      ASSERT_GE(line.size(), found[0].column);
      // Columns count from 1, as lines do, so column 5 is index 4.
      EXPECT_EQ(line[found[0].column - 1], '{') << line;
    }
  }
}

// The findings name both things that meet, and where.
TEST(CheckSees, FindingsNameBothBoxesAndWhereTheyMeet) {
  // The comparison is exact, so wording, order and coordinates of all four findings are fixed
  // here. The box spans x 20 to 170, but the reported areas begin at 24 and end at 76 or before:
  // they follow the text, not the box.
  TempDir t;
  Case c{"", "", "", {comment("Here first.", 20, 30, 150)}, "", 640, true};
  std::vector<std::string> texts;
  for (const auto& f : check_one(t, c)) texts.push_back(f.code + ": " + f.text);
  // The comment lies in the header: its text is under the header's boxes in front of it and
  // on the header's gradient.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "layout-spill: the text of the comment \"Here first.\" runs onto the "
                       "comment named \"quorvane_top_digest\" at 24,41 to 76,46",
                       "layout-spill: the text of the comment \"Here first.\" runs onto the panel "
                       "named \"quorvane_top_picture_panel\" at 24,35 to 41,38",
                       "layout-overlap: the header (the panel named \"quorvane_top_panel\") and "
                       "the comment \"Here first.\" overlap at 24,35 to 76,46",
                       "low-contrast: the text of the comment \"Here first.\" has a contrast of "
                       "3.19:1 with the panel named \"quorvane_top_panel\" at 24,40 (at least "
                       "4.5:1 is needed)"}));
}

TEST(CheckSees, RulesCanBeIgnoredRaisedOrTurnedOn) {
  TempDir t;
  Case c{
      "", "",  "",  {comment("Hardly seen.", 20, 200, 200, {{"textcolor", {0.8, 0.8, 0.8, 1.0}}})},
      "", 640, true};
  // Run for the files it writes; the findings are not used.
  check_one(t, c);
  // The reference file lists no keys, so no-seealso is ignored to leave low-contrast as the only
  // finding.
  std::vector<std::string> base = {"check",    (t.path() / "help").string(),
                                   "--root",   (t.path() / "root").string(),
                                   "--ignore", "no-seealso"};
  auto plain = run_cli(base);
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(
      plain.out.find(": warning: the text of the comment \"Hardly seen.\" has a contrast of "),
      std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("  low-contrast: 1 warning\n"), std::string::npos);

  // Copies `base`, so each run adds its options to the same start.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = base;
    a.insert(a.end(), extra.begin(), extra.end());
    return run_cli(a);
  };
  auto ignored = with({"--ignore", "low-contrast"});
  // An ignored finding is dropped before counting, so the totals are 0 and no line per rule
  // appears.
  EXPECT_EQ(ignored.out, "1 pages, 0 errors, 0 warnings\n");
  EXPECT_EQ(ignored.status, 0);
  auto raised = with({"--error", "low-contrast"});
  EXPECT_NE(raised.out.find(": error: the text of the comment"), std::string::npos);
  EXPECT_EQ(raised.status, 1);
  EXPECT_EQ(with({"--warnings-as-errors"}).status, 1);
  auto unknown = with({"--ignore", "no-such-rule"});
  // An unknown rule code gives status 2, apart from the 1 for a page with errors.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(
      unknown.err,
      "quorvane check: no rule has the code no-such-rule (see quorvane check --list-rules)\n");
}

TEST(CheckSees, ListRulesShowsEveryCodeWithALineOfExplanation) {
  auto r = run_cli({"check", "--list-rules"});
  EXPECT_EQ(r.status, 0);
  for (const char* code : {"layout-spill", "layout-overlap", "layout-outside", "layout-cut",
                           "low-contrast", "picture-unusable", "picture-too-large",
                           "missing-reference", "unknown-class", "seealso-not-mutual"}) {
    SCOPED_TRACE(code);
    // The newline before and the space after tie the match to a whole code at the start of a line.
    // The first line has no newline before it and is tested apart.
    size_t at = r.out.find(std::string("\n") + code + " ");
    if (r.out.rfind(std::string(code) + " ", 0) == 0) at = 0;
    ASSERT_NE(at, std::string::npos);
    // `at` is the newline before the code, or 0 on the first line, where nothing is skipped.
    std::string line = r.out.substr(at + (at ? 1 : 0));
    line = line.substr(0, line.find('\n'));
    // For layout-cut, 10 characters long, the line must have more than 30.
    EXPECT_GT(line.size(), std::string(code).size() + 20) << line;
  }
}

}  // namespace

namespace {

// Off by default; turned on, a class that the page lists but that does not list the page's class
// in turn is one finding at the key's element in the reference file.
TEST(CheckSees, MutualSeeAlsoIsOptInAndPlacedAtTheKey) {
  TempDir t;
  t.write("root/refs/sample.tevref.xml",
          refxml("sample", "Does sample", "About sample.", {"partner", "friend"}));
  t.write("root/refs/partner.tevref.xml", refxml("partner", "Does partner", "About it.", {}));
  // "Sample" differs from the page's class only in case, so friend counts as listing it back and
  // only partner is reported.
  t.write("root/refs/friend.tevref.xml", refxml("friend", "Does friend", "About it.", {"Sample"}));
  t.write("root/object-palettes/sample.svg", kWidePicture);
  t.write("help/sample.tevhelp", patcher_json(640, 480, {quorvane_box("quorvane", 500, 400)}));
  std::vector<std::string> args = {"check", (t.path() / "help").string(), "--root",
                                   (t.path() / "root").string()};
  // Both classes have reference files, so they count as documented without help pages and the
  // default run reports nothing.
  EXPECT_EQ(run_cli(args).out, "1 pages, 0 errors, 0 warnings\n");
  args.push_back("--enable");
  args.push_back("seealso-not-mutual");
  auto r = run_cli(args);
  // The place 5:3 is the "<" of partner's element in the reference file. The last line says "1
  // warnings" because the totals are printed with fixed plurals.
  EXPECT_EQ(r.out, (t.path() / "root/refs/sample.tevref.xml").string() +
                       ":5:3: warning: see-also class \"partner\" does not list \"sample\" among "
                       "its own see-also keys [seealso-not-mutual]\n  seealso-not-mutual: 1 "
                       "warning\n1 pages, 0 errors, 1 warnings\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
