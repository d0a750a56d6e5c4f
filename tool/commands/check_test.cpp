// `quorvane check` end to end, on documentation trees made for each test.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/boxes.h"
#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CliResult;
using testsupport::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;
using testsupport::refxml;
using testsupport::run_cli;
using testsupport::TempDir;
using testsupport::transport_button;

// A page whose boxes are a quorvane box and whatever else is given.
std::string page(std::vector<Json> boxes = {}) {
  boxes.insert(boxes.begin(), quorvane_box());
  return patcher_json(640, 480, boxes);
}

// Reference information that leaves nothing to report: digest, description, one documented key.
std::string full_ref(const std::string& cls, std::vector<std::string> keys = {"other"}) {
  // The default key is the class that write_docs() documents, so it brings no finding. An empty
  // key list would bring a no-seealso warning to a page of that class; the tests pass it only for
  // classes without a page under the checked folder.
  return refxml(cls, "Does " + cls, "About " + cls + ".\nMore.", keys);
}

// A resource root shared by the trees: reference files, tutorials, vignettes, and a --path
// folder with help patchers that are not themselves checked.
void write_docs(const TempDir& t) {
  // Serves as the documented target of see-also keys. It needs no keys itself, because no page
  // named other.tevhelp is checked.
  t.write("root/refs/other.tevref.xml", full_ref("other", {}));
  t.write("root/tutorials/Chapter01.tevtut.xml", "<chapter name=\"Tutorial 1: Start\"></chapter>");
  // The title is read from the "name" attribute, so this file exists but gives none. It stands
  // behind the tutorial-missing case of the key "badchapter".
  t.write("root/tutorials/badchapter.tevtut.xml", "<chapter title=\"no key\"></chapter>");
  // Has a title, but the file name carries no tutorial marker, which is the tutorial-unmarked
  // case.
  t.write("root/tutorials/looseguide.tevtut.xml", "<chapter name=\"A Guide\"></chapter>");
  t.write("root/docs/vignettes/core/vigone.tevvig.xml", "<vignette name=\"One vignette\"/>");
  // The vignette counterpart of badchapter: in the right folder, without a title.
  t.write("root/docs/vignettes/core/vigbad.tevvig.xml", "<vignette/>");
  // A good vignette outside docs/vignettes/core, for the vignette-misplaced case.
  t.write("root/elsewhere/loosevig.tevvig.xml", "<vignette name=\"Loose\"/>");
  // Documents the key "+" by a help patcher alone: the operator is looked up under the name
  // "plus", as "*" is under "times" and "-" under "minus".
  t.write("docs/plus.tevhelp", page());
}

// The second parameter is relative to the temporary folder and may name a single patcher as well
// as a folder.
std::vector<std::string> base_args(const TempDir& t, const std::string& dir) {
  return {"check",  (t.path() / dir).string(),   "--root", (t.path() / "root").string(),
          "--path", (t.path() / "docs").string()};
}

// One finding of a JSON report, with its members in the order in which run_json() fills them.
struct Line {
  std::string file;
  std::string level;
  std::string code;
  std::string text;
  size_t line = 0, column = 0;  // 0: the finding has no place in its file
};

// The findings of a --json run and its final summary object.
struct JsonRun {
  // Stays -1 only if no run has filled it, so an unfilled result cannot pass for success.
  int status = -1;
  std::vector<Line> lines;
  Json summary;
  std::string err;
};

// Parses each output line as a JSON value of its own. The last one is the summary and the rest are
// findings, so the summary is taken off before the loop reads them.
JsonRun run_json(std::vector<std::string> args) {
  args.push_back("--json");
  auto r = run_cli(args);
  JsonRun out;
  out.status = r.status;
  out.err = r.err;
  std::istringstream in(r.out);
  std::string text;
  std::vector<Json> all;
  while (std::getline(in, text)) all.push_back(Json::parse(text));
  // A refused run prints nothing on standard output; its status and error text are still returned,
  // with a null summary.
  if (all.empty()) return out;
  out.summary = all.back();
  all.pop_back();
  for (const auto& j : all) {
    // A finding has four members, file, level, code and text, or six when line and column give its
    // place. A member added to the report fails here.
    EXPECT_EQ(j.size(), j.contains("line") ? 6u : 4u) << j.dump();
    out.lines.push_back({j.at("file"), j.at("level"), j.at("code"), j.at("text"),
                         j.value("line", 0u), j.value("column", 0u)});
  }
  return out;
}

// The findings of one page file (by its file name), as "level: text [code]".
std::vector<std::string> of_page(const JsonRun& run, const std::string& name) {
  std::vector<std::string> r;
  for (const auto& l : run.lines) {
    // For a name without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is
    // compared.
    auto slash = l.file.rfind('/');
    if (l.file.substr(slash + 1) == name)
      r.push_back(l.level + ": " + l.text + " [" + l.code + "]");
  }
  return r;
}

