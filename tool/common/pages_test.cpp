// build and render of whole trees: many patchers and folders in one call, in parallel.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;
using testsupport::read_file;
using testsupport::refxml;
using testsupport::run_cli;
using testsupport::TempDir;

// Walks the whole tree and counts regular files at each depth, so a page written into a subfolder
// of the output would show up in the count while the subfolder itself would not.
size_t files_in(const fs::path& dir) {
  size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it)
    n += it->is_regular_file();
  return n;
}

// Each test starts from a fresh tree with five pages. Four of them are good and have distinct
// names; the fifth, broken.tevhelp, stops after 13 characters of JSON, so its error stands at
// 1:14. Tests that need a run without failures must remove it or leave docs/help/two out of their
// arguments.
class Trees : public ::testing::Test {
 protected:
  void SetUp() override {
    // The broken page gets no reference file, as it fails in the JSON parser anyway.
    for (const char* cls : {"alpha", "beta", "gamma", "delta"})
      tmp.write(std::string("root/refpages/") + cls + ".tevref.xml",
                refxml(cls, "Does it", "About it.", {}));
    // The four good pages share this one text, so the file name alone tells them apart:
    // delta.tevhelp warns once delta.tevref.xml is gone.
    const std::string page = patcher_json(640, 480, {quorvane_box()});
    tmp.write("docs/help/one/alpha.tevhelp", page);
    tmp.write("docs/help/one/beta.tevhelp", page);
    tmp.write("docs/help/two/gamma.tevhelp", page);
    tmp.write("docs/help/two/broken.tevhelp", "{\"patcher\": [");
    tmp.write("loose/delta.tevhelp", page);
  }
  std::string at(const std::string& rel) const { return (tmp.path() / rel).string(); }
  // Takes the list by value and appends to that copy, so the caller's arguments stay as they were
  // and --root comes last.
  std::vector<std::string> with_root(std::vector<std::string> args) const {
    args.insert(args.end(), {"--root", at("root")});
    return args;
  }
  TempDir tmp;
};

TEST_F(Trees, FoldersAndPatchersGoToOneFolderAndAFailingPageIsNamed) {
  for (const char* command : {"build", "render"}) {
    // The output folder's name holds both command and job count, as in out-build3, so that no run
    // sees another's files and the results can be compared after the loops.
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string(command) + " -j " + jobs);
      std::string ext = std::string(command) == "build" ? ".tevhelp" : ".svg";
      fs::path out = tmp.path() / (std::string("out-") + command + jobs);
      auto r = run_cli(with_root(
          {command, at("docs/help"), at("loose/delta.tevhelp"), "-o", out.string(), "-j", jobs}));
      // One failed page is enough for status 2, although the other four are written.
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      // The broken page is named; the others are written, each under its own name.
      EXPECT_EQ(r.err, "quorvane " + std::string(command) + ": " +
                           at("docs/help/two/broken.tevhelp") +
                           ":1:14: syntax error while parsing value - unexpected end of input; " +
                           "expected '[', '{', or a literal\nquorvane " + command +
                           ": 1 of 5 pages failed\n");
      for (const char* name : {"alpha", "beta", "gamma", "delta"})
        EXPECT_TRUE(fs::is_regular_file(out / (std::string(name) + ext))) << name;
      // Exactly four files means that the failed page leaves nothing behind, not even a partial
      // file.
      EXPECT_EQ(files_in(out), 4u);
    }
  }
  // The same pages whatever the number of workers.
  for (const char* name : {"alpha.tevhelp", "delta.tevhelp"})
    EXPECT_EQ(read_file(tmp.path() / "out-build1" / name),
              read_file(tmp.path() / "out-build3" / name));
  EXPECT_EQ(read_file(tmp.path() / "out-render1" / "gamma.svg"),
            read_file(tmp.path() / "out-render3" / "gamma.svg"));
  // A mark that the page was really built and not just copied: the first box comes out hidden.
  EXPECT_EQ(Json::parse(read_file(tmp.path() / "out-build3" /
                                  "beta.tevhelp"))["patcher"]["boxes"][0]["box"]["hidden"],
            1);
}

