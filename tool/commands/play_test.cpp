// `quorvane play` end to end: events as JSON lines, the commands, and their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/boxes.h"
#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

using names::kItmButton;
using names::kTopRef;
using testsupport::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;
using testsupport::run_cli;
using testsupport::TempDir;
using testsupport::transport_button;

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.write("root/.keep", "");
    page_ = tmp_.write("pages/abc.tevhelp",
                       patcher_json(640, 480, {quorvane_box(), transport_button()}))
                .string();
  }

  testsupport::CliResult play(std::vector<std::string> extra) {
    std::vector<std::string> args = {"play", page_, "--root", (tmp_.path() / "root").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_cli(args);
  }

  static std::vector<Json> lines(const std::string& out) {
    std::vector<Json> all;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) all.push_back(Json::parse(line));
    return all;
  }

  static std::vector<Json> of(const std::vector<Json>& all, const std::string& kind) {
    std::vector<Json> out;
    for (const auto& e : all)
      if (e["event"] == kind) out.push_back(e);
    return out;
  }

  TempDir tmp_;
  std::string page_;
};

// The whole first swing from the page's build, as the timeline lays it out: the build's resting
// colour at 0, eleven steps out from 0 to 1000, the hold, eleven steps back from 1200 to 2200,
// the pause, and the first step of the next swing at 3300. Both buttons see the same colours.
TEST_F(PlayTest, WaitShowsTheWholeFirstSwing) {
  // Exactly as a user types it, from the page's folder.
  auto r = run_cli({"play", "abc.tevhelp", "--root", (tmp_.path() / "root").string(), "--do",
                    "wait 3300", "--trace", "textcolor"},
                   (tmp_.path() / "pages").string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<Json> all = lines(r.out);
  EXPECT_EQ(of(all, "attr").size(), all.size());

  const double start[3] = {0.27, 0.35, 0.47}, step[3] = {0.013, 0.015, 0.018};
  struct Want {
    double t;
    double steps;  // from the start colour
  };
  std::vector<Want> want = {{0, 0}};
  for (int i = 0; i <= 10; i++) want.push_back({100.0 * i, i + 1.0});
  for (int i = 0; i <= 10; i++) want.push_back({1200.0 + 100 * i, 10.0 - i});
  want.push_back({3300, 1});

  for (const char* varname : {kTopRef, kItmButton}) {
    SCOPED_TRACE(varname);
    std::vector<Json> got;
    for (const auto& e : of(all, "attr")) {
      EXPECT_EQ(e["attr"], "textcolor");
      if (e["box"] == varname) got.push_back(e);
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      SCOPED_TRACE("event " + std::to_string(i));
      EXPECT_EQ(got[i]["t"].get<double>(), want[i].t);
      std::vector<double> c = got[i]["value"].get<std::vector<double>>();
      ASSERT_EQ(c.size(), 4u);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(c[k], start[k] + want[i].steps * step[k], 1e-9);
      EXPECT_EQ(c[3], 1.0);
    }
    EXPECT_NEAR(got[11]["value"][0].get<double>(), 0.413, 1e-9);
    EXPECT_NEAR(got[11]["value"][1].get<double>(), 0.515, 1e-9);
    EXPECT_NEAR(got[11]["value"][2].get<double>(), 0.668, 1e-9);
  }
}

// What --trace selects: creations, one attribute's settings, or every attribute's.
TEST_F(PlayTest, TraceSelectsTheEvents) {
  const struct {
    std::vector<std::string> trace;
    std::vector<std::string> kinds;  // "create" or "attr NAME" that must appear
    bool other_attrs;                // attr events of names not listed may appear
    bool creates;                    // create events may appear
  } cases[] = {
      {{}, {}, false, false},
      {{"create"}, {"create"}, false, true},
      {{"text"}, {"attr text"}, false, false},
      {{"text", "patching_rect"}, {"attr text", "attr patching_rect"}, false, false},
      {{"attrs"},
       {"attr text", "attr hidden", "attr textcolor", "attr patching_rect"},
       true,
       false},
      {{"create", "attrs"}, {"create", "attr text"}, true, true},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& t : c.trace) name += t + " ";
    SCOPED_TRACE("--trace " + name);
    std::vector<std::string> extra;
    for (const auto& t : c.trace) extra.insert(extra.end(), {"--trace", t});
    auto r = play(extra);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Json> all = lines(r.out);
    if (c.trace.empty()) {
      EXPECT_EQ(r.out, "");
    }

    std::set<std::string> seen;
    for (const auto& e : all) {
      if (e["event"] == "create") {
        EXPECT_TRUE(c.creates) << e.dump();
        seen.insert("create");
      } else if (e["event"] == "attr") {
        std::string kind = "attr " + e["attr"].get<std::string>();
        bool listed = std::find(c.trace.begin(), c.trace.end(), e["attr"]) != c.trace.end();
        EXPECT_TRUE(listed || c.other_attrs) << e.dump();
        seen.insert(kind);
      }
    }
    for (const auto& k : c.kinds) EXPECT_TRUE(seen.count(k)) << k;
  }

  // The title's text, set by "set", and the timing panel's creation text as the class formats it.
  auto r = play({"--trace", "create", "--trace", "text"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Json> all = lines(r.out);
  Json title, made;
  for (const auto& e : all) {
    if (e["event"] == "attr" && e["box"] == "quorvane_itm_title") title = e;
    if (e["event"] == "create" && e["varname"] == "quorvane_itm_panel") made = e;
  }
  EXPECT_EQ(title, Json({{"t", 0},
                         {"event", "attr"},
                         {"box", "quorvane_itm_title"},
                         {"attr", "text"},
                         {"value", "Timing:"}}));
  ASSERT_FALSE(made.is_null());
  EXPECT_EQ(made["tevclass"], "panel");
  EXPECT_EQ(made["text"],
            "@tevclass panel @patching_rect 100.000000 100.000000 140.000000 50.000000 "
            "@varname quorvane_itm_panel " +
                std::string(11, '\t') +
                " @bordercolor 0.5 0.5 0.5 0.75 @bgcolor 0.85 0.85 0.85 0.75 @border 2");
}

// The script runs first, then every --do in order; each event carries the time it happened.
TEST_F(PlayTest, ScriptThenDoCommands) {
  std::string saved = (tmp_.path() / "out" / "saved.tevhelp").string();
  std::filesystem::create_directories(tmp_.path() / "out");
  std::string script = tmp_.write("s.play",
                                  "# a comment\n"
                                  "\n"
                                  "click quorvane_top_ref\r\n"
                                  "   # an indented comment\n"
                                  "move quorvane_global_transport 50 60.5\n"
                                  "wait 250\n"
                                  "print quorvane_itm_title patching_rect\n")
                           .string();
  auto r = play({"--script", script,
                 "--do",     "click quorvane_global_transport",
                 "--do",     "dblclick",
                 "--do",     "print quorvane_itm_title patching_rect",
                 "--do",     "print quorvane_global_transport no_such_attr",
                 "--do",     "window 800 300",
                 "--do",     "save \"" + saved + "\"",
                 "--do",     "move quorvane_global_transport 10 20",
                 "--do",     "loadbang",
                 "--do",     "print quorvane_itm_title patching_rect"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<Json> all = lines(r.out);

  std::vector<Json> opened = of(all, "open");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0]["t"], 0);
  EXPECT_EQ(opened[0]["what"], "refpage");
  EXPECT_EQ(opened[0]["name"], "abc");
  EXPECT_EQ(opened[1]["t"], 250);
  EXPECT_EQ(opened[1]["name"], "GlobalTransport.tevpat");

  std::vector<Json> values = of(all, "value");
  ASSERT_EQ(values.size(), 4u);
  // Before the rebuild the section still sits at the old place; after it, at the moved button.
  EXPECT_EQ(values[0]["t"], 250);
  EXPECT_EQ(values[0]["box"], "quorvane_itm_title");
  EXPECT_EQ(values[0]["attr"], "patching_rect");
  EXPECT_EQ(values[0]["value"], Json({197.0, 283.0, 100.0, 20.0}));
  EXPECT_EQ(values[1]["value"], Json({47.0, 43.5, 100.0, 20.0}));
  EXPECT_EQ(values[2]["box"], kItmButton);
  EXPECT_EQ(values[2]["attr"], "no_such_attr");
  EXPECT_TRUE(values[2]["value"].is_null());
  // "loadbang" rebuilds as a double-click does.
  EXPECT_EQ(values[3]["value"], Json({7.0, 3.0, 100.0, 20.0}));

  std::ifstream in(saved);
  ASSERT_TRUE(in.good());
  Json file = Json::parse(in);
  EXPECT_EQ(file["patcher"]["rect"][2], 800.0);
  EXPECT_EQ(file["patcher"]["rect"][3], 300.0);
}

// Menu choices reach the class through the player: a class row opens its help name, a tutorial
// row the full path of its description file, a header row nothing. Console lines come out as
// events too, with their kind and source.
TEST_F(PlayTest, MenuChoicesAndConsoleLinesAreEvents) {
  tmp_.write("root/abc.tevref.xml",
             testsupport::refxml("abc", "Does abc", "About abc.", {"+", "countchapter03"}));
  std::string tutorial = tmp_.write("root/tutorials/countchapter03.tevtut.xml",
                                    "<chapter name=\"Tutorial 3: Counting\"></chapter>")
                             .string();
  // Rows: 0 (Objects:)  1 +  2 <separator>  3 (Tutorials:)  4 Tutorial 3: Counting
  auto r = play({"--do", "choose quorvane_see_menu 1", "--do", "wait 40", "--do",
                 "choose quorvane_see_menu 0", "--do", "choose quorvane_see_menu 4", "--do",
                 "choose quorvane_see_menu 2", "--do", "choose quorvane_see_menu -1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<Json>{
                              {{"t", 0}, {"event", "open"}, {"what", "help"}, {"name", "plus"}},
                              {{"t", 40}, {"event", "open"}, {"what", "doc"}, {"path", tutorial}},
                          }));

  // A page whose name is no more than the extension gets the class's console error.
  std::string nameless =
      tmp_.write("pages/.tevhelp", patcher_json(640, 480, {quorvane_box()})).string();
  auto c = run_cli({"play", nameless, "--root", (tmp_.path() / "root").string()});
  ASSERT_EQ(c.status, 0) << c.err;
  std::vector<Json> all = lines(c.out);
  ASSERT_EQ(all.size(), 1u) << c.out;
  EXPECT_EQ(all[0]["t"], 0);
  EXPECT_EQ(all[0]["event"], "console");
  EXPECT_EQ(all[0]["kind"], "error");
  EXPECT_EQ(all[0]["source"], "quorvane");
  EXPECT_EQ(all[0]["text"].get<std::string>().rfind("Don't know how you got there!", 0), 0u);
}

// Every line's form is checked before the page is loaded, so a malformed line runs nothing and
// prints nothing. A line that names a box the page does not have when its turn comes stops the
// run there: the events of the lines before it are already out. Either way the message names the
// line and the exit status is 2.
// `render FILE` draws the page as it is at that moment: the chosen row, the window's size, the
// colour the pulse has reached; the clock does not move and no event is added.
TEST_F(PlayTest, RenderDrawsThePageAsItIsThen) {
  std::string a = (tmp_.path() / "a.svg").string(), b = (tmp_.path() / "b.svg").string();
  auto r = play({"--do", "render " + a, "--do", "window 300 200", "--do", "wait 500", "--do",
                 "render " + b, "--do", "print " + std::string(kTopRef) + " textcolor"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string first = testsupport::read_file(a), second = testsupport::read_file(b);
  EXPECT_NE(first.find("width=\"640\" height=\"480\""), std::string::npos);
  EXPECT_NE(second.find("width=\"300\" height=\"200\""), std::string::npos);
  EXPECT_EQ(second.find("<animate"), std::string::npos);
  // The reference button is drawn in the colour that `print` shows at that time.
  std::vector<Json> values = of(lines(r.out), "value");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0]["t"], 500);
  const Json& c = values[0]["value"];
  auto pct = [](double v) {
    std::ostringstream s;
    s << std::round(v * 1000000) / 10000 << "%";
    return s.str();
  };
  std::string rgb = "rgb(" + pct(c[0]) + "," + pct(c[1]) + "," + pct(c[2]) + ")";
  auto button = [](const std::string& svg) {
    size_t at = svg.find("data-varname=\"" + std::string(kTopRef) + "\"");
    return at == std::string::npos ? std::string() : svg.substr(at, svg.find("</g>", at) - at);
  };
  EXPECT_NE(button(second).find("fill=\"" + rgb + "\""), std::string::npos) << rgb;
  EXPECT_EQ(button(first).find("fill=\"" + rgb + "\""), std::string::npos) << rgb;

  auto bad = play({"--do", "render"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("render FILE"), std::string::npos);
}

TEST_F(PlayTest, BadCommandsNameTheirLine) {
  const char* const ref = "refpage abc";
  const char* const transport = "patcher GlobalTransport.tevpat";
  const struct {
    std::string script;               // the script file's text ("" for none)
    std::vector<std::string> dos;     // --do commands
    std::string message;              // expected on standard error
    std::vector<std::string> opened;  // the "open" events printed first, as "what name"
  } cases[] = {
      // Malformed: found before anything runs (every form: PlayScript in play_script_test.cpp).
      {"click quorvane_top_ref\n# c\njump 3\n", {}, "s.play:3: unknown command 'jump'", {}},
      {"wait 10\n", {"wait 1", "wait -5"}, "--do 2: wait: MS must not be negative", {}},
      {"", {"jump\x1b[2J"}, "--do 1: unknown command 'jump\\x1b[2J'", {}},
      // A box that is not there: the lines before it have run.
      {"click quorvane_top_ref\nclick nosuch\nclick quorvane_global_transport\n",
       {},
       "s.play:2: click: no box is named 'nosuch'",
       {ref}},
      {"click quorvane_top_ref\n",
       {"click quorvane_global_transport", "print nosuch text", "click quorvane_top_ref"},
       "--do 2: print: no box is named 'nosuch'",
       {ref, transport}},
      {"",
       {"delete quorvane_top_ref", "click quorvane_global_transport", "click quorvane_top_ref"},
       "--do 3: click: no box is named 'quorvane_top_ref'",
       {transport}},
      {"",
       {"click quorvane_top_ref", "choose nosuch 1"},
       "--do 2: choose: no box is named 'nosuch'",
       {ref}},
      {"",
       {"click quorvane_top_ref", "choose quorvane_top_ref 1"},
       "--do 2: choose: box 'quorvane_top_ref' is a textbutton, not a umenu",
       {ref}},
      {"", {"click quorvane_top_ref", "move nosuch 1 2"}, "--do 2: move: no box is named", {ref}},
      {"", {"click quorvane_top_ref", "delete nosuch"}, "--do 2: delete: no box is named", {ref}},
      {"",
       {"click quorvane_top_ref", "dblclick 2"},
       "--do 2: dblclick: the patcher has no quorvane box number 2",
       {ref}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> extra;
    if (!c.script.empty()) {
      tmp_.write("s.play", c.script);
      extra = {"--script", (tmp_.path() / "s.play").string()};
    }
    for (const auto& d : c.dos) extra.insert(extra.end(), {"--do", d});
    auto r = play(extra);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    std::vector<std::string> opened;
    for (const auto& e : of(lines(r.out), "open"))
      opened.push_back(e["what"].get<std::string>() + " " + e["name"].get<std::string>());
    EXPECT_EQ(opened, c.opened);
    if (c.opened.empty()) {
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(PlayTest, UnusableInputIsRefused) {
  for (const char* script : {"nope.play", "pages"}) {
    SCOPED_TRACE(script);
    auto unread = play({"--script", (tmp_.path() / script).string()});
    EXPECT_EQ(unread.status, 2);
    EXPECT_NE(unread.err.find(std::string(script) + ": cannot read"), std::string::npos)
        << unread.err;
    EXPECT_EQ(unread.out, "");
  }

  auto bad_save = play({"--do", "save " + (tmp_.path() / "no" / "dir" / "x.tevhelp").string()});
  EXPECT_EQ(bad_save.status, 2);
  EXPECT_NE(bad_save.err.find("--do 1: save: "), std::string::npos) << bad_save.err;

  std::string broken = tmp_.write("pages/broken.tevhelp", "{ not json").string();
  auto bad_page = run_cli({"play", broken});
  EXPECT_EQ(bad_page.status, 2);
  EXPECT_NE(bad_page.err.find("broken.tevhelp"), std::string::npos) << bad_page.err;
  EXPECT_EQ(bad_page.out, "");
}

}  // namespace
