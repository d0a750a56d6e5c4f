// check's findings of the sections of reference files and the bodies of description files:
// each misuse its own rule, placed at its element, once per run; placeholders of `new` warned
// about until replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/boxes.h"
#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::patcher_json;
using testsupport::quorvane_box;
using testsupport::run_cli;
using testsupport::TempDir;

std::string ref(const std::string& cls, const std::string& sections, const std::string& keys = "") {
  return "<?xml version=\"1.0\"?>\n<tevref class=\"" + cls + "\">\n<digest>Does " + cls +
         "</digest>\n<description>About " + cls + ".</description>\n<seealso name=\"other\"/>\n" +
         keys + sections + "</tevref>\n";
}

// Runs check over help/ with root/ as its root and returns the findings in the order printed. The
// exit status is not looked at, so a case may hold errors or warnings alike.
std::vector<std::string> check_lines(const TempDir& t) {
  auto r = run_cli({"check", (t.path() / "help").string(), "--root", (t.path() / "root").string()});
  std::vector<std::string> out;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t nl = r.out.find('\n', at);
    // On a last line without a newline nl is npos, and substr then simply takes the rest of the
    // output.
    std::string line = r.out.substr(at, nl - at);
    // Only the findings placed in a file under the root, less the root's path.
    std::string root = (t.path() / "root").string() + "/";
    // rfind with position 0 is a test for a prefix. Cutting the root off leaves
    // "refs/c.tevref.xml:6:1: ...", which does not depend on where the temporary folder lies.
    if (line.rfind(root, 0) == 0) out.push_back(line.substr(root.size()));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// Writes the things the cases refer to rightly: the class "other", which ref() also names in every
// <seealso>, the picture dot.svg and the patcher demo.tevpat. Without them the cases that expect
// no findings would report missing targets.
void write_base(const TempDir& t) {
  t.write("root/refs/other.tevref.xml", ref("other", ""));
  t.write("root/pics/dot.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"></svg>");
  t.write("root/patchers/demo.tevpat", patcher_json(200, 100, {}));
}

// The first two cases are the controls: a bare reference file and one that uses each section
// properly must give nothing. In the others, a column counts from 1: "<p>See " is seven
// characters, so the link after it stands at column 8.
TEST(ContentCheck, EachMisuseIsAFindingAtItsElement) {
  struct Case {
    const char* sections;
    std::vector<std::string> want;  // the lines, relative to the root
  };
  const Case cases[] = {
      {"", {}},
      {"<arguments><argument name=\"n\" type=\"int\">How many.</argument></arguments>\n"
       "<messages><message name=\"bang\">Goes.</message></messages>\n"
       "<examples><example src=\"demo.tevpat\">A demo with <link class=\"other\"/>.</example>"
       "</examples>\n<discussion><picture src=\"dot.svg\" alt=\"a dot\"/></discussion>\n",
       {}},
      {"<gadgets/>\n",
       {"refs/c.tevref.xml:6:1: warning: unknown element <gadgets> in a reference file; it is "
        "not shown [content-unknown]"}},
      {"<messages>\n<message inlet=\"1\">No name.</message>\n</messages>\n",
       {"refs/c.tevref.xml:7:1: error: <message> without name: it is left out "
        "[content-missing-attribute]"}},
      {"<attributes>\n<attribute name=\"size\"/>\n<attribute name=\"size\"/>\n</attributes>\n",
       {"refs/c.tevref.xml:8:1: error: the attribute given twice; the first is shown "
        "[content-duplicate]"}},
      {"<arguments>\n<argument name=\"n\" optional=\"maybe\"/>\n</arguments>\n",
       {"refs/c.tevref.xml:7:1: warning: <argument> optional=\"maybe\": say yes or no "
        "[content-bad-value]"}},
      {"<discussion>\n<p>See <link class=\"nosuch\"/> and <link doc=\"nochapter\"/>.</p>\n"
       "</discussion>\n",
       {"refs/c.tevref.xml:7:8: warning: the link to the class \"nosuch\" leads nowhere: no "
        "reference file or help patcher documents it [content-link-nowhere]",
        "refs/c.tevref.xml:7:35: warning: the link to the document \"nochapter\" leads "
        "nowhere: no nochapter.tevtut.xml nor vignette nochapter.tevvig.xml "
        "[content-link-nowhere]"}},
      {"<examples>\n<example src=\"gone.tevpat\"/>\n</examples>\n<discussion>\n"
       "<picture src=\"gone.svg\"/>\n</discussion>\n",
       {"refs/c.tevref.xml:7:1: error: the patcher \"gone.tevpat\" is not on the search path "
        "nor under the root [content-file-missing]",
        "refs/c.tevref.xml:10:1: error: the picture \"gone.svg\" is not on the search path nor "
        "under the root [content-file-missing]"}},
      {"<discussion>\n<p>More about c: when to use it, and what to look out for.</p>\n"
       "</discussion>\n",
       {"refs/c.tevref.xml:7:1: warning: \"More about c: when to use it, and what to look out "
        "for.\" is the text quorvane new wrote: replace it with the real one "
        "[placeholder-text]"}},
  };
  // Each case gets a folder of its own, so no file of one case can add findings to the next.
  for (const Case& c : cases) {
    TempDir t;
    write_base(t);
    t.write("root/refs/c.tevref.xml", ref("c", c.sections));
    // check is pointed at help/, so the reference file is reached through a help patcher of the
    // same class name.
    t.write("help/c.tevhelp", patcher_json(640, 480, {quorvane_box()}));
    // The whole list is compared, so an extra finding, a missing one or a changed order fails the
    // case.
    EXPECT_EQ(check_lines(t), c.want) << c.sections;
  }
}

// Both pages lead to the same tutorial through a <seealso>, and the tutorial holds one unknown
// element and one dead link. The link to "other" beside the dead one must stay unreported.
TEST(ContentCheck, DescriptionFilesNamedByKeysAreCheckedOnce) {
  TempDir t;
  write_base(t);
  t.write("root/tutorials/tevchapter01.tevtut.xml",
          "<chapter name=\"Tutorial 1: Start\">\n<h2>Start</h2>\n<blink>x</blink>\n"
          "<p>With <link class=\"other\"/> and <link class=\"gone\"/>.</p>\n</chapter>\n");
  // Two pages name the tutorial: its findings are reported once.
  for (const char* cls : {"a", "b"}) {
    // The key goes in through the third argument of ref(), with no sections, so the reference
    // files themselves give no findings.
    t.write(std::string("root/refs/") + cls + ".tevref.xml",
            ref(cls, "", "<seealso name=\"tevchapter01\"/>\n"));
    t.write(std::string("help/") + cls + ".tevhelp", patcher_json(640, 480, {quorvane_box()}));
  }
  // Two lines are expected for two pages; findings repeated for each page would make four.
  EXPECT_EQ(check_lines(t),
            (std::vector<std::string>{
                "tutorials/tevchapter01.tevtut.xml:3:1: warning: unknown element <blink> in a "
                "body; its text is shown [content-unknown]",
                "tutorials/tevchapter01.tevtut.xml:4:35: warning: the link to the class \"gone\" "
                "leads nowhere: no reference file or help patcher documents it "
                "[content-link-nowhere]"}));
}

// Runs new and then check on what it wrote, so the texts new writes and those check recognizes as
// placeholders cannot drift apart unnoticed.
TEST(ContentCheck, TheSkeletonOfNewWarnsUntilItsPlaceholdersAreReplaced) {
  TempDir t;
  // A change to the number of placeholder texts new writes with these options changes both counts
  // of 10 below.
  auto made = run_cli({"new", "blip", "--tutorial", "2", "--docs", t.path().string()});
  ASSERT_EQ(made.status, 0) << made.err;
  auto r = run_cli({"check", t.path().string()});
  // Warnings alone leave the status at 0; a single error in the skeleton would show here.
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Every text new wrote for the author is one warning, nothing else is found.
  EXPECT_NE(r.out.find("placeholder-text: 10 warnings"), std::string::npos) << r.out;
  // The total equals the count of the placeholder rule, which leaves no room for a warning of
  // another kind.
  EXPECT_NE(r.out.find("1 pages, 0 errors, 10 warnings"), std::string::npos) << r.out;
}

}  // namespace
