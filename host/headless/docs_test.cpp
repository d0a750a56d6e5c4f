// Reference information as the class reads it: which class a file documents, its entries as
// written, and files that cannot be used.
#include "host/headless/docs.h"

#include <gtest/gtest.h>

#include <optional>

#include "host/api/containers.h"
#include "host/api/docs.h"
#include "host/api/symbols.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::Json;
using Text = std::optional<std::string>;

const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class Docs : public testsupport::PageTest {
 protected:
  // A session whose patcher lies in pages(); the documentation is read on the first lookup.
  void open_session() { open("page.tevpat", testsupport::patcher_json(400, 300, {})); }
  t_dictionary* info(const std::string& cls) {
    return object_refpage_get_class_info_fromclassname(gensym(cls.c_str()));
  }
  static Text entry(t_dictionary* d, const char* key) {
    t_symbol* s = nullptr;
    if (!d || dictionary_getsym(d, gensym(key), &s) != ERR_NONE || !s) return std::nullopt;
    return std::string(s->s_name);
  }
  static std::optional<std::vector<std::string>> seealsos(t_dictionary* d) {
    t_dictionary* s = nullptr;
    if (!d || dictionary_getdictionary(d, gensym("seealsos"), &s) != ERR_NONE) return std::nullopt;
    long n = 0;
    t_symbol** keys = nullptr;
    std::vector<std::string> out;
    if (dictionary_getkeys(s, &n, &keys) == ERR_NONE)
      for (long i = 0; i < n; i++) out.push_back(keys[i]->s_name);
    dictionary_freekeys(s, n, keys);
    return out;
  }
  // (kind, text) of every console line.
  std::vector<std::pair<std::string, std::string>> console() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Json& e : events("console")) out.push_back({e["kind"], e["text"]});
    return out;
  }
};

struct ReadCase {
  const char* test_name;
  const char* file;  // below docs()
  std::string xml;
  const char* lookup;  // the class asked for
  Text r51object, digest, description;
  std::optional<std::vector<std::string>> seealsos;
};

const ReadCase kReads[] = {
    {"ClassAttribute", "whatever.tevref.xml",
     std::string(kHead) +
         "<tevref class=\"counter\">\n  <digest>Count the bangs</digest>\n"
         "  <description>Counts upward.\nA second line.</description>\n"
         "  <seealso name=\"+\"/>\n  <seealso name=\"tevtutorialchapter03\"/>\n</tevref>\n",
     "counter", "counter", "Count the bangs", "Counts upward.\nA second line.",
     std::vector<std::string>{"+", "tevtutorialchapter03"}},
    // Without the attribute the file name names the class, and there is no "r51object".
    {"FileNameNamesTheClass", "sub/lum.grid~.tevref.xml",
     "<tevref><digest>A grid</digest></tevref>", "lum.grid~", std::nullopt, "A grid", std::nullopt,
     std::nullopt},
    {"EntitiesAreDecoded", "ent.tevref.xml",
     "<tevref class=\"a&amp;b\"><digest>x &lt; y &amp;&amp; &quot;z&quot; &#233;&#x41;</digest>"
     "<description><![CDATA[<raw> & kept]]></description>"
     "<seealso name=\"&lt;&lt;\"/></tevref>",
     "a&b", "a&b",
     "x < y && \"z\" \xC3\xa9"
     "A",
     "<raw> & kept", std::vector<std::string>{"<<"}},
    {"WhiteSpaceAsWritten", "ws.tevref.xml",
     "<tevref class=\"ws\"><digest>  two  blanks  </digest>"
     "<description>\n\tindented\n\n  last line \n</description></tevref>",
     "ws", "ws", "  two  blanks  ", "\n\tindented\n\n  last line \n", std::nullopt},
    // Empty elements are present with an empty text; a blank-only one keeps its blanks.
    {"EmptyAndBlankElements", "empty.tevref.xml",
     "<tevref class=\"empty\"><digest/><description>   </description></tevref>", "empty", "empty",
     "", "   ", std::nullopt},
    // Keys in document order; a repeated key keeps its first place; nested elements count.
    {"SeealsosInDocumentOrder", "order.tevref.xml",
     "<tevref class=\"order\"><seealso name=\"zeta\"/><seealso name=\"alpha\"/>"
     "<group><seealso name=\"mid\"/></group><seealso name=\"zeta\"/><seealso/>"
     "<seealso name=\"beta\"/></tevref>",
     "order", "order", std::nullopt, std::nullopt,
     std::vector<std::string>{"zeta", "alpha", "mid", "beta"}},
    // Only the class's own digest and description: deeper elements of those names are not it.
    {"NestedDigestIsNotTheClasssOwn", "nested.tevref.xml",
     "<tevref class=\"nested\"><method><digest>of a method</digest></method>"
     "<digest>of the <b>class</b></digest></tevref>",
     "nested", "nested", "of the class", std::nullopt, std::nullopt},
};

