// The command line as a user meets it: option orders, "-", missing folders and modules, usage
// errors in one line of the command's own words, --version and help, and what a build says
// about boxes it cannot make and classes without reference information.
#include <gtest/gtest.h>

#include <algorithm>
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

// Counts newline characters, not stretches of text: "a\n" gives 1 and "a" gives 0. A check for
// exactly 1 therefore also demands that the message ends its line.
size_t lines(const std::string& s) { return (size_t)std::count(s.begin(), s.end(), '\n'); }

// The wording of the option parser itself, which a user must never see.
const char* const kParserWords[] = {"required",      "Expected", "not expected",
                                    "TEXT",          "INT",      "Run with",
                                    "The following", "At Most",  "flag override"};

// GoogleTest builds a new fixture object for each test, so each one gets its own temporary folder
// and what one test writes there cannot reach another.
class CommandLine : public ::testing::Test {
 protected:
  // The two reference files are kept apart on purpose: abc is found through --root with the root
  // folder, def only through --path with docs. A test can thus make either class documented or
  // undocumented by the options it passes.
  void SetUp() override {
    tmp.write("root/refpages/abc.tevref.xml", refxml("abc", "Does abc", "About abc.", {"def"}));
    tmp.write("docs/def.tevref.xml", refxml("def", "Does def", "About def.", {}));
    page = tmp.write("pages/abc.tevhelp", patcher_json(640, 480, {quorvane_box()}));
  }
  // Only joins names and creates nothing, so it serves for outputs still to be written and for
  // folders meant to be missing. The argument must be relative, because joining an absolute path
  // would drop the temporary folder.
  std::string at(const std::string& rel) const { return (tmp.path() / rel).string(); }
  TempDir tmp;
  fs::path page;
};

// All rows run in turn against the same temporary folder, which is why the outputs have different
// names (a.svg, b.tevhelp, c.tevhelp). A new row that writes a file should take a name of its own.
TEST_F(CommandLine, CasesOfUsage) {
  // The folder "none" is never created; the rows about missing folders depend on that.
  const std::string p = page.string(), R = at("root"), P = at("docs"), none = at("none");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    // An empty string means that standard error must be empty. That is why the rows with status 0
    // pass the root folder: without it the page would draw a warning about missing reference
    // information for abc.
    std::string err;  // the whole of standard error, or its start when it ends in "..."
  };
  // The rows pin down some finer rules as well. An option cannot serve as the value of the one
  // before it, so "--script --root" reports --script. A short and a long spelling count as the
  // same option, and the message uses the long one, as with "-o" followed by "--output". Of two
  // surplus arguments, "b" and "a", only the first is named.
  const Case cases[] = {
      // Options before, between and after the arguments; each repeatable option takes one word.
      {"path before the patcher",
       {"render", "--root", R, "--path", P, p, "-o", at("a.svg")},
       0,
       ""},
      {"two paths",
       {"build", "--path", P, "--path", R, p, "--root", R, "-o", at("b.tevhelp")},
       0,
       ""},
      {"modules before the patcher", {"build", "--modules", at("root"), p, "--root", R}, 0, ""},
      {"trace and do before the patcher",
       {"play", "--trace", "create", "--do", "wait 1", p, "--root", R},
       0,
       ""},
      {"-- ends the options", {"build", "--root", R, "-o", at("c.tevhelp"), "--", p}, 0, ""},
      // Folders and modules that are not there.
      {"missing root",
       {"build", p, "--root", none},
       2,
       "quorvane build: --root " + none + ": not a folder\n"},
      {"missing path",
       {"render", p, "--path", none, "-o", at("d.svg")},
       2,
       "quorvane render: --path " + none + ": not a folder\n"},
      {"missing modules",
       {"play", p, "--modules", none},
       2,
       "quorvane play: --modules " + none + ": not a folder\n"},
      {"missing root of check",
       {"check", at("pages"), "--root", none},
       2,
       "quorvane check: --root " + none + ": not a folder\n"},
      {"root is a file",
       {"build", p, "--root", p},
       2,
       "quorvane build: --root " + p + ": not a folder\n"},
      // Usage errors: one line, in the command's words, naming the option or argument.
      {"unknown option",
       {"build", p, "--frobnicate"},
       2,
       "quorvane build: unknown option '--frobnicate' (see quorvane build --help)\n"},
      {"unknown short option",
       {"render", "-x", p, "-o", "-"},
       2,
       "quorvane render: unknown option '-x' (see quorvane render --help)\n"},
      {"a name that is neither file nor folder",
       {"check", at("pages"), "more"},
       2,
       "quorvane check: more: no such file or folder\n"},
      {"extra argument of play",
       {"play", p, "b", "a"},
       2,
       "quorvane play: unexpected argument 'b' (see quorvane play --help)\n"},
      {"no patcher",
       {"build"},
       2,
       "quorvane build: PATCHER is missing (see quorvane build --help)\n"},
      {"no folder",
       {"check"},
       2,
       "quorvane check: PATCHER is missing (see quorvane check --help)\n"},
      {"value missing at the end",
       {"build", p, "--root"},
       2,
       "quorvane build: --root needs a value (see quorvane build --help)\n"},
      {"value missing before an option",
       {"play", p, "--script", "--root", R},
       2,
       "quorvane play: --script needs a value (see quorvane play --help)\n"},
      {"a switch with a value",
       {"build", p, "--in-place=yes"},
       2,
       "quorvane build: --in-place takes no value (see quorvane build --help)\n"},
      {"output twice",
       {"build", p, "-o", at("e"), "--output", at("f")},
       2,
       "quorvane build: --output is given more than once (see quorvane build --help)\n"},
      {"jobs not a number",
       {"render", p, "-o", "-", "-j", "many"},
       2,
       "quorvane render: --jobs needs a whole number of at least 1, not 'many' (see quorvane "
       "render --help)\n"},
      {"no jobs", {"build", p, "--jobs", "0"}, 2, "quorvane build: --jobs needs..."},
      {"render without output",
       {"render", p},
       2,
       "quorvane render: --output is missing (see quorvane render --help)\n"},
      {"unknown command", {"frobnicate"}, 2, "quorvane: unknown command 'frobnicate' (known:..."},
      {"help of an unknown command",
       {"help", "frobnicate"},
       2,
       "quorvane: unknown command 'frobnicate' (known:..."},
      {"version with more", {"--version", "x"}, 2, "quorvane: --version takes no arguments\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The variable is emptied so that a root set in the environment of whoever runs the tests
    // cannot supply reference information and change the messages.
    auto r = run_cli(c.args, "", "", {"QUORVANE_ROOT="});
    EXPECT_EQ(r.status, c.status) << r.err;
    // The size test comes first because the length is unsigned: for an empty string, size minus 3
    // would wrap round. With "quorvane build: --jobs needs..." the last three characters are cut
    // and the remaining 28 must stand at position 0 of the message.
    if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0)
      EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
    // Standard output is checked only for failures, since a successful build without -o prints its
    // result there.
    if (c.status == 2) {
      EXPECT_EQ(lines(r.err), 1u) << r.err;
      EXPECT_EQ(r.out, "");
      // The search is case-sensitive and covers the whole message, including the paths and values
      // it repeats, so arguments of new rows must not contain these words themselves.
      for (const char* w : kParserWords) EXPECT_EQ(r.err.find(w), std::string::npos) << r.err;
    }
  }
  // Nothing named "-" or left over appeared anywhere.
  EXPECT_FALSE(fs::exists(tmp.path() / "-"));
  // A "-" taken as a relative file name would land in the working directory, not beside the page,
  // so both places are looked at.
  EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
}

