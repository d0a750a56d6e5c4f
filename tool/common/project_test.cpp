// The project file quorvane.toml: how it is found, read and refused, and what it spares.
#include "tool/common/common.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::patcher_json;
using testsupport::quorvane_box;
using testsupport::refxml;
using testsupport::run_cli;
using testsupport::TempDir;

TEST(ProjectFile, ReadsFoldersRelativeToItselfAndTheCheckTable) {
  TempDir tmp;
  // Holds both kinds of name, relative and absolute, and a folder table that sets the flag
  // opposite to the general one.
  fs::path file = tmp.write("proj/quorvane.toml", R"(root = "docs"
path = ["more", "/abs/elsewhere"]
modules = ["../mods"]

[check]
ignore = ["unknown-class"]
error = ["missing-digest"]
enable = ["seealso-not-mutual"]
warnings-as-errors = true

[check.folders."help/legacy/**"]
ignore = ["layout-overlap"]
warnings-as-errors = false
)");
  cli::Project p;
  std::string err;
  ASSERT_TRUE(cli::read_project(file.string(), &p, &err)) << err;
  const std::string dir = (tmp.path() / "proj").string();
  EXPECT_EQ(p.file, file.string());
  EXPECT_EQ(p.folder, dir);
  EXPECT_EQ(p.root, dir + "/docs");
  EXPECT_EQ(p.paths, (std::vector<std::string>{dir + "/more", "/abs/elsewhere"}));
  // The ".." is resolved in the text of the path; neither proj/docs nor mods exists on disk here.
  EXPECT_EQ(p.modules, (std::vector<std::string>{(tmp.path() / "mods").string()}));
  EXPECT_EQ(p.check.all.ignore, std::vector<std::string>{"unknown-class"});
  EXPECT_EQ(p.check.all.error, std::vector<std::string>{"missing-digest"});
  EXPECT_EQ(p.check.all.enable, std::vector<std::string>{"seealso-not-mutual"});
  EXPECT_EQ(p.check.all.warnings_as_errors, true);
  EXPECT_EQ(p.check.base, dir);
  ASSERT_EQ(p.check.folders.size(), 1u);
  EXPECT_EQ(p.check.folders[0].glob, "help/legacy/**");
  EXPECT_EQ(p.check.folders[0].choice.ignore, std::vector<std::string>{"layout-overlap"});
  // Must be an explicit false and not an empty optional, as the file names the flag for this
  // folder.
  EXPECT_EQ(p.check.folders[0].choice.warnings_as_errors, false);
  // The general table's "missing-digest" is not copied into the folder's choice: read_project
  // keeps the two levels apart.
  EXPECT_TRUE(p.check.folders[0].choice.error.empty());
}

TEST(ProjectFile, ReadsTheSiteTable) {
  TempDir tmp;
  fs::path file = tmp.write("proj/quorvane.toml", R"([site]
title = "Tally & Friends"
base-url = "https://docs.example.org/tally"
description = "Help for <tally>"

[[site.external]]
inventory = "../core-site/inventory.json"
url = "https://docs.example.org/core/"

[[site.external]]
inventory = "/abs/inventory.json"
url = "http://other.example/x"
)");
  cli::Project p;
  std::string err;
  ASSERT_TRUE(cli::read_project(file.string(), &p, &err)) << err;
  EXPECT_EQ(p.site.title, "Tally & Friends");
  EXPECT_EQ(p.site.base_url, "https://docs.example.org/tally/");  // a folder: "/" at its end
  EXPECT_EQ(p.site.description, "Help for <tally>");
  ASSERT_EQ(p.site.external.size(), 2u);
  EXPECT_EQ(p.site.external[0].inventory, (tmp.path() / "core-site/inventory.json").string());
  EXPECT_EQ(p.site.external[0].url, "https://docs.example.org/core/");
  EXPECT_EQ(p.site.external[0].place, file.string() + ":7:13");
  EXPECT_EQ(p.site.external[1].inventory, "/abs/inventory.json");
  // Gains the slash at its end, while the first url already had one and is kept as written.
  EXPECT_EQ(p.site.external[1].url, "http://other.example/x/");
}