class Read : public Docs, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Read, DictionaryHoldsWhatTheFileHas) {
  const ReadCase& c = GetParam();
  write(std::string("docs/") + c.file, c.xml);
  open_session();
  t_dictionary* d = info(c.lookup);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(entry(d, "r51object"), c.r51object);
  EXPECT_EQ(entry(d, "digest"), c.digest);
  EXPECT_EQ(entry(d, "description"), c.description);
  EXPECT_EQ(seealsos(d), c.seealsos);
  EXPECT_TRUE(console().empty());
}

INSTANTIATE_TEST_SUITE_P(ReferenceFiles, Read, ::testing::ValuesIn(kReads),
                         [](const auto& param_info) {
                           return std::string(param_info.param.test_name);
                         });

struct BadCase {
  const char* test_name;
  const char* file;  // below docs()
  std::string xml;
  const char* lookup;
  const char* line;  // the console line after the file's full path
};

const BadCase kBad[] = {
    {"NotXml", "abc.tevref.xml", "this is not xml", "abc",
     ":1:16: not well-formed XML: No document element found"},
    {"EmptyFile", "abc.tevref.xml", "", "abc",
     ":1:1: not well-formed XML: No document element found"},
    {"Unclosed", "abc.tevref.xml", "<tevref class=\"abc\">\n  <digest>x</digest>\n", "abc",
     ":2:21: not well-formed XML: Start-end tags mismatch"},
    // Columns count characters, as editors show them: the three accented letters are six bytes.
    {"ColumnsCountCharacters", "abc.tevref.xml",
     "<tevref class=\"abc\">\n  <digest>\xc3\xa9\xc3\xa9\xc3\xa9</digest>\n", "abc",
     ":2:23: not well-formed XML: Start-end tags mismatch"},
    {"OtherRoot", "abc.tevref.xml", "<chapter name=\"x\"/>", "abc",
     ": the root element is <chapter>, not <tevref>"},
    {"EmptyClassAttribute", "abc.tevref.xml", "<tevref class=\"\"><digest>d</digest></tevref>",
     "abc", ": the \"class\" attribute is empty"},
    {"NoNameLeft", ".tevref.xml", "<tevref><digest>d</digest></tevref>", "",
     ": no \"class\" attribute, and the file name names no class"},
};

class Bad : public Docs, public ::testing::WithParamInterface<BadCase> {};

// A file that cannot be used gives no class, one console line when it is read, and leaves the
// other files alone.
TEST_P(Bad, FileThatCannotBeUsedIsReportedOnce) {
  const BadCase& c = GetParam();
  const std::string path = write(std::string("docs/") + c.file, c.xml).string();
  write("docs/good.tevref.xml", testsupport::refxml("good", "Fine", "", {}));
  open_session();
  EXPECT_EQ(info(c.lookup), nullptr);
  EXPECT_EQ(entry(info("good"), "digest"), Text("Fine"));
  using Lines = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(console(), (Lines{{"error", path + c.line}}));
  // docs_problems hands the caller the same finding without posting it again.
  auto problems = headless::docs_problems(host().docs());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].file, path);
  EXPECT_EQ(problems[0].kind, headless::RefProblem::Kind::unusable);
  EXPECT_EQ(problems[0].line(), path + c.line);
  EXPECT_TRUE(std::string(c.line).ends_with(problems[0].what())) << problems[0].what();
  EXPECT_EQ(console().size(), 1u);
  for (size_t i = 0; i < host().events().size(); i++)
    if (host().events()[i]["event"] == "console") {
      EXPECT_EQ(host().notice(i).kind, headless::Notice::reference_unusable);
      EXPECT_EQ(host().notice(i).subject, path);
    }
}

INSTANTIATE_TEST_SUITE_P(ReferenceFiles, Bad, ::testing::ValuesIn(kBad),
                         [](const auto& param_info) {
                           return std::string(param_info.param.test_name);
                         });

// A whole build with a broken reference file: the header keeps its creation texts, the line
// reaches the console, nothing crashes.
TEST_F(Docs, BuildWithABrokenFileGoesOn) {
  const std::string path = write("docs/abc.tevref.xml", "<tevref class=\"abc\"><digest>").string();
  build("abc.tevhelp", testsupport::patcher_json(600, 400, {testsupport::quorvane_box()}));
  EXPECT_EQ(attr("quorvane_top_title", "text"), "ObjectName");
  std::vector<Json> lines = events("console");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["kind"], "error");
  EXPECT_TRUE(lines[0]["source"].is_null());
  EXPECT_EQ(lines[0]["text"].get<std::string>().rfind(path + ":1:", 0), 0u) << lines[0];
  // A rebuild reads nothing new and posts nothing more.
  ASSERT_TRUE(host().dblclick());
  EXPECT_EQ(events("console").size(), 1u);
}