// The one page has a transport button, and its reference file has a digest, a description and keys
// of several kinds: a class, an operator, a tutorial and a vignette. Both report forms must then
// hold nothing but the totals, where "codes" is an empty object and not left out.
TEST(Check, CleanTreeReportsNothingAndExitsZero) {
  TempDir t;
  write_docs(t);
  t.write("root/refs/clean.tevref.xml",
          full_ref("clean", {"other", "+", "Other", "Chapter01", "vigone"}));
  t.write("help/clean.tevhelp", page({transport_button()}));
  auto r = run_cli(base_args(t, "help"));
  EXPECT_EQ(r.out, "1 pages, 0 errors, 0 warnings\n");
  EXPECT_EQ(r.err, "");  // no progress bar off a terminal, no console noise
  EXPECT_EQ(r.status, 0);

  auto j = run_json(base_args(t, "help"));
  EXPECT_TRUE(j.lines.empty());
  EXPECT_EQ(j.summary,
            (Json{{"pages", 1}, {"errors", 0}, {"warnings", 0}, {"codes", Json::object()}}));
  EXPECT_EQ(j.status, 0);
}

// One page for each kind of finding, each otherwise clean.
class CheckFindings : public ::testing::Test {
 protected:
  // Builds the tree and checks it once for the whole suite, since the tests only read the result.
  // A test may add files to the tree, but not under help/, root/ or docs/, or the expected counts
  // and lists would change.
  static void SetUpTestSuite() {
    tree_ = new TempDir;
    const TempDir& t = *tree_;
    write_docs(t);
    // Ends in the middle of the object, so the patcher cannot be parsed.
    t.write("help/broken.tevhelp", "{ \"patcher\": ");
    // Ill-formed XML. It is reported as a reference file that is not used, apart from the error of
    // broken.tevhelp.
    t.write("root/refs/broken.tevref.xml", "<tevref class=\"broken\"><digest>");
    // A second file for "other": its relative path is shorter, so this one is used and
    // other.tevref.xml is not, although "other" comes first in byte order.
    t.write("root/refs/zdup.tevref.xml", full_ref("other", {}));
    t.write("help/.tevhelp", page());
    t.write("help/norefs.tevhelp", page());
    // Empty digest, empty description and no keys: three separate warnings for one page.
    t.write("root/refs/thin.tevref.xml", refxml("thin", "", "", {}));
    t.write("help/thin.tevhelp", page());
    // Found for the page by its file name although no class is given, so the page gets
    // reference-no-class and not missing-reference.
    t.write("root/refs/noname.tevref.xml",
            "<tevref><digest>Does noname</digest><description>About it.</description>"
            "<seealso name=\"other\"/></tevref>");
    t.write("help/noname.tevhelp", page());
    t.write("root/refs/plain.tevref.xml", full_ref("plain"));
    // An empty box list: without a quorvane box nothing builds the page.
    t.write("help/plain.tevhelp", patcher_json(640, 480, {}));
    t.write("root/refs/twice.tevref.xml", full_ref("twice"));
    t.write("help/twice.tevhelp", page({quorvane_box("quorvane", 300, 120)}));
    t.write("root/refs/limit.tevref.xml", full_ref("limit"));
    t.write("help/limit.tevhelp", page({Json{{"tevclass", "newobj"},
                                             {"text", "nosuchclass 1 2"},
                                             {"patching_rect", {20.0, 300.0, 100.0, 22.0}}}}));
    // Ten keys, of which "other" and "Chapter01" are in order; the remaining eight bring one
    // warning apiece, in the order listed here.
    t.write("root/refs/keys.tevref.xml",
            full_ref("keys", {"other", "ghost", "*", "-", "chapterX", "badchapter", "vigbad",
                              "looseguide", "loosevig", "Chapter01"}));
    t.write("help/keys.tevhelp", page());
    // No keys here, while the page's menu already holds a row. The page therefore gets two
    // findings: the missing keys, and a row with no entry behind it.
    t.write("root/refs/stale.tevref.xml", refxml("stale", "Does stale", "About stale.", {}));
    t.write("help/stale.tevhelp", page({Json{{"tevclass", "umenu"},
                                             {"varname", "quorvane_see_menu"},
                                             {"items", {"stale row"}},
                                             {"patching_rect", {25.0, 144.0, 130.0, 20.0}}}}));
    t.write("root/refs/oddmenu.tevref.xml", full_ref("oddmenu"));
    // Uses the name of the see-also menu for a box of another class, so the name is found but the
    // class does not fit.
    t.write("help/oddmenu.tevhelp", page({Json{{"tevclass", "comment"},
                                               {"varname", "quorvane_see_menu"},
                                               {"text", "menu?"},
                                               {"patching_rect", {25.0, 144.0, 130.0, 20.0}}}}));
    t.write("root/refs/timing.tevref.xml", full_ref("timing"));
    // Two boxes of the transport section without the transport button itself, so both are orphans;
    // clean.tevhelp shows a page that has the button.
    t.write("help/timing.tevhelp", page({Json{{"tevclass", "comment"},
                                              {"varname", "quorvane_itm_title"},
                                              {"patching_rect", {20.0, 300.0, 100.0, 20.0}}},
                                         Json{{"tevclass", "panel"},
                                              {"varname", "quorvane_itm_panel"},
                                              {"patching_rect", {20.0, 300.0, 140.0, 50.0}}}}));
    // Runs after the last file is written, because the tests compare against this one result.
    run_ = new JsonRun(run_json(base_args(t, "help")));
  }
  // gtest calls this after the suite's last test, so both pointers stay valid in all of them.
  // Deleting the TempDir object comes last, as the run refers to files in it by path.
  static void TearDownTestSuite() {
    delete run_;
    delete tree_;
  }

