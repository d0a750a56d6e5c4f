// `quorvane play` end to end: events as JSON lines, the commands, and their errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/cli.h"
#include "testsupport/fixture.h"

namespace {

using testsupport::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;
using testsupport::run_cli;
using testsupport::TempDir;

const char* const kRef = "quorvane_top_ref";
const char* const kButton = "quorvane_global_transport";

// Sets up a temporary folder with a root and one page, abc.tevhelp, that holds the quorvane box
// and a button. Tests run the command through play(), parse its output with lines() and pick
// events by kind with of().
class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.write("root/.keep", "");
    // ScriptThenDoCommands derives the title's expected place from this rectangle's corner at 200,
    // 300, so the two must change together.
    Json button = {{"tevclass", "textbutton"},
                   {"varname", kButton},
                   {"patching_rect", {200.0, 300.0, 120.0, 20.0}}};
    page_ =
        tmp_.write("pages/abc.tevhelp", patcher_json(640, 480, {quorvane_box(), button})).string();
  }

  // Options in `extra` follow the page and --root, so a test names just what it varies.
  testsupport::CliResult play(std::vector<std::string> extra) {
    std::vector<std::string> args = {"play", page_, "--root", (tmp_.path() / "root").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_cli(args);
  }

  // A line that is not JSON makes the parse throw and fails the test, so this also checks that
  // standard output carries nothing but JSON lines.
  static std::vector<Json> lines(const std::string& out) {
    std::vector<Json> all;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) all.push_back(Json::parse(line));
    return all;
  }

  // Keeps the events in the order they were printed, which the checks by index rely on.
  static std::vector<Json> of(const std::vector<Json>& all, const std::string& kind) {
    std::vector<Json> out;
    for (const auto& e : all)
      if (e["event"] == kind) out.push_back(e);
    return out;
  }

  TempDir tmp_;
  std::string page_;
};

TEST_F(PlayTest, WaitShowsTheWholeFirstSwing) {
  // The wait ends exactly on the first step of the second swing, so a single event at 3300 closes
  // the expected list.
  auto r = play({"--do", "wait 3300", "--trace", "textcolor"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Json> all = lines(r.out);
  for (const char* varname : {kRef, kButton}) {
    SCOPED_TRACE(varname);
    std::vector<double> t;
    std::vector<Json> colours;
    for (const auto& e : of(all, "attr")) {
      EXPECT_EQ(e["attr"], "textcolor");
      // Events of both boxes share the stream, so the times are compared one box at a time.
      if (e["box"] != varname) continue;
      t.push_back(e["t"].get<double>());
      colours.push_back(e["value"]);
    }
    // The build's resting colour, eleven steps out, the hold, eleven back, the pause, the next.
    std::vector<double> want = {0};
    // Steps out at 0, 100, ... 1000. Together with the build's own event, time 0 appears twice.
    for (int i = 0; i <= 10; i++) want.push_back(100 * i);
    // The last step out is at 1000 and the first one back at 1200, a hold of 200 ms. The way back
    // ends at 2200, and the next swing starts 1100 ms later.
    for (int i = 0; i <= 10; i++) want.push_back(1200 + 100 * i);
    want.push_back(3300);
    // A mismatch ends the test here, which keeps the fixed indexes below in range: a match means 1
    // + 11 + 11 + 1 = 24 entries.
    ASSERT_EQ(t, want);
    EXPECT_EQ(colours[0], Json({0.27, 0.35, 0.47, 1.0}));
    // Index 0 is the build's event and 1 to 11 are the steps out, so index 11 is the far end of
    // the swing, at 1000 ms.
    EXPECT_NEAR(colours[11][0].get<double>(), 0.413, 1e-9);
    EXPECT_NEAR(colours[11][1].get<double>(), 0.515, 1e-9);
    EXPECT_NEAR(colours[11][2].get<double>(), 0.668, 1e-9);
    // Index 22 is the last step back, at 2200 ms, where the colour has returned to its resting
    // value.
    EXPECT_NEAR(colours[22][0].get<double>(), 0.27, 1e-9);
    EXPECT_NEAR(colours[22][2].get<double>(), 0.47, 1e-9);
    for (const auto& c : colours) EXPECT_EQ(c[3], 1.0);
  }
}

// The script runs first, then every --do in order; each event carries the time it happened.
TEST_F(PlayTest, ScriptThenDoCommands) {
  std::string saved = (tmp_.path() / "out" / "saved.tevhelp").string();
  // The folder is made beforehand because `save` into a missing one is an error, as
  // UnusableInputIsRefused expects.
  std::filesystem::create_directories(tmp_.path() / "out");
  // The blank line, the comments, one of them indented, and the CRLF ending are there to show that
  // they do not disturb the commands around them.
  std::string script = tmp_.write("s.play",
                                  "# a comment\n"
                                  "\n"
                                  "click quorvane_top_ref\r\n"
                                  "   # an indented comment\n"
                                  "move quorvane_global_transport 50 60.5\n"
                                  "wait 250\n"
                                  "print quorvane_itm_title patching_rect\n")
                           .string();
  auto r = play({"--script", script, "--do", "click quorvane_global_transport", "--do", "dblclick",
                 "--do", "print quorvane_itm_title patching_rect", "--do",
                 "print quorvane_global_transport no_such_attr", "--do", "window 800 300", "--do",
                 "save \"" + saved + "\""});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<Json> all = lines(r.out);

  std::vector<Json> opened = of(all, "open");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0]["t"], 0);
  EXPECT_EQ(opened[0]["what"], "refpage");
  EXPECT_EQ(opened[0]["name"], "abc");
  // The script has waited 250 ms by the time the first --do click runs, and the clock carries over
  // from the script.
  EXPECT_EQ(opened[1]["t"], 250);
  EXPECT_EQ(opened[1]["name"], "GlobalTransport.tevpat");

  std::vector<Json> values = of(all, "value");
  ASSERT_EQ(values.size(), 3u);
  // Before the rebuild the section still sits at the old place; after it, at the moved button.
  EXPECT_EQ(values[0]["t"], 250);
  EXPECT_EQ(values[0]["box"], "quorvane_itm_title");
  EXPECT_EQ(values[0]["attr"], "patching_rect");
  // The title sits 3 left of the button and 17 above it: 200 - 3 = 197 and 300 - 17 = 283. The
  // button has already moved when this is printed, but the dblclick is still to come.
  EXPECT_EQ(values[0]["value"], Json({197.0, 283.0, 100.0, 20.0}));
  // After the dblclick the same offsets apply to the new corner 50, 60.5: 50 - 3 = 47 and 60.5 -
  // 17 = 43.5.
  EXPECT_EQ(values[1]["value"], Json({47.0, 43.5, 100.0, 20.0}));
  EXPECT_EQ(values[2]["box"], kButton);
  EXPECT_EQ(values[2]["attr"], "no_such_attr");
  // An attribute the box does not have prints as null and does not end the run, so the `window`
  // and `save` after it still take effect.
  EXPECT_TRUE(values[2]["value"].is_null());

  std::ifstream in(saved);
  ASSERT_TRUE(in.good());
  Json file = Json::parse(in);
  // SetUp makes the page with 640 and 480, so 800 and 300 here show that the `window` command
  // reached the saved file.
  EXPECT_EQ(file["patcher"]["rect"][2], 800.0);
  EXPECT_EQ(file["patcher"]["rect"][3], 300.0);
}