// Each text breaks one rule, and the expected place is that of the wrong part: an unknown key is
// reported at the key, a value of the wrong type at the value. In "root = 3" that is column 8,
// after the seven characters of "root = ".
TEST(ProjectFile, ABadFileIsOneMessageAtItsPlace) {
  struct Case {
    const char* name;
    const char* text;
    const char* err;  // after "FILE"
  } cases[] = {
      {"syntax", "root = \"docs\nx", ":1:13: "},
      {"unknown key", "root = \"a\"\nroots = \"b\"\n", ":2:1: unknown key 'roots'"},
      {"root not a text", "root = 3\n", ":1:8: root: expected a text"},
      {"empty root", "root = \"\"\n", ":1:8: root: an empty text names no folder"},
      {"path not a list", "path = \"a\"\n", ":1:8: path: expected a list of texts"},
      {"a number in a list", "modules = [\"a\", 2]\n", ":1:17: modules: expected a list of texts"},
      {"check not a table", "check = 1\n", ":1:9: check: expected a table"},
      {"unknown check key", "[check]\nignroe = []\n", ":2:1: unknown key 'check.ignroe'"},
      {"flag not a flag", "[check]\nwarnings-as-errors = \"yes\"\n",
       ":2:22: warnings-as-errors: expected true or false"},
      {"folder rules not a table", "[check.folders]\n\"a/*\" = 1\n",
       ":2:9: check.folders.\"a/*\": expected a table"},
      {"unknown folder key", "[check.folders.\"a/*\"]\nwhat = 1\n",
       ":2:1: unknown key 'check.folders.\"a/*\".what'"},
      {"site not a table", "site = 1\n", ":1:8: site: expected a table"},
      {"unknown site key", "[site]\ntitel = \"x\"\n", ":2:1: unknown key 'site.titel'"},
      {"title not a text", "[site]\ntitle = 1\n", ":2:9: title: expected a text"},
      {"base-url not a web address", "[site]\nbase-url = \"javascript:alert(1)\"\n",
       ":2:12: site.base-url: expected an http or https address"},
      {"base-url with a quote", "[site]\nbase-url = \"https://a.example/\\\"x\"\n",
       ":2:12: site.base-url: expected an http or https address"},
      {"base-url without a host", "[site]\nbase-url = \"https:///x\"\n",
       ":2:12: site.base-url: expected an http or https address"},
      {"external not a list", "[site]\nexternal = 1\n", ":2:12: site.external: expected a list"},
      {"external without url", "[[site.external]]\ninventory = \"a.json\"\n",
       ":1:1: site.external: needs both inventory and url"},
      {"unknown external key",
       "[[site.external]]\ninventory = \"a.json\"\nurl = \"https://a.example/\"\nname = \"a\"\n",
       ":4:1: unknown key 'site.external.name'"},
      {"empty inventory", "[[site.external]]\ninventory = \"\"\n",
       ":2:13: inventory: an empty text names no file"},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = tmp.write("quorvane.toml", c.text);
    cli::Project p;
    std::string err;
    EXPECT_FALSE(cli::read_project(file.string(), &p, &err));
    // Compares the beginning only, because the wording of a syntax error comes from toml++; there
    // just the place is checked.
    EXPECT_EQ(err.rfind(file.string() + c.err, 0), 0u) << err;
    // Callers print the message as one line, so a line break inside it would split one fault into
    // two lines.
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
  }
  cli::Project p;
  std::string err;
  // From here on the input cannot be read at all, so the messages carry no line and column.
  EXPECT_FALSE(cli::read_project((tmp.path() / "none.toml").string(), &p, &err));
  EXPECT_EQ(err, (tmp.path() / "none.toml").string() + ": cannot read: No such file or directory");
  EXPECT_FALSE(cli::read_project(tmp.path().string(), &p, &err));
  EXPECT_EQ(err, tmp.path().string() + ": cannot read: it is a folder");
  // A FIFO that no one writes is refused at once, not waited on.
  fs::path fifo = tmp.path() / "fifo.toml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(cli::read_project(fifo.string(), &p, &err));
  EXPECT_EQ(err, fifo.string() + ": not a regular file");
}