  static TempDir* tree_;
  static JsonRun* run_;
};

TempDir* CheckFindings::tree_ = nullptr;
JsonRun* CheckFindings::run_ = nullptr;

TEST_F(CheckFindings, EachPageReportsWhatItsAuthorMustFix) {
  using V = std::vector<std::string>;
  // The table gives the full list for a file, in order, so an extra finding fails as much as a
  // missing one. The first member is a file name and not always a page: the findings about the
  // keys of keys.tevhelp stand under keys.tevref.xml.
  const std::pair<const char*, V> kCases[] = {
      {".tevhelp",
       {"error: console error (quorvane): Don't know how you got there!\nOh yeah... now I "
        "remember... \nquorvane only works in a tevhelp...  [console-error]"}},
      {"norefs.tevhelp",
       {"error: no reference information for the class \"norefs\" [missing-reference]"}},
      {"thin.tevhelp",
       {"warning: the reference information of \"thin\" has no digest [missing-digest]",
        "warning: the reference information of \"thin\" has no description [missing-description]",
        "warning: the reference information of \"thin\" lists no see-also keys: the see-also "
        "menu stays empty [no-seealso]"}},
      {"noname.tevhelp",
       {"warning: the reference information of \"noname\" names no class (no \"class\" "
        "attribute): the title and the reference button are not filled [reference-no-class]"}},
      {"plain.tevhelp", {"warning: no quorvane box: the page is not built [no-quorvane-box]"}},
      {"twice.tevhelp",
       {"warning: 2 quorvane boxes: each build redoes the same boxes; keep one "
        "[several-quorvane-boxes]"}},
      {"limit.tevhelp",
       {"warning: the headless host cannot make this box: no module provides the class "
        "nosuchclass (the box is kept) [unknown-class]"}},
      // Findings about a key are placed at its <seealso> element in the reference file.
      {"keys.tevref.xml",
       {"warning: see-also class \"ghost\" is not documented: no reference information and no "
        "help patcher ghost.tevhelp [seealso-undocumented]",
        "warning: see-also class \"*\" is not documented: no reference information and no help "
        "patcher times.tevhelp [seealso-undocumented]",
        "warning: see-also class \"-\" is not documented: no reference information and no help "
        "patcher minus.tevhelp [seealso-undocumented]",
        "warning: see-also key \"chapterX\" looks like a tutorial, but chapterX.tevtut.xml is "
        "missing; it is listed as a class [tutorial-missing]",
        "warning: see-also key \"badchapter\" looks like a tutorial, but badchapter.tevtut.xml "
        "gives no title; it is listed as a class [tutorial-missing]",
        "warning: see-also key \"vigbad\" looks like a vignette, but vigbad.tevvig.xml gives no "
        "title; it is listed as a class [vignette-missing]",
        "warning: see-also key \"looseguide\" has the tutorial description looseguide.tevtut.xml, "
        "but its name has no tutorial marker; it is listed as a class [tutorial-unmarked]",
        "warning: see-also key \"loosevig\" has the vignette description loosevig.tevvig.xml, but "
        "not under R51:/docs/vignettes/core/; it is listed as a class [vignette-misplaced]"}},
      {"stale.tevhelp",
       {"warning: the reference information of \"stale\" lists no see-also keys: the see-also "
        "menu stays empty [no-seealso]",
        "error: see-also row 0 \"stale row\" opens nothing: no see-also entry stands behind it "
        "[seealso-opens-nothing]"}},
      {"oddmenu.tevhelp",
       {"warning: the box \"quorvane_see_menu\" is a comment, not a umenu: the see-also section "
        "cannot list anything [seealso-not-menu]"}},
      {"timing.tevhelp",
       {"warning: the box \"quorvane_itm_title\" has no global-transport button "
        "(\"quorvane_global_transport\"): no build touches it [timing-orphan]",
        "warning: the box \"quorvane_itm_panel\" has no global-transport button "
        "(\"quorvane_global_transport\"): no build touches it [timing-orphan]"}},
  };
  for (const auto& [name, expected] : kCases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(of_page(*run_, name), expected);
  }
  V broken = of_page(*run_, "broken.tevhelp");
  ASSERT_EQ(broken.size(), 1u);
  // Only the start is compared, as the rest of the message is the parser's own wording.
  EXPECT_EQ(broken[0].rfind("error: cannot load the patcher: ", 0), 0u) << broken[0];
}