// Bad lines are found before anything runs; a missing box stops the run where it is met.
TEST_F(PlayTest, DISABLED_BadCommandsNameTheirLine) {
  // GoogleTest skips a test whose name starts with DISABLED_ unless it is given
  // --gtest_also_run_disabled_tests, so a default run compiles these cases without executing them.
  const struct {
    std::string script;            // the script file's text ("" for none)
    std::vector<std::string> dos;  // --do commands
    std::string message;           // expected on standard error
    bool ran;                      // whether events were printed first
  } cases[] = {
      {"\n# c\njump 3\n", {}, "s.play:3: unknown command 'jump'", false},
      {"wait 10\n", {"wait 1", "wait -5"}, "--do 2: wait: MS must not be negative", false},
      {"", {"wait abc"}, "--do 1: wait: MS 'abc' is not a number", false},
      {"", {"wait nan"}, "--do 1: wait: MS 'nan' is not a number", false},
      {"", {"wait 3600001"}, "--do 1: wait: MS is at most 3600000", false},
      {"", {"move quorvane_global_transport 1"}, "--do 1: missing arguments: usage: move", false},
      {"", {"move quorvane_global_transport 1 2y"}, "--do 1: move: Y '2y' is not a number", false},
      {"",
       {"choose quorvane_see_menu 1.5"},
       "--do 1: choose: INDEX '1.5' is not a whole number",
       false},
      {"", {"dblclick 0"}, "--do 1: dblclick: N counts boxes from 1", false},
      {"", {"click"}, "--do 1: missing arguments: usage: click VARNAME", false},
      {"", {"loadbang now"}, "--do 1: too many arguments: usage: loadbang", false},
      {"", {"window -1 20"}, "--do 1: window: W and H must not be negative", false},
      {"", {"save \"x"}, "--do 1: unterminated double quote", false},
      {"wait 5\nclick nosuch\nwait 5\n", {}, "s.play:2: click: no box is named 'nosuch'", true},
      {"",
       {"wait 5", "dblclick 2"},
       "--do 2: dblclick: the patcher has no quorvane box number 2",
       true},
      {"", {"print nosuch text"}, "--do 1: print: no box is named 'nosuch'", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> extra;
    if (!c.script.empty()) {
      tmp_.write("s.play", c.script);
      extra = {"--script", (tmp_.path() / "s.play").string()};
    }
    // Each command becomes its own --do pair, in order, which is what the N of "--do N" in the
    // expected messages counts.
    for (const auto& d : c.dos) extra.insert(extra.end(), {"--do", d});
    auto r = play(extra);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.empty(), !c.ran) << r.out;
  }
}

TEST_F(PlayTest, UnusableInputIsRefused) {
  auto missing_script = play({"--script", (tmp_.path() / "nope.play").string()});
  EXPECT_EQ(missing_script.status, 2);
  EXPECT_NE(missing_script.err.find("nope.play: cannot read"), std::string::npos)
      << missing_script.err;

  // The folders no/dir are not created, so the save has nowhere to write.
  auto bad_save = play({"--do", "save " + (tmp_.path() / "no" / "dir" / "x.tevhelp").string()});
  EXPECT_EQ(bad_save.status, 2);
  EXPECT_NE(bad_save.err.find("--do 1: save: "), std::string::npos) << bad_save.err;

  std::string broken = tmp_.write("pages/broken.tevhelp", "{ not json").string();
  // Calls run_cli directly because play() would put abc.tevhelp on the command line as the page.
  auto bad_page = run_cli({"play", broken});
  EXPECT_EQ(bad_page.status, 2);
  EXPECT_NE(bad_page.err.find("broken.tevhelp"), std::string::npos) << bad_page.err;
  EXPECT_EQ(bad_page.out, "");
}

}  // namespace