// Of two files for one class the first in search order wins: the patcher's folder, then the
// --path folders, then the root; the other is posted as not used.
TEST_F(Docs, FirstFileInSearchOrderWins) {
  write("root/refs/abc.tevref.xml", testsupport::refxml("abc", "from the root", "", {}));
  const std::string second =
      write("docs/deep/er/abc.tevref.xml", testsupport::refxml("abc", "from docs", "", {}))
          .string();
  open_session();
  EXPECT_EQ(entry(info("abc"), "digest"), Text("from docs"));
  write("pages/x.tevref.xml", testsupport::refxml("abc", "from the page folder", "", {}));
  open_session();
  EXPECT_EQ(entry(info("abc"), "digest"), Text("from the page folder"));
  std::vector<Json> lines = events("console");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["kind"], "post");
  EXPECT_EQ(lines[0]["text"].get<std::string>().rfind(second + ": documents the class \"abc\"", 0),
            0u)
      << lines[0];
  // What the line is about is data, for a caller that must not read the wording back.
  size_t at = 0;
  while (at < host().events().size() && host().events()[at] != lines[0]) at++;
  EXPECT_EQ(host().notice(at).kind, headless::Notice::reference_duplicate);
  EXPECT_EQ(host().notice(at).subject, second);
  auto problems = headless::docs_problems(host().docs());
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems[0].kind, headless::RefProblem::Kind::duplicate);
  EXPECT_EQ(problems[0].line(), lines[0]["text"]);
  // The patcher's folder holds no reference file again: the next file in search order.
  std::filesystem::remove(pages() / "x.tevref.xml");
  open_session();
  EXPECT_EQ(entry(info("abc"), "digest"), Text("from docs"));
}

// The file is read again when it changes, within one session.
TEST_F(Docs, ChangedFileIsReadAgain) {
  write("docs/abc.tevref.xml", testsupport::refxml("abc", "first", "", {}));
  open_session();
  EXPECT_EQ(entry(info("abc"), "digest"), Text("first"));
  write("docs/abc.tevref.xml", testsupport::refxml("abc", "second, and longer", "", {}));
  EXPECT_EQ(entry(info("abc"), "digest"), Text("second, and longer"));
}

// Sessions one after another on watched folders: a file written in place is read again, and
// which file documents which class is said to move only when a file documents another class,
// or none, or again one.
TEST_F(Docs, FilesWrittenInPlaceAreReadAgain) {
  write("docs/abc.tevref.xml", testsupport::refxml("abc", "first", "", {}));
  write("docs/def.tevref.xml", testsupport::refxml("def", "first", "", {}));
  open_session();
  std::uint64_t layout = headless::docs_layout(host().docs());
  using Names = std::vector<std::string>;
  const struct {
    const char* what;
    const char* file;  // below docs()
    std::string xml;
    bool moves;
    Names classes;  // what the files document now
    const char* cls;
    Text digest;
    Names seealsos;
  } steps[] = {
      {"a digest",
       "abc.tevref.xml",
       testsupport::refxml("abc", "second", "", {}),
       false,
       {"abc", "def"},
       "abc",
       Text("second"),
       {}},
      {"a see-also key",
       "abc.tevref.xml",
       testsupport::refxml("abc", "second", "", {"def"}),
       false,
       {"abc", "def"},
       "abc",
       Text("second"),
       {"def"}},
      {"another class",
       "abc.tevref.xml",
       testsupport::refxml("abd", "third", "", {}),
       true,
       {"abd", "def"},
       "abd",
       Text("third"),
       {}},
      {"unusable",
       "def.tevref.xml",
       "<tevref class=\"def\"><digest>",
       true,
       {"abd"},
       "def",
       std::nullopt,
       {}},
      {"mended",
       "def.tevref.xml",
       testsupport::refxml("def", "again", "", {}),
       true,
       {"abd", "def"},
       "def",
       Text("again"),
       {}},
      {"written again",
       "def.tevref.xml",
       testsupport::refxml("def", "once more", "", {}),
       false,
       {"abd", "def"},
       "def",
       Text("once more"),
       {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    write(std::string("docs/") + step.file, step.xml);
    open_session();
    std::uint64_t now = headless::docs_layout(host().docs());
    EXPECT_EQ(now != layout, step.moves);
    layout = now;
    Names classes;
    for (const auto& c : headless::docs_classes(host().docs())) classes.push_back(c.cls);
    EXPECT_EQ(classes, step.classes);
    auto c = headless::docs_class(host().docs(), step.cls);
    EXPECT_EQ(c ? Text(c->digest) : std::nullopt, step.digest);
    if (c) {
      EXPECT_EQ(c->seealsos, step.seealsos);
    }
    // The class reads what the file says now.
    EXPECT_EQ(entry(info(step.cls), "digest"), step.digest);
  }
}

}  // namespace