// Counts the findings again from the single lines and compares them with the totals, so a finding
// that is printed but not counted, or counted but not printed, shows up.
TEST_F(CheckFindings, SummaryCountsEveryFindingAndErrorsGiveStatusOne) {
  int errors = 0, warnings = 0;
  for (const auto& l : run_->lines) {
    ASSERT_TRUE(l.level == "error" || l.level == "warning") << l.level;
    (l.level == "error" ? errors : warnings)++;
  }
  // The twelve patchers under help/, with broken.tevhelp counted although it cannot be loaded.
  EXPECT_EQ(run_->summary["pages"], 12);
  EXPECT_EQ(run_->summary["errors"], errors);
  EXPECT_EQ(run_->summary["warnings"], warnings);
  // The counts by rule add up to the same.
  std::map<std::string, std::pair<int, int>> by_code;
  for (const auto& l : run_->lines)
    (l.level == "error" ? by_code[l.code].first : by_code[l.code].second)++;
  Json codes = Json::object();
  // A rule that reported nothing has no entry in by_code, so the comparison also requires that the
  // summary leaves such rules out.
  for (const auto& [code, n] : by_code) codes[code] = {{"errors", n.first}, {"warnings", n.second}};
  EXPECT_EQ(run_->summary["codes"], codes);
  // The five are the console error, the missing reference, the stale menu row, the patcher that
  // cannot be loaded and the reference file that cannot be parsed. The rest are warnings.
  EXPECT_EQ(errors, 5);
  EXPECT_EQ(run_->status, 1);
}

// Checks the text report of the same tree against the stored JSON run: the number of lines, the
// place of the rule lines and the first few findings word for word.
TEST_F(CheckFindings, TextFormIsOneLinePerFindingGroupedByPage) {
  auto r = run_cli(base_args(*tree_, "help"));
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::set<std::string> codes;
  for (const auto& l : run_->lines) codes.insert(l.code);
  // A line per finding, an indented line per rule that reported, and the totals.
  ASSERT_EQ(lines.size(), run_->lines.size() + codes.size() + 1);
  // The rule lines follow the findings in byte order of their codes, which is the order of the
  // std::set. A match at position 0 means that the line begins with the code.
  for (size_t i = 0; i < codes.size(); i++)
    EXPECT_EQ(
        lines[run_->lines.size() + i].rfind("  " + *std::next(codes.begin(), (long)i) + ": ", 0),
        0u);
  std::string dir = (tree_->path() / "help").string() + "/";
  // The reference-file problems come with the first page that meets them.
  EXPECT_EQ(lines[0].rfind((tree_->path() / "root/refs/broken.tevref.xml").string() +
                               ": error: reference file not used: ",
                           0),
            0u);
  // Only this file is reported: "refs/zdup.tevref.xml" is one character shorter than
  // "refs/other.tevref.xml" and wins the class.
  EXPECT_EQ(lines[1], (tree_->path() / "root/refs/other.tevref.xml").string() +
                          ": warning: reference file not used: documents the class \"other\", "
                          "which " +
                          (tree_->path() / "root/refs/zdup.tevref.xml").string() +
                          " documents already [reference-duplicate]");
  // Line breaks inside a console text stay inside its one line.
  EXPECT_EQ(lines[2], dir +
                          ".tevhelp: error: console error (quorvane): Don't know how you got "
                          "there!\\nOh yeah... now I remember... \\nquorvane only works in a "
                          "tevhelp...  [console-error]");
  // The page ".tevhelp" comes before "broken.tevhelp" because a dot sorts before the letters.
  EXPECT_EQ(lines[3].rfind(dir + "broken.tevhelp: error: cannot load the patcher: ", 0), 0u);
  EXPECT_EQ(lines.back(), "12 pages, " + std::to_string(run_->summary["errors"].get<int>()) +
                              " errors, " + std::to_string(run_->summary["warnings"].get<int>()) +
                              " warnings");
  // Pages come in byte order of their paths, each page's findings together.
  std::vector<std::string> files;
  // Adds a file only when it differs from the one before. A page whose findings were split by
  // another page would therefore appear twice, and the strict comparison below would fail.
  // Findings placed in reference files are passed over, as their paths do not follow the order of
  // the pages.
  for (const auto& l : run_->lines)
    if (l.file.find(".tevhelp") != std::string::npos && (files.empty() || files.back() != l.file))
      files.push_back(l.file);
  for (size_t i = 1; i < files.size(); i++) EXPECT_LT(files[i - 1], files[i]);
}

