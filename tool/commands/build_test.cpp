/*
 * Runs the build command through run_cli on patchers written to a temporary folder, then compares
 * the exit status, both output streams and the files left on disk. The fixture gives a test its
 * own folder with an empty resource root, which args() passes along with the subcommand. page()
 * puts the quorvane box first, and qbox() relies on that when it reads box 0 of a result. A
 * "hidden" member on that box is the sign that the build took place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using headless::Json;
using testsupport::run_cli;

using testsupport::read_file;

class BuildCommand : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(tmp.path() / "root"); }
  // Puts the subcommand in front and --root at the end, so a test lists only the arguments it is
  // about.
  std::vector<std::string> args(std::vector<std::string> a) {
    a.insert(a.begin(), "build");
    a.push_back("--root");
    a.push_back((tmp.path() / "root").string());
    return a;
  }
  // Extra boxes follow the quorvane box, so the first of them is boxes[1] in the written patcher.
  fs::path page(const std::string& name, const std::vector<Json>& extra = {}) {
    std::vector<Json> boxes = {testsupport::quorvane_box()};
    boxes.insert(boxes.end(), extra.begin(), extra.end());
    return tmp.write(name, testsupport::patcher_json(640, 480, boxes));
  }
  // The members of the quorvane box in a written patcher.
  static Json qbox(const Json& doc) { return doc["patcher"]["boxes"][0]["box"]; }
  testsupport::TempDir tmp;
};

TEST_F(BuildCommand, BuildsAHelpPatcherToStandardOutput) {
  fs::path f = page("abc.tevhelp");
  std::string before = read_file(f);
  auto r = run_cli(args({f.string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  Json out = Json::parse(r.out);
  EXPECT_EQ(qbox(out)["hidden"], 1);
  EXPECT_GT(out["patcher"]["boxes"].size(), 1u);          // the page's boxes were added
  EXPECT_EQ(r.out.substr(0, 16), "{\n  \"patcher\": {");  // two-space indent
  // With neither -o nor --in-place the result goes to standard output alone, and the input keeps
  // its bytes.
  EXPECT_EQ(read_file(f), before);
}

// Nothing stands before the extension in this name, so the page is not built. The console error
// does not change the exit status, and the patcher is still written.
TEST_F(BuildCommand, ANameTooShortIsReportedOnceAndChangesNothing) {
  fs::path f = page(".tevhelp");
  auto r = run_cli(args({f.string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  Json out = Json::parse(r.out);
  // Compared as parsed values, so a difference in layout between input and output does not count.
  EXPECT_EQ(out, Json::parse(read_file(f)));
  EXPECT_FALSE(qbox(out).contains("hidden"));
  const std::string lines =
      "quorvane: error: Don't know how you got there!\n"
      "  Oh yeah... now I remember... \n"
      "  quorvane only works in a tevhelp... \n";
  // Equality on the whole stream, not a search, is what proves that the message comes once.
  EXPECT_EQ(r.err, lines);
  // render prints the console the same way.
  auto drawn = run_cli({"render", f.string(), "-o", (tmp.path() / "short.svg").string()});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(drawn.err, lines);
}

TEST_F(BuildCommand, ConsoleLinesGoToStandardError) {
  fs::path f = page("abc.tevhelp", {Json{{"tevclass", "newobj"}, {"text", "counter 3"}}});
  auto r = run_cli(args({f.string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(f.string() + ": warning: no module provides the class counter, and no " +
                       "reference information documents it (the box is kept)\n"),
            std::string::npos)
      << r.err;
  // The class is unknown, yet the box keeps its place after the quorvane box and its text.
  EXPECT_EQ(Json::parse(r.out)["patcher"]["boxes"][1]["box"]["text"], "counter 3");
}

TEST_F(BuildCommand, WritesToAFileOrInPlace) {
  fs::path f = page("abc.tevhelp");
  std::string before = read_file(f);
  fs::path out = tmp.path() / "built.tevhelp";
  auto r = run_cli(args({f.string(), "-o", out.string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Checked before the --in-place run below, which starts from this same unbuilt page and must
  // therefore give the same result as -o.
  EXPECT_EQ(read_file(f), before);
  Json built = Json::parse(read_file(out));
  EXPECT_EQ(qbox(built)["hidden"], 1);

  r = run_cli(args({f.string(), "--in-place"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Json::parse(read_file(f)), built);
}

TEST_F(BuildCommand, BadUsageAndInputExitTwoAndWriteNothing) {
  fs::path good = page("abc.tevhelp");
  // The position reported, 1:35, is the closing brace right after the trailing comma in column 34.
  fs::path bad = tmp.write("bad.tevhelp", "{\"patcher\": {\"rect\": [1, 2, 3, 4],}}");
  // Here 2:13 is the opening quote of "comment", the first element after the bracket in column 12.
  fs::path not_a_box = tmp.write("nobox.tevhelp",
                                 "{\"patcher\": {\"rect\": [1, 2, 3, 4],\n"
                                 "  \"boxes\": [\"comment\"]}}");
  // Here 2:34 is the number 1, so the place named is the value and not its key.
  fs::path wrong_type = tmp.write("type.tevhelp",
                                  "{\"patcher\": {\"rect\": [1, 2, 3, 4],\n"
                                  "  \"boxes\": [{\"box\": {\"tevclass\": 1}}]}}");
  fs::path out = tmp.path() / "out.tevhelp";
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* message;  // expected in the error output
  } cases[] = {
      {"missing file",
       {(tmp.path() / "nope.tevhelp").string(), "-o", out.string()},
       "nope.tevhelp: cannot open: No such file or directory"},
      {"malformed", {bad.string(), "-o", out.string()}, "bad.tevhelp:1:35: "},
      {"malformed in place", {bad.string(), "--in-place"}, "bad.tevhelp:1:35: "},
      {"a box that is not an object",
       {not_a_box.string(), "-o", out.string()},
       "nobox.tevhelp:2:13: patcher.boxes[0]: not an object\n"},
      {"wrong type",
       {wrong_type.string(), "--in-place"},
       "type.tevhelp:2:34: patcher.boxes[0].box.tevclass: expected a text\n"},
      {"empty output name", {good.string(), "-o", ""}, "--output needs a file name"},
      {"both outputs",
       {good.string(), "-o", out.string(), "--in-place"},
       "quorvane build: --output excludes --in-place (see quorvane build --help)\n"},
      {"no patcher", {"-o", out.string()}, "PATCHER"},
      {"unknown option", {good.string(), "--frobnicate"}, "frobnicate"},
  };
  // The texts are taken before the first case, so a refused --in-place run that touched its input
  // would show.
  std::vector<std::pair<fs::path, std::string>> inputs;
  for (const fs::path& f : {good, bad, not_a_box, wrong_type}) inputs.push_back({f, read_file(f)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_cli(args(c.argv));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one message
    EXPECT_FALSE(fs::exists(out));
    for (const auto& [f, text] : inputs) EXPECT_EQ(read_file(f), text) << f;
  }
  // The five entries are the root folder and the four patchers; a temporary file left by a refused
  // run would make six.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 5);

  // Called without args(), which would put "build" in front; the message comes from the program
  // itself and so starts with "quorvane:" alone.
  auto r = run_cli({"frobnicate"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "quorvane: unknown command 'frobnicate' (known: build, play, render, check, site, "
            "serve, new, lsp)\n");
}

}  // namespace