// Compares what reaches standard output with what is left on disk: "-" must give the document
// itself and create no file of that name.
TEST_F(CommandLine, DashIsStandardOutputForEveryCommand) {
  auto built = run_cli({"build", page.string(), "-o", "-", "--root", at("root")});
  ASSERT_EQ(built.status, 0) << built.err;
  // Parsing the output and reading a value from it shows that a real document was printed, not
  // merely some text.
  EXPECT_EQ(Json::parse(built.out)["patcher"]["boxes"][0]["box"]["hidden"], 1);
  // Leaving out -o must mean the same as "-o -". The comparison is exact, so two builds of the
  // same page also have to give identical text.
  auto plain = run_cli({"build", page.string(), "--root", at("root")});
  EXPECT_EQ(plain.out, built.out);
  auto drawn = run_cli({"render", page.string(), "--output", "-", "--root", at("root")});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  // Both openings are accepted, with or without an XML declaration, but nothing may be printed
  // ahead of them.
  EXPECT_EQ(drawn.out.rfind("<svg", 0) == 0 || drawn.out.rfind("<?xml", 0) == 0, true);
  EXPECT_FALSE(fs::exists(page.parent_path() / "-"));
}

TEST_F(CommandLine, ACommandWithoutItsModuleRefusesToRun) {
  // A copy of the command in a folder without the module, as after a partial install.
  fs::path lone = tmp.path() / "lone";
  fs::create_directories(lone);
  // QUORVANE_BUILD_DIR has to be defined by the build as a path string. This form of copy_file
  // throws if the built command is not there, which fails the test at once.
  fs::copy_file(fs::path(QUORVANE_BUILD_DIR) / "quorvane", lone / "quorvane");
  for (const char* command : {"build", "render", "play"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, page.string(), "--root", at("root")};
    // Without an output, render would stop with "--output is missing" and the test would see the
    // wrong error.
    if (std::string(command) == "render") args.insert(args.end(), {"-o", at("x.svg")});
    auto r = testsupport::run_program((lone / "quorvane").string(), args);
    EXPECT_EQ(r.status, 2) << r.err;
    // Only the start is compared, as the folder that follows is left open here.
    EXPECT_EQ(r.err.rfind(std::string("quorvane ") + command + ": no module quorvane.so in ", 0),
              0u)
        << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The refusal has to come before the output is created, so no empty or partial picture stays
  // behind.
  EXPECT_FALSE(fs::exists(tmp.path() / "x.svg"));
}

TEST_F(CommandLine, VersionAndHelp) {
  auto v = run_cli({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("quorvane ", 0), 0u) << v.out;
  EXPECT_EQ(lines(v.out), 1u);
  EXPECT_EQ(run_cli({"-V"}).out, v.out);

  for (const char* command : {"build", "play", "render", "check", "new"}) {
    SCOPED_TRACE(command);
    auto asked = run_cli({"help", command});
    auto own = run_cli({command, "--help"});
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.out, own.out);
    // Two empty outputs would also be equal, so this makes sure that a help text was really
    // printed.
    EXPECT_NE(own.out.find("--help"), std::string::npos);
  }
  auto all = run_cli({"help"});
  EXPECT_EQ(all.status, 0);
  // The surrounding spaces match an entry in the command list and not the word "new" inside a
  // sentence.
  EXPECT_NE(all.out.find("  new "), std::string::npos) << all.out;

  // play --help lists every play command and the trace names.
  auto play = run_cli({"play", "--help"});
  // Each entry is only searched for, so a new play command or trace name is covered once it is
  // added here.
  for (const char* usage : {"loadbang", "dblclick [N]", "click VARNAME", "choose VARNAME INDEX",
                            "delete VARNAME", "move VARNAME X Y", "window W H", "wait MS",
                            "print VARNAME ATTR", "save FILE", "  create ", "  attrs "})
    EXPECT_NE(play.out.find(usage), std::string::npos) << usage << "\n" << play.out;
}

// A help page shows its own class: a box of a documented class is expected and nothing is said;
// an undocumented class that no module provides is one warning per class, naming the page.
TEST_F(CommandLine, BoxesTheHostCannotMakeAreNamedOnlyWhenNothingDocumentsThem) {
  // The def box is documented only in docs, and ghost nowhere. Each is placed twice, so a warning
  // given per box instead of per class would show up as a second line.
  Json def = {{"tevclass", "newobj"}, {"text", "def 1"}, {"patching_rect", {20, 300, 40, 22}}};
  Json ghost = {{"tevclass", "newobj"}, {"text", "ghost"}, {"patching_rect", {90, 300, 40, 22}}};
  fs::path f = tmp.write("pages/abc.tevhelp",
                         patcher_json(640, 480, {quorvane_box(), def, def, ghost, ghost}));
  for (const char* command : {"build", "render"}) {
    SCOPED_TRACE(command);
    auto r = run_cli({command, f.string(), "--root", at("root"), "--path", at("docs"), "-o",
                      at(std::string("out.") + command)});
    EXPECT_EQ(r.status, 0);
    // The whole of standard error is compared, which proves both halves at once: one warning for
    // the two ghost boxes and silence about def.
    EXPECT_EQ(r.err, f.string() +
                         ": warning: no module provides the class ghost, and no "
                         "reference information documents it (the box is kept)\n");
  }
  // play keeps the host's own console events.
  auto played = run_cli({"play", f.string(), "--root", at("root"), "--path", at("docs")});
  EXPECT_EQ(played.status, 0);
  // The event for def appears on standard output although def is documented; the filtering seen
  // with build and render does not apply to play.
  EXPECT_NE(played.out.find("no module provides the class def"), std::string::npos);
}

// Three runs move from no root, to a root without abc, to the right root. The page's own folder is
// listed first in the warning, and a given root is added after it.
TEST_F(CommandLine, APageWithoutReferenceInformationSaysWhereItLooked) {
  auto r = run_cli({"build", page.string(), "-o", at("x.tevhelp")}, "", "", {"QUORVANE_ROOT="});
  // Missing reference information is a warning, not a failure, so the status stays 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, page.string() + ": warning: no reference information for the class \"abc\" in " +
                       at("pages") + " (no resource root: give --root or set QUORVANE_ROOT); the " +
                       "page shows placeholders\n");
  // The docs folder exists but holds only def, so it passes the folder check and is named among
  // the places searched.
  r = run_cli({"render", page.string(), "-o", at("x.svg"), "--root", at("docs")});
  EXPECT_EQ(r.err, page.string() + ": warning: no reference information for the class \"abc\" in " +
                       at("pages") + ", " + at("docs") + "; the page shows placeholders\n");
  // Found: nothing to say.
  r = run_cli({"build", page.string(), "-o", at("x.tevhelp"), "--root", at("root")});
  EXPECT_EQ(r.err, "");
}

}  // namespace