TEST_F(CheckFindings, PageAloneGivesTheSameFindingsAsInTheTree) {
  // Each page has a session of its own: what came before it in the tree changes nothing.
  tree_->write("solo/keys.tevhelp", page());
  // The copy lies outside help/, so the other tests of the suite, which check help/ alone, still
  // meet twelve pages in whatever order they run.
  auto alone = run_json(base_args(*tree_, "solo"));
  EXPECT_EQ(of_page(alone, "keys.tevhelp"), of_page(*run_, "keys.tevhelp"));
  EXPECT_EQ(alone.summary["pages"], 1);
}

// Of two reference files for one class the host uses the first in search order: the page's
// folder, then the --path folders, then the root; within one tree the shorter relative path,
// then byte order. The loser is the one reported, and the page shows the winner's content.
TEST(Check, OfTwoReferenceFilesForAClassTheFirstInSearchOrderIsUsed) {
  struct Case {
    const char* what;
    const char* used;
    const char* unused;
  };
  // The lengths compared are those of the path within its tree: "refs/zz.tevref.xml" has 18
  // characters against 19 for "refs/aaa.tevref.xml", and "r/s/d.tevref.xml" has 16 against 18 for
  // "refs/dd.tevref.xml" though it lies deeper. At equal length "B" comes before "a" in byte
  // order. In the last two cases the longer path wins, because the order of the trees is decided
  // first.
  const Case kCases[] = {
      {"shorter relative path before byte order", "root/refs/zz.tevref.xml",
       "root/refs/aaa.tevref.xml"},
      {"equal length: byte order, capitals first", "root/refs/B.tevref.xml",
       "root/refs/a.tevref.xml"},
      {"the length counts, not the depth", "root/r/s/d.tevref.xml", "root/refs/dd.tevref.xml"},
      {"a --path folder before the root", "docs/long/folder/dup.tevref.xml", "root/d.tevref.xml"},
      {"the page's folder before a --path folder", "help/zzzz.tevref.xml", "docs/a.tevref.xml"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    write_docs(t);
    t.write(c.used, full_ref("dup"));
    t.write(c.unused, refxml("dup", "", "", {}));  // would bring three warnings if used
    t.write("help/dup.tevhelp", page());
    auto r = run_json(base_args(t, "help"));
    // Exactly one finding also proves which content was used: the empty reference file would add
    // its three warnings to this one.
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].file, (t.path() / c.unused).string());
    EXPECT_EQ(r.lines[0].level, "warning");
    EXPECT_EQ(r.lines[0].text, "reference file not used: documents the class \"dup\", which " +
                                   (t.path() / c.used).string() + " documents already");
    // Warnings alone leave the status at 0; only errors raise it.
    EXPECT_EQ(r.status, 0);
  }
}

// The folder of a page is on that page's search path alone: a reference file beside one page
// documents nothing for the pages checked after it.
TEST(Check, APagesFolderIsSearchedForThatPageOnly) {
  TempDir t;
  write_docs(t);
  // The page a.tevhelp is checked before b.tevhelp, and the reference file for "ghost" lies in its
  // folder. If that folder stayed on the search path, the same key of class b would count as
  // documented.
  t.write("help/a/a.tevref.xml", full_ref("a", {"ghost"}));
  t.write("help/a/ghost.tevref.xml", full_ref("ghost", {}));
  t.write("help/a/a.tevhelp", page());
  t.write("root/refs/b.tevref.xml", full_ref("b", {"ghost"}));
  t.write("help/b/b.tevhelp", page());
  auto r = run_json(base_args(t, "help"));
  EXPECT_EQ(of_page(r, "a.tevhelp"), std::vector<std::string>{});
  // The finding stands under the reference file of b, where the key is written, and not under the
  // page.
  EXPECT_EQ(of_page(r, "b.tevref.xml"),
            std::vector<std::string>{"warning: see-also class \"ghost\" is not documented: no "
                                     "reference information and no help patcher ghost.tevhelp "
                                     "[seealso-undocumented]"});
  EXPECT_EQ(r.summary["pages"], 2);
}

