// quorvane new: a first help page in a fresh folder, which check passes and build needs no
// --root for; nothing is ever replaced.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;
using testsupport::read_file;
using testsupport::run_cli;
using testsupport::TempDir;

TEST(New, AFirstPageThatChecksWithoutErrorAndNeedsNoRoot) {
  TempDir tmp;
  const std::string dir = tmp.path().string();
  auto r = run_cli({"new", "blip~", "--tutorial", "3"}, dir, "", {"QUORVANE_ROOT="});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "wrote ./refpages/blip~.tevref.xml\nwrote ./help/blip~.tevhelp\n"
            "wrote ./tutorials/tevchapter03.tevtut.xml\nwrote ./quorvane.toml\n");
  EXPECT_NE(
      read_file(tmp.path() / "refpages/blip~.tevref.xml").find("<seealso name=\"tevchapter03\"/>"),
      std::string::npos);
  EXPECT_NE(read_file(tmp.path() / "tutorials/tevchapter03.tevtut.xml")
                .find("<chapter name=\"Tutorial 3: blip~\">"),
            std::string::npos);

  // check of the new tree: no error, from the folder or from elsewhere.
  auto checked = run_cli({"check", "."}, dir, "", {"QUORVANE_ROOT="});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("1 pages, 0 errors"), std::string::npos) << checked.out;
  checked = run_cli({"check", dir + "/help"}, "", "", {"QUORVANE_ROOT="});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;

  // The project file spares the root: the page is built with its reference information and its
  // tutorial in the menu.
  auto built = run_cli({"build", "help/blip~.tevhelp"}, dir, "", {"QUORVANE_ROOT="});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.err, "");
  EXPECT_NE(built.out.find("What blip~ does, in one line"), std::string::npos);
  EXPECT_NE(built.out.find("Tutorial 3: blip~"), std::string::npos);
}

TEST(New, NeverReplacesAFileAndWritesNothingThen) {
  TempDir tmp;
  tmp.write("docs/help/blip.tevhelp", "mine");
  auto r = run_cli({"new", "blip", "--docs", (tmp.path() / "docs").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quorvane new: " + (tmp.path() / "docs/help/blip.tevhelp").string() +
                       ": exists already; nothing was written\n");
  EXPECT_EQ(read_file(tmp.path() / "docs/help/blip.tevhelp"), "mine");
  EXPECT_FALSE(fs::exists(tmp.path() / "docs/refpages"));

  // A second class in a tree with a project file: no second project file.
  ASSERT_EQ(run_cli({"new", "one", "--docs", (tmp.path() / "d2").string()}).status, 0);
  r = run_cli({"new", "two", "--docs", (tmp.path() / "d2").string(), "--tutorial", "12"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("quorvane.toml"), std::string::npos) << r.out;
  r = run_cli({"new", "three", "--docs", (tmp.path() / "d2").string(), "--tutorial", "12"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("tutorials/tevchapter12.tevtut.xml: exists already"), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp.path() / "d2/help/three.tevhelp"));
}

TEST(New, BadNamesAreUsageErrors) {
  TempDir tmp;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"new"}, "quorvane new: CLASS is missing (see quorvane new --help)\n"},
      {{"new", "a/b"}, "quorvane new: CLASS must not contain \"/\" (see quorvane new --help)\n"},
      {{"new", ".hidden"},
       "quorvane new: CLASS must not begin with \".\" or \"-\" (see quorvane new --help)\n"},
      {{"new", "a b"},
       "quorvane new: CLASS must not contain blanks or control characters (see quorvane new "
       "--help)\n"},
      {{"new", "\xff\xfe"}, "quorvane new: CLASS is not UTF-8 text (see quorvane new --help)\n"},
      {{"new", "ab\xc3"}, "quorvane new: CLASS is not UTF-8 text (see quorvane new --help)\n"},
      {{"new", "c1\xc2\x9b"},
       "quorvane new: CLASS must not contain blanks or control characters (see quorvane new "
       "--help)\n"},
      {{"new", "abc", "--tutorial", "x"},
       "quorvane new: --tutorial needs a number from 1 to 9999, not 'x' (see quorvane new "
       "--help)\n"},
      {{"new", "abc", "--tutorial", "0"},
       "quorvane new: --tutorial needs a number from 1 to 9999, not '0' (see quorvane new "
       "--help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = run_cli(c.args, tmp.path().string());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A folder inside DOCS that is a link (to a folder outside, say) is not followed: nothing is
// written, there or in DOCS. DOCS itself, as the user names it, may be a link.
TEST(New, FollowsNoLinkInsideTheDocumentationFolder) {
  for (const char* folder : {"help", "refpages", "tutorials"}) {
    SCOPED_TRACE(folder);
    TempDir tmp;
    fs::create_directories(tmp.path() / "docs");
    fs::create_directories(tmp.path() / "outside");
    fs::create_directory_symlink(tmp.path() / "outside", tmp.path() / "docs" / folder);
    auto r = run_cli({"new", "blip", "--docs", (tmp.path() / "docs").string(), "--tutorial", "1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvane new: " + (tmp.path() / "docs" / folder).string() +
                         ": is a link, which new does not follow; nothing was written\n");
    EXPECT_TRUE(fs::is_empty(tmp.path() / "outside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path() / "docs"), {}), 1);
  }
  TempDir tmp;
  fs::create_directories(tmp.path() / "real");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "docs");
  auto r = run_cli({"new", "blip", "--docs", (tmp.path() / "docs").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(tmp.path() / "real/help/blip.tevhelp"));
  EXPECT_TRUE(fs::is_regular_file(tmp.path() / "real/quorvane.toml"));
}

}  // namespace