TEST_F(Trees, InPlaceRewritesEveryPage) {
  // With the broken page left in, the run would end with status 2.
  fs::remove(tmp.path() / "docs/help/two/broken.tevhelp");
  const std::string before = read_file(tmp.path() / "docs/help/one/alpha.tevhelp");
  auto r = run_cli(with_root({"build", at("docs"), "--in-place", "-q"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // One page from each folder shows that the command goes down the tree from docs.
  for (const char* page : {"docs/help/one/alpha.tevhelp", "docs/help/two/gamma.tevhelp"}) {
    Json built = Json::parse(read_file(tmp.path() / page));
    EXPECT_EQ(built["patcher"]["boxes"][0]["box"]["hidden"], 1) << page;
  }
  // Guards against a run that reports success but leaves the file as it was.
  EXPECT_NE(read_file(tmp.path() / "docs/help/one/alpha.tevhelp"), before);
}

TEST_F(Trees, QuietPrintsOnlyWhatFailed) {
  // delta has no reference information under this root: a warning, which -q leaves out.
  fs::remove(tmp.path() / "root/refpages/delta.tevref.xml");
  // A warning alone keeps the status at 0; only the text on standard error differs between this
  // run and the quiet one.
  auto loud = run_cli(with_root({"render", at("docs/help/one"), at("loose"), "-o", at("o1")}));
  EXPECT_EQ(loud.status, 0);
  EXPECT_NE(loud.err.find("delta.tevhelp: warning: no reference information"), std::string::npos)
      << loud.err;
  auto quiet =
      run_cli(with_root({"render", at("docs/help/one"), at("loose"), "-o", at("o2"), "--quiet"}));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  // The folder one gives alpha and beta, loose gives delta: the page whose warning was left out is
  // still rendered.
  EXPECT_EQ(files_in(tmp.path() / "o2"), 3u);
}

// The refusal depends on the list of pages and the output alone. Four of the five cases take in
// broken.tevhelp, yet the exact message holds no syntax error, so the plan is refused before that
// page's fault is reported.
TEST_F(Trees, PlansThatCannotWorkAreRefusedBeforeAnythingIsWritten) {
  tmp.write("other/alpha.tevhelp", patcher_json(640, 480, {quorvane_box()}));
  tmp.write("a-file", "x");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"two pages of one name",
       {"build", at("docs/help/one"), at("other"), "-o", at("out")},
       "quorvane build: " + at("docs/help/one/alpha.tevhelp") + " and " +
           at("other/alpha.tevhelp") + " would both be written to " + at("out/alpha.tevhelp") +
           "\n"},
      {"no output",
       {"build", at("docs")},
       "quorvane build: several pages need -o DIR or --in-place (see quorvane build --help)\n"},
      {"render without output",
       {"render", at("docs"), at("loose")},
       "quorvane render: several pages need -o DIR (see quorvane render --help)\n"},
      {"standard output",
       {"render", at("docs"), "-o", "-"},
       "quorvane render: several pages cannot all go to standard output; give -o DIR (see "
       "quorvane render --help)\n"},
      {"output is a file",
       {"build", at("docs"), "-o", at("a-file")},
       "quorvane build: " + at("a-file") + ": not a folder\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_cli(with_root(c.args));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    // The first case names this folder as its output, and it must not even be created.
    EXPECT_FALSE(fs::exists(tmp.path() / "out"));
  }
}

// Finding no page is a message and not a failure: the status is 0, and the output folder is not
// made.
TEST_F(Trees, AFolderWithoutPagesSaysSo) {
  fs::create_directories(tmp.path() / "empty");
  auto r = run_cli(with_root({"build", at("empty"), "-o", at("out")}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "quorvane build: no help patcher (*.tevhelp) found\n");
  EXPECT_FALSE(fs::exists(tmp.path() / "out"));
}

}  // namespace