TEST(Check, WalksFoldersRecursivelyInByteOrder) {
  TempDir t;
  write_docs(t);
  // None of these classes is documented, so every page has exactly one error.
  for (const char* name : {"help/b.tevhelp", "help/B.tevhelp", "help/a/z.tevhelp", "help/a.tevhelp",
                           "help/skip.tevpat"})
    t.write(name, page());
  std::string dir = (t.path() / "help").string() + "/";
  auto r = run_cli(base_args(t, "help"));
  // Byte order puts "B" before "a", and "a.tevhelp" before "a/z.tevhelp" because a dot comes just
  // before a slash. The fifth file, skip.tevpat, has another extension and is not counted.
  const std::string kExpected[] = {
      dir + "B.tevhelp: error: no reference information for the class \"B\" [missing-reference]",
      dir + "a.tevhelp: error: no reference information for the class \"a\" [missing-reference]",
      dir + "a/z.tevhelp: error: no reference information for the class \"z\" [missing-reference]",
      dir + "b.tevhelp: error: no reference information for the class \"b\" [missing-reference]",
      "  missing-reference: 4 errors",
      "4 pages, 4 errors, 0 warnings",
  };
  std::string expected;
  for (const auto& l : kExpected) expected += l + "\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 1);
}

TEST(Check, ControlCharactersInNamesAreEscapedInTextAndKeptInJson) {
  TempDir t;
  write_docs(t);
  t.write("help/two\nlines.tevhelp", page());
  std::string dir = (t.path() / "help").string() + "/";
  auto r = run_cli(base_args(t, "help"));
  // The name occurs twice in the line, in the path and as the class, and both are escaped. The
  // line of a rule says "1 error" for one, while the totals keep the plural.
  EXPECT_EQ(r.out, dir +
                       "two\\nlines.tevhelp: error: no reference information for the class "
                       "\"two\\nlines\" [missing-reference]\n  missing-reference: 1 error\n"
                       "1 pages, 1 errors, 0 warnings\n");
  auto j = run_json(base_args(t, "help"));
  ASSERT_EQ(j.lines.size(), 1u);
  // The JSON parser has undone its own escaping here, so this is the name as it is on disk.
  EXPECT_EQ(j.lines[0].file, dir + "two\nlines.tevhelp");
  EXPECT_EQ(j.lines[0].text, "no reference information for the class \"two\nlines\"");
}

// Every control character of a name is escaped in the text report, the 8-bit ones too (a lone
// byte 0x9b and U+009B each begin a control sequence on some terminals), and text that is
// merely not ASCII is kept.
TEST(Check, EveryControlCharacterOfANameIsEscapedInTheTextReport) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"c1\xc2\x9b"
       "2J",
       "c1\\u009b2J"},
      {"byte\x9b"
       "2J",
       "byte\\x9b2J"},
      {"esc\x1b]0;t\x07", "esc\\x1b]0;t\\x07"},
      {"line\xe2\x80\xa8sep", "line\\u2028sep"},
      {"back\\slash", "back\\\\slash"},
      {"n\xc4\x9b"
       "co",
       "n\xc4\x9b"
       "co"},  // U+011B ends in the byte 0x9b
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TempDir t;
    write_docs(t);
    t.write(std::string("help/") + c.name + ".tevhelp", page());
    auto r = run_cli(base_args(t, "help"));
    // Takes the first line with its line break; the count of the rule and the totals follow it.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              (t.path() / "help").string() + "/" + c.shown +
                  ".tevhelp: error: no reference information for the class \"" + c.shown +
                  "\" [missing-reference]\n");
  }
}