// The nearest file wins: once a/b/c has its own, the one in a is no longer reached. An empty file
// is a valid project file for the search, which does not read the settings.
TEST(ProjectFile, IsLookedUpFromAFolderUpward) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "a/b/c");
  // Relies on there being no project file above the temporary folder either, as far up as the
  // search goes.
  EXPECT_EQ(cli::find_project_file((tmp.path() / "a/b/c").string()), "");
  tmp.write("a/quorvane.toml", "");
  EXPECT_EQ(cli::find_project_file((tmp.path() / "a/b/c").string()),
            (tmp.path() / "a/quorvane.toml").string());
  tmp.write("a/b/c/quorvane.toml", "");
  EXPECT_EQ(cli::find_project_file((tmp.path() / "a/b/c").string()),
            (tmp.path() / "a/b/c/quorvane.toml").string());
}

// A page whose reference information can be found only through a root: the page lies in proj/help,
// the reference file below proj/docs, and the project file in proj connects them. Tests can thus
// tell from one warning whether the project file was used.
class ProjectCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.write("proj/docs/refpages/abc.tevref.xml", refxml("abc", "Does abc", "About abc.", {}));
    page = tmp.write("proj/help/abc.tevhelp", patcher_json(640, 480, {quorvane_box()}));
    tmp.write("proj/quorvane.toml", "root = \"docs\"\n");
  }
  std::string at(const std::string& rel) const { return (tmp.path() / rel).string(); }
  TempDir tmp;
  fs::path page;
};