TEST(Check, BadUsageExitsTwo) {
  TempDir t;
  t.write("file.tevhelp", page());
  // The last case gives a good --path before a bad one, so checking only the first would not be
  // enough.
  const std::vector<std::string> kCases[] = {
      {"check"},                                         // no folder
      {"check", (t.path() / "missing").string()},        // nothing there
      {"check", t.path().string(), "--no-such-option"},  // unknown option
      {"check", t.path().string(), "--root", (t.path() / "missing").string()},
      {"check", t.path().string(), "--path", t.path().string(), "--path",
       (t.path() / "file.tevhelp").string()},
  };
  for (const auto& args : kCases) {
    SCOPED_TRACE(args.back());
    auto r = run_cli(args);
    EXPECT_EQ(r.status, 2);
    // Nothing on standard output: the refusal comes before a page is checked.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  // Each message names the folder and where it came from.
  const std::string file = (t.path() / "file.tevhelp").string();
  const std::string missing = (t.path() / "missing").string();
  // The second input exists, yet one missing input refuses the whole run.
  EXPECT_EQ(run_cli({"check", missing, file}).err,
            "quorvane check: " + missing + ": no such file or folder\n");
  // The commands run while the table is filled, and the loop only compares. The last one takes the
  // root from the environment variable, and its message names the variable where the others name
  // the option.
  const std::pair<CliResult, std::string> kMessages[] = {
      {run_cli({"check", t.path().string(), "--root", missing}), "--root " + missing},
      {run_cli({"check", t.path().string(), "--path", file}), "--path " + file},
      {run_cli({"check", t.path().string()}, "", "", {"QUORVANE_ROOT=" + missing}),
       "QUORVANE_ROOT=" + missing},
  };
  for (const auto& [r, what] : kMessages) {
    SCOPED_TRACE(what);
    EXPECT_EQ(r.err, "quorvane check: " + what + ": not a folder\n");
    EXPECT_EQ(r.status, 2);
  }
}

// Patchers and folders are taken alike, as linters take them: a patcher named gives the
// findings it gives within its folder, and a folder and a patcher beside it together check
// each page once per naming.
TEST(Check, TakesPatchersAndFolders) {
  TempDir t;
  write_docs(t);
  // The key "nowhere" is undocumented on purpose: it gives the page one finding, so the
  // comparisons below are not between empty lists.
  t.write("root/refs/clean.tevref.xml", full_ref("clean", {"other", "nowhere"}));
  t.write("help/clean.tevhelp", page({transport_button()}));
  t.write("help/sub/nothing.tevhelp", page());
  const std::string clean = (t.path() / "help/clean.tevhelp").string();
  auto whole = run_json(base_args(t, "help"));
  auto one = run_json(base_args(t, "help/clean.tevhelp"));
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.summary.at("pages"), 1);
  EXPECT_EQ(of_page(one, "clean.tevref.xml"), of_page(whole, "clean.tevref.xml"));
  EXPECT_EQ(of_page(one, "clean.tevref.xml").size(), 1u);
  EXPECT_TRUE(of_page(one, "nothing.tevhelp").empty());

  auto args = base_args(t, "help/sub");
  // Added after the options, so this also shows that a patcher may follow "--path DIR" without
  // being taken for a second folder of that option.
  args.push_back(clean);
  auto both = run_json(args);
  // One page from the folder help/sub and one named by itself.
  EXPECT_EQ(both.summary.at("pages"), 2);
  EXPECT_EQ(of_page(both, "clean.tevref.xml"), of_page(whole, "clean.tevref.xml"));
  EXPECT_EQ(of_page(both, "nothing.tevhelp"), of_page(whole, "nothing.tevhelp"));

  // A file that is no patcher is a page that cannot be loaded, reported as such.
  t.write("help/notes.txt", "not JSON");
  // A file named directly is taken whatever its extension is, while a folder is searched only for
  // *.tevhelp.
  auto bad = run_json(base_args(t, "help/notes.txt"));
  ASSERT_EQ(bad.lines.size(), 1u);
  EXPECT_EQ(bad.lines[0].code, "patcher-unusable");
  EXPECT_EQ(bad.status, 1);
}

// Sends the report to /dev/full, where writes fail for want of space, and expects status 2
// although the page itself has no finding.
TEST(Check, AReportThatCannotBeWrittenIsNoSuccess) {
  TempDir t;
  write_docs(t);
  t.write("root/refs/clean.tevref.xml", full_ref("clean"));
  t.write("help/clean.tevhelp", page());
  // The same run with a working output succeeds, so the status below can only come from the failed
  // write.
  ASSERT_EQ(run_cli(base_args(t, "help")).status, 0);
  // Goes through a shell for the redirections. The single quotes keep each argument whole as long
  // as no path contains such a quote itself.
  std::string cmd = "'" + std::string(QUORVANE_BUILD_DIR) + "/quorvane'";
  for (const auto& a : base_args(t, "help")) cmd += " '" + a + "'";
  cmd += " >/dev/full 2>'" + (t.path() / "err").string() + "'";
  int rc = std::system(cmd.c_str());
  // std::system returns a wait status, which has to be taken apart before the exit code can be
  // read.
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  std::ifstream err(t.path() / "err");
  std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "quorvane check: cannot write to standard output\n");
}