// The warning serves as the probe throughout: it is missing when the root in use is proj/docs and
// appears when there is no root or an empty one.
TEST_F(ProjectCommand, SparesTheRootAndTheCommandLineWins) {
  const std::string warning = "warning: no reference information for the class \"abc\"";
  // Found from the page's folder upward, whatever the current folder.
  for (const std::string& cwd : {at("proj"), at("proj/help"), tmp.path().string()}) {
    SCOPED_TRACE(cwd);
    // QUORVANE_ROOT is set to nothing so that a value from the surrounding environment cannot
    // supply the root in place of the file.
    auto r =
        run_cli({"build", page.string(), "-o", at("out.tevhelp")}, cwd, "", {"QUORVANE_ROOT="});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  // The same page with the project file switched off: the warning comes back, which shows that the
  // silence above was due to the file.
  auto r = run_cli({"render", page.string(), "-o", at("out.svg"), "--no-config"}, "", "",
                   {"QUORVANE_ROOT="});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
  // --root on the command line wins over the file's.
  fs::create_directories(tmp.path() / "empty");
  r = run_cli({"build", page.string(), "-o", at("out.tevhelp"), "--root", at("empty")});
  EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
  // --config names another file, relative to which its folders are read.
  tmp.write("elsewhere/other.toml", "root = \"../proj/docs\"\n");
  // The two options contradict each other, so giving both is refused with status 2.
  r = run_cli({"play", page.string(), "--config", at("elsewhere/other.toml"), "--no-config"});
  EXPECT_EQ(r.status, 2);
  // The environment names an empty folder as root, yet the check passes: the root from the file
  // comes before the one from QUORVANE_ROOT.
  r = run_cli({"check", at("proj/help"), "--config", at("elsewhere/other.toml")}, "", "",
              {"QUORVANE_ROOT=" + at("empty")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(ProjectCommand, ABadFileStopsEveryCommand) {
  // TOML allows a key only once, so this file fails in the parser, on its second line.
  tmp.write("proj/quorvane.toml", "root = \"docs\"\nroot = \"again\"\n");
  // This one parses well. Its fault shows only when the command looks for the folder, as
  // read_project does not touch the disk for a root.
  tmp.write("proj/missing.toml", "root = \"no-such-folder\"\n");
  for (const char* command : {"build", "play", "render", "check"}) {
    SCOPED_TRACE(command);
    // The check command is given the folder and the others the page; both lead upward to the same
    // project file.
    std::vector<std::string> args = {
        command, std::string(command) == "check" ? at("proj/help") : page.string()};
    if (std::string(command) == "render") args.insert(args.end(), {"-o", at("x.svg")});
    auto r = run_cli(args);
    EXPECT_EQ(r.status, 2);
    // Stops at the line number, leaving the column and the parser's wording open.
    EXPECT_EQ(r.err.rfind(
                  "quorvane " + std::string(command) + ": " + at("proj/quorvane.toml") + ":2:", 0),
              0u)
        << r.err;
    // One line in all: the command ends there and does not go on to report on the page.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    // Naming a file replaces the search, so the broken proj/quorvane.toml beside it is not read
    // and the message speaks of missing.toml alone.
    args.insert(args.end(), {"--config", at("proj/missing.toml")});
    r = run_cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvane " + std::string(command) + ": " + at("proj/missing.toml") +
                         ": root " + at("proj/no-such-folder") + ": not a folder\n");
  }
}

}  // namespace

// A project file, and a module folder or module it names, that another user could have
// written is not used: one line says why, and no module of it is loaded.
TEST(ProjectFile, OnlyTheUsersOwnFilesAreUsed) {
  // The message that shows the module was really loaded, since the library registers no class of
  // its name. Its absence is the proof that a refused module never ran. Two of the cases give a
  // file or folder to another user with chown, which needs the test to run as root.
  const std::string loaded = "classless.so registered no class \"classless\"";
  // Each case starts from the same good tree and spoils one thing in it. A null line marks the
  // case in which nothing is spoiled, the control that shows the module does load otherwise.
  struct Case {
    const char* name;
    const char* top;  // the project file's folder below the temporary one
    std::function<void(const fs::path& top)> spoil;
    const char* line;  // what standard error says, with "TOP" for the project file's folder
  } cases[] = {
      {"a tree of the user's own", "t", [](const fs::path&) {}, nullptr},
      {"a folder that others may write", "ww",
       [](const fs::path& top) { fs::permissions(top, fs::perms::all); },
       "TOP/quorvane.toml: warning: not used: its folder TOP: others may write it"},
      {"a file of another user", "t",
       [](const fs::path& top) { ASSERT_EQ(chown((top / "quorvane.toml").c_str(), 65534, 0), 0); },
       "TOP/quorvane.toml: warning: not used: it belongs to the user with uid 65534, not to you "
       "or root"},
      {"a file its group may write", "t",
       [](const fs::path& top) {
         // The add option keeps the permissions already there; without it group write would be the
         // only bit left.
         fs::permissions(top / "quorvane.toml", fs::perms::group_write, fs::perm_options::add);
       },
       "TOP/quorvane.toml: warning: not used: its group may write it"},
      {"a module folder others may write", "t",
       [](const fs::path& top) { fs::permissions(top / "mods", fs::perms::all); },
       "TOP/quorvane.toml: warning: modules TOP/mods: not used: others may write it"},
      {"a module folder of another user", "t",
       [](const fs::path& top) { ASSERT_EQ(chown((top / "mods").c_str(), 65534, 65534), 0); },
       "TOP/quorvane.toml: warning: modules TOP/mods: not used: it belongs to the user with uid "
       "65534, not to you or root"},
      {"a module others may write", "t",
       [](const fs::path& top) {
         fs::permissions(top / "mods/classless.so", fs::perms::others_write, fs::perm_options::add);
       },
       "error: TOP/mods/classless.so: not loaded: others may write it"},
      {"a module reached by a link into a folder others may write", "t",
       [](const fs::path& top) {
         // The shared folder lies beside the project's folder, not in it, so the tree itself stays
         // the user's own.
         fs::create_directories(top / "../shared");
         fs::permissions(top / "../shared", fs::perms::all);
         fs::rename(top / "mods/classless.so", top / "../shared/classless.so");
         // A relative link is read from the folder that holds it, here TOP/mods, so two steps up
         // lead to the temporary folder and from there to shared. The expected message names the
         // folder of the link's target, not the one where the link stands.
         fs::create_symlink("../../shared/classless.so", top / "mods/classless.so");
       },
       "error: TOP/mods/classless.so: not loaded: its folder SHARED: others may write it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path top = tmp.path() / c.top;
    // The page lies two folders below the project file, which is found upward from it.
    fs::path page =
        tmp.write(std::string(c.top) + "/tree/help/p.tevhelp",
                  patcher_json(300, 200, {{{"tevclass", "newobj"}, {"text", "classless"}}}));
    tmp.write(std::string(c.top) + "/quorvane.toml", "modules = [\"mods\"]\n");
    fs::create_directories(top / "mods");
    // A copy, so that the changes to owner and permissions never reach the module that was built
    // for the tests.
    fs::copy_file(fs::path(QUORVANE_TEST_MODULES_DIR) / "classless.so", top / "mods/classless.so");
    // Runs after the tree is complete, because the cases change files that must already exist.
    c.spoil(top);
    auto r = run_cli({"build", page.string(), "-o", (tmp.path() / "out.tevhelp").string()}, "", "",
                     {"QUORVANE_ROOT="});
    // A refused project file or module is a warning for the user and does not fail the build.
    EXPECT_EQ(r.status, 0) << r.err;
    if (!c.line) {
      EXPECT_NE(r.err.find(loaded), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("not used"), std::string::npos) << r.err;
      continue;
    }
    std::string line = c.line;
    // TOP stays as the test spells it, but SHARED is the canonical path, as the message names the
    // resolved target of the link. The inner loop replaces each occurrence: the line for a folder
    // that others may write holds TOP twice.
    for (auto [word, path] : {std::pair{"TOP", top.string()},
                              std::pair{"SHARED", fs::canonical(tmp.path()).string() + "/shared"}})
      for (size_t at; (at = line.find(word)) != std::string::npos;)
        line.replace(at, std::string(word).size(), path);
    EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(loaded), std::string::npos) << r.err;
    // Counts both wordings together, so one cause gives one line: a refused module folder is not
    // followed by a second line for the module inside it.
    size_t lines = 0;
    for (size_t at = 0; (at = r.err.find("not used", at)) != std::string::npos; at++) lines++;
    for (size_t at = 0; (at = r.err.find("not loaded", at)) != std::string::npos; at++) lines++;
    EXPECT_EQ(lines, 1u) << r.err;
  }
}

// The search upward ends with a folder that others may write: what lies above it (/ above
// /tmp, say) is not looked in, and a tree inside it with a project file of its own is used.
TEST(ProjectFile, IsNotLookedUpPastAFolderOthersMayWrite) {
  TempDir tmp;
  // The bait: a good project file above the shared folder, which the search must not reach.
  tmp.write("quorvane.toml", "");
  fs::create_directories(tmp.path() / "shared/tree/help");
  // The same permissions as /tmp. The sticky bit keeps users from removing each other's files but
  // not from adding new ones, so the folder still ends the search.
  fs::permissions(tmp.path() / "shared", fs::perms::all | fs::perms::sticky_bit);
  // A value that must be gone afterwards: the function clears it even when it finds nothing.
  std::string refused = "unchanged";
  EXPECT_EQ(cli::find_project_file((tmp.path() / "shared/tree/help").string(), &refused), "");
  // Stopping at the shared folder is silent, since no project file was found and refused.
  EXPECT_EQ(refused, "");
  tmp.write("shared/tree/quorvane.toml", "");
  // The tree's own folder is looked in before the climb comes to shared, so the limit does not
  // affect it.
  EXPECT_EQ(cli::find_project_file((tmp.path() / "shared/tree/help").string(), &refused),
            (tmp.path() / "shared/tree/quorvane.toml").string());
  EXPECT_EQ(refused, "");
}

// A key of hundreds of thousands of parts (well under the size limit) would take the parser
// that many levels deep: it is refused at its place before the file is parsed. Dots in values,
// strings and comments are no key's parts.
TEST(ProjectFile, AKeyOfTooManyPartsIsRefusedAtItsPlace) {
  // Gives a key of n parts with n - 1 dots: parts(3) is "a.a.a".
  auto parts = [](size_t n) {
    std::string key = "a";
    for (size_t i = 1; i < n; i++) key += ".a";
    return key;
  };
  // 300000 parts take 599999 bytes, below the limit of 1 MiB, so it is the count of parts and not
  // the size that gets the file refused.
  const std::string deep = parts(300000);
  const std::string dots = std::string(300000, '.');
  // 2001 numbers with a dot each, far more than 256, but in a list, where commas separate values
  // and not keys.
  std::string floats = "[1.5";
  for (int i = 0; i < 2000; i++) floats += ", 1.5";
  floats += "]";
  // The first six cases put the long key wherever a key may stand. After "check = {ignore = [], "
  // it begins at column 23, because the comma directly inside the braces starts a new key. The
  // others must get past the scan, so they expect a later message from the reader: a key of
  // exactly 256 parts is reported as the unknown key 'a'. The long text ends in four quotes, one
  // of content and three that close it.
  struct Case {
    const char* name;
    std::string text;
    std::string err;  // after "FILE"
  } cases[] = {
      {"a dotted key", "root = \"a\"\n" + deep + " = 1\n", ":2:1: a key of more than 256 parts"},
      {"a table header", "# [x]\n  [" + deep + "]\n", ":2:4: a key of more than 256 parts"},
      {"an array of tables", "\n[[" + deep + "]]\n", ":2:3: a key of more than 256 parts"},
      {"a key in an inline table", "check = {ignore = [], " + deep + " = 1}\n",
       ":1:23: a key of more than 256 parts"},
      {"an inline table in an array", "x = [{b.c = 1}, {" + deep + " = 2}]\n",
       ":1:18: a key of more than 256 parts"},
      {"a quoted key of many parts", "\"a\"." + deep + ".'b' = 1\n",
       ":1:1: a key of more than 256 parts"},
      {"256 parts", parts(256) + " = 1\n", ":1:1: unknown key 'a'"},
      {"dots in a text", "root = \"" + dots + "\"\nwhat = 1\n", ":2:1: unknown key 'what'"},
      {"dots in a quoted key", "\"" + dots + "\" = 1\n", ":1:1: unknown key '" + dots + "'"},
      {"dots in a long text", "root = \"\"\"\n" + dots + "\"\"\"\"\nwhat = 1\n",
       ":3:1: unknown key 'what'"},
      {"dots in a literal text", "root = '''" + dots + "'''\nwhat = 1\n",
       ":2:1: unknown key 'what'"},
      {"dots in a comment", "# " + dots + "\nwhat = 1\n", ":2:1: unknown key 'what'"},
      {"numbers in a list", "path = " + floats + "\n", ":1:9: path: expected a list of texts"},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = tmp.write("quorvane.toml", c.text);
    cli::Project p;
    std::string err;
    EXPECT_FALSE(cli::read_project(file.string(), &p, &err));
    // The first 200 characters are enough for the place and the message, and spare a failure
    // report the key of 300000 dots that one message repeats.
    EXPECT_EQ(err.substr(0, 200), (file.string() + c.err).substr(0, 200));
  }
  // Every command says so and stops.
  fs::path file = tmp.write("quorvane.toml", deep + " = 1\n");
  // The file is named with --config, so the result does not depend on the search or on who may
  // write the temporary folder.
  auto r = run_cli({"check", "--config", file.string(), tmp.path().string()});
  EXPECT_EQ(r.status, 2);
  // The whole of standard error: the folder given for checking is not reported on once the project
  // file was refused.
  EXPECT_EQ(r.err, "quorvane check: " + file.string() + ":1:1: a key of more than 256 parts\n");
}