// The class's own console error for a description file that it finds but cannot open.
TEST(Check, ADescriptionFileThatCannotBeOpenedIsAnError) {
  // Permission bits do not stop the superuser, so the file would open and no error would come.
  if (geteuid() == 0) GTEST_SKIP() << "the superuser can open any file";
  TempDir t;
  write_docs(t);
  fs::path tut = t.path() / "root/tutorials/Chapter01.tevtut.xml";
  // Opening a file without permission bits fails with EACCES, which is 13 on Linux, the number in
  // the console message.
  fs::permissions(tut, fs::perms::none);
  t.write("root/refs/locked.tevref.xml", full_ref("locked", {"Chapter01"}));
  t.write("help/locked.tevhelp", page());
  auto r = run_json(base_args(t, "help"));
  fs::permissions(tut, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(
      of_page(r, "locked.tevhelp"),
      (std::vector<std::string>{"error: console error: " + tut.string() + ": error 13 opening file",
                                "warning: see-also key \"Chapter01\" looks like a tutorial, but "
                                "Chapter01.tevtut.xml gives no title; it is listed as a class"}));
  EXPECT_EQ(r.status, 1);
}

// The note goes to standard error and the totals still go to standard output, so a program that
// reads the report gets a complete one even for zero pages.
TEST(Check, EmptyFolderIsNoErrorButSaysSo) {
  TempDir t;
  t.write("help/readme.txt", "nothing here");
  auto r = run_cli({"check", (t.path() / "help").string()});
  EXPECT_EQ(r.out, "0 pages, 0 errors, 0 warnings\n");
  EXPECT_EQ(r.err, "quorvane check: " + (t.path() / "help").string() +
                       ": no help patcher (*.tevhelp) found\n");
  EXPECT_EQ(r.status, 0);
}

// The project's example documentation: every help patcher under examples/, with examples/docs
// as the resource root, builds without anything its author would have to mend.
TEST(Check, TheExampleDocumentationHasNoError) {
  fs::path examples = fs::path(QUORVANE_SOURCE_DIR) / "examples";
  if (!fs::is_directory(examples / "docs")) GTEST_SKIP() << "no example documentation yet";
  auto r = run_json({"check", examples.string(), "--root", (examples / "docs").string()});
  // Warnings are allowed here. The loop names every error with its file, which the count below
  // would not do.
  for (const auto& l : r.lines) EXPECT_NE(l.level, "error") << l.file << ": " << l.text;
  // Guards against a pass in which no page was found at all.
  EXPECT_GT(r.summary.value("pages", 0), 0);
  // The default of -1 makes a summary without this member fail.
  EXPECT_EQ(r.summary.value("errors", -1), 0);
  EXPECT_EQ(r.status, 0) << r.err;
}

// Runs the command with standard error on a terminal and standard output on a pipe.
std::pair<std::string, std::string> run_on_terminal(const std::vector<std::string>& args) {
  int master = -1, slave = -1, out[2];
  // If either cannot be made, both texts come back empty and the caller's checks fail.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(out) != 0) return {};
  std::string exe = std::string(QUORVANE_BUILD_DIR) + "/quorvane";
  pid_t pid = fork();
  if (pid == 0) {
    // Only standard output and standard error are replaced. The four original descriptors are
    // closed afterwards, so the command holds no further copy of either end.
    dup2(slave, 2);
    dup2(out[1], 1);
    close(master);
    close(slave);
    close(out[0]);
    close(out[1]);
    // execv wants pointers to non-const characters, hence the casts; the strings belong to exe and
    // args, which outlive the call. The list must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only if execv fails. _exit leaves out the exit handlers and the flushing of stdio
    // buffers copied from the parent, which could print test output twice.
    _exit(127);
  }
  // The parent must give up its own copies of the writing ends, or neither reader would see an end
  // after the child exits and the loop would not stop.
  close(slave);
  close(out[1]);
  std::string text_out, text_err;
  char buf[4096];
  // A terminal's reads end with EIO, not 0, once the child has closed its side.
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    // Both are read as data arrives, since a child blocked on one full buffer would never finish
    // the other. poll skips an entry whose descriptor is -1, which is how a finished stream drops
    // out.
    pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? master : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; i++) {
      // Any event leads to a read, a hang-up too, as data may still be waiting then.
      if (!fds[i].revents) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // Covers both kinds of end: 0 from the pipe and -1 from the terminal.
      if (n <= 0)
        (i == 0 ? out_open : err_open) = false;
      else
        (i == 0 ? text_out : text_err).append(buf, (size_t)n);
    }
  }
  close(out[0]);
  close(master);
  // Collects the child so that it does not remain as a zombie; its exit status is not used.
  waitpid(pid, nullptr, 0);
  return {text_out, text_err};
}

// None of the three classes is documented, so each page prints an error while the bar is on show.
// The bar must stay on the terminal stream and leave the report on the pipe intact.
TEST(Check, OnATerminalShowsAProgressBarAndErasesIt) {
  TempDir t;
  write_docs(t);
  for (const char* name : {"help/a.tevhelp", "help/b.tevhelp", "help/c.tevhelp"})
    t.write(name, page());
  auto [out, err] = run_on_terminal(base_args(t, "help"));
  EXPECT_NE(err.find("] 2/3"), std::string::npos) << err;
  ASSERT_GE(err.size(), 4u);
  // The last four bytes are a carriage return and the sequence ESC [ K, which clears the line from
  // the cursor to its end, so nothing of the bar remains.
  EXPECT_EQ(err.substr(err.size() - 4), "\r\033[K");
  ASSERT_GE(out.size(), 30u) << out;
  // The totals line has 30 characters with its line break. It comes through a pipe, so the line
  // break is not turned into a carriage return and line feed as a terminal would do.
  EXPECT_EQ(out.substr(out.size() - 30), "3 pages, 3 errors, 0 warnings\n");
}

}  // namespace
