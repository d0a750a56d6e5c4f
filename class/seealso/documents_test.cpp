// Tutorial and vignette description files: the title reader, the tutorial markers and the
// vignette probe.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "class/seealso/seealso.h"
#include "class/shared/names.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;

// A session with an empty patcher, so that the file layer has a search path:
// pages/ (the patcher's folder), docs/ (--path) and root/ (the resource root).
class Documents : public testsupport::PageTest {
 protected:
  void SetUp() override { open("page.tevpat", testsupport::patcher_json(300, 200, {})); }

  // The title as a text, "<none>" when the reader gives none.
  static std::string title_of(const char* title) { return title ? title : "<none>"; }
};

// Text that fills the file up to byte `at`, so that what follows begins there.
std::string pad_to(size_t at, const std::string& head = "") {
  return head + std::string(at - head.size(), ' ');
}

struct TitleCase {
  const char* test_name;
  bool vignette;  // read as NAME.tevvig.xml with key "vignette", else NAME.tevtut.xml, "chapter"
  std::string content;
  std::string title;  // "<none>" when no title is found
};

const TitleCase kTitles[] = {
    {"Plain", false, "<chapter name=\"Tutorial 3: Counting\">...</chapter>",
     "Tutorial 3: Counting"},
    {"VignettePlain", true, "<vignette name=\"A tour\"/>", "A tour"},
    // The key in a comment comes first: "name" is looked for from there.
    {"KeyInACommentFirst", false,
     "<!-- chapter list --><index name=\"Index\"/><chapter name=\"Real\"/>", "Index"},
    {"KeyInAnotherValueFirst", false,
     "<doc kind=\"chapter\" name=\"Doc title\"><chapter name=\"Real\"/></doc>", "Doc title"},
    {"NameEndsALongerAttribute", false, "<chapter filename=\"f.txt\" name=\"Real\"/>", "f.txt"},
    {"SingleQuotesTakeTheNextDoubleQuote", false, "<chapter name='Single' id=\"x7\"/>", "x7"},
    {"SingleQuotesOnly", false, "<chapter name='Single'/>", "<none>"},
    {"EmptyValue", false, "<chapter name=\"\">Text</chapter>", "<none>"},
    {"NoClosingQuote", false, "<chapter name=\"Open to the end", "Open to the end"},
    {"EntityKept", false, "<chapter name=\"Rock &amp; Roll\"/>", "Rock &amp; Roll"},
    {"NothingTrimmed", false, "<chapter name=\"  spaced \n\">", "  spaced \n"},
    {"NoKey", false, "<vignette name=\"Wrong kind\"/>", "<none>"},
    {"TutorialKeyInAVignetteFile", true, "<chapter name=\"Wrong kind\"/>", "<none>"},
    {"NoNameAfterTheKey", false, "<chapter title=\"x\"/>", "<none>"},
    {"NoQuoteAfterName", false, "<chapter name=x/>", "<none>"},
    {"EmptyFile", false, "", "<none>"},
    // The window is bytes 0 to 2046.
    {"TitleAfterTheWindow", false, pad_to(2047) + "<chapter name=\"Late\"/>", "<none>"},
    {"ClosingQuoteIsTheLastByte", false, pad_to(2047 - 20) + "<chapter name=\"Edge\"", "Edge"},
    {"LastLetterIsByte2048", false, pad_to(2048 - 19) + "<chapter name=\"Edge\"", "Edg"},
    // A title that runs past the window ends there; past an entry field it is cut to 511.
    {"UnclosedTitleIsCutToTheField", false,
     "<chapter name=\"Long " + std::string(3000, 'p') + "\"/>", "Long " + std::string(506, 'p')},
    {"CutKeepsWholeCharacters", false, "<chapter name=\"" + std::string(510, 'a') + "\xC3\xA9\"/>",
     std::string(510, 'a')},
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.test_name; }

class TitleReader : public Documents, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleReader, FindsTheFirstQuotedRunAfterKeyAndName) {
  const TitleCase& c = GetParam();
  write(c.vignette ? "docs/doc.tevvig.xml" : "docs/doc.tevtut.xml", c.content);
  const char* title =
      c.vignette ? get_vignette_name_from_xml("doc") : get_tutorial_name_from_xml("doc");
  EXPECT_EQ(title_of(title), c.title);
  EXPECT_TRUE(events("console").empty());
}

INSTANTIATE_TEST_SUITE_P(Files, TitleReader, ::testing::ValuesIn(kTitles),
                         [](const auto& param_info) {
                           return std::string(param_info.param.test_name);
                         });

// The plain text search itself, on texts and buffers of the caller.
TEST(KeyValue, SearchesTextOnly) {
  const struct {
    const char* text;
    const char* key;
    size_t size;
    long result;
    const char* out;
  } cases[] = {
      {"<chapter name=\"T\"/>", "chapter", 512, 0, "T"},
      {"<chapter name=\"Title\"/>", "chapter", 4, 0, "Tit"},
      {"<chapter name=\"ab\xC3\xA9\"/>", "chapter", 4, 0, "ab"},  // no half character
      {"<chapter name=\"T\"/>", "Chapter", 512, -1, ""},          // case counts
      {"name=\"before\" chapter", "chapter", 512, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " size " + std::to_string(c.size));
    char out[512];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(getxmlkeystr(c.text, c.key, out, c.size), c.result);
    EXPECT_STREQ(out, c.out);
  }
  char out[8] = "kept";
  EXPECT_EQ(getxmlkeystr(nullptr, "chapter", out, sizeof out), -1);
  EXPECT_STREQ(out, "");
}

TEST_F(Documents, MissingFileGivesNoTitleAndNoMessage) {
  EXPECT_EQ(get_tutorial_name_from_xml("nochapter"), nullptr);
  EXPECT_EQ(get_vignette_name_from_xml("novignette"), nullptr);
  EXPECT_TRUE(events("console").empty());
}

// Lowers the limit of open files to the lowest free descriptor while it lives, so that the
// next open fails with EMFILE; it does so for any user, root included.
class NoFreeDescriptor {
 public:
  NoFreeDescriptor() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    rlimit low = saved_;
    low.rlim_cur = (rlim_t)fd;
    setrlimit(RLIMIT_NOFILE, &low);
  }
  ~NoFreeDescriptor() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// A file that is found but cannot be opened is reported with its full path and the system's
// error code; the reader gives no title and a later read works again.
TEST_F(Documents, UnopenableFileIsReportedWithItsErrorCode) {
  fs::path file = write("docs/locked.tevtut.xml", "<chapter name=\"Locked\"/>");
  ASSERT_EQ(title_of(get_tutorial_name_from_xml("locked")), "Locked");  // index made, file found

  const struct {
    const char* cause;
    int code;
  } causes[] = {{"no free descriptor", EMFILE}, {"no permission", EACCES}};
  for (const auto& c : causes) {
    SCOPED_TRACE(c.cause);
    if (c.code == EACCES && geteuid() == 0) continue;  // root reads every file
    host().clear_events();
    const char* title;
    if (c.code == EMFILE) {
      NoFreeDescriptor limit;
      title = get_tutorial_name_from_xml("locked");
    } else {
      fs::permissions(file, fs::perms::none);
      title = get_tutorial_name_from_xml("locked");
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(title, nullptr);
    std::vector<Json> lines = events("console");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["kind"], "error");
    EXPECT_EQ(lines[0]["source"], nullptr);
    EXPECT_EQ(lines[0]["text"],
              file.string() + ": error " + std::to_string(c.code) + " opening file");
    EXPECT_EQ(title_of(get_tutorial_name_from_xml("locked")), "Locked");
  }
}

TEST(TutorialMarkers, AnyMarkerAnywhereInAnyCase) {
  const struct {
    const char* name;
    long tutorial;
  } cases[] = {
      {"tevtutorialchapter03", 1},
      {"CHAPTER", 1},
      {"MyChApTeR7", 1},
      {"LumbraAppendixA", 1},
      {"LUMINDEX", 1},
      {"theLumbraBibliography", 1},
      {"LumbraWhatIsIt", 1},
      {"TevIndex", 1},
      {"UlkAudioIO", 1},
      {"ulk_Compress", 1},
      {"UlkDigitalAudio", 1},
      {"UlkHowUlkWorks", 1},
      {"ULKINDEX", 1},
      {"ulkintroduction", 1},
      {"chapte", 0},
      {"ulk compress", 0},
      {"counter", 0},
      {"", 0},
      {"ch\xC3\x81pter", 0},
      {"CH\xE1PTER", 0},  // bytes above 127 are left alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorvane_is_tutorial(c.name), c.tutorial);
  }
  EXPECT_EQ(quorvane_is_tutorial(nullptr), 0);
}

// The probe looks under R51:/docs/vignettes/core/ alone; the title comes from the plain search,
// which may find a file of the same name first.
TEST_F(Documents, VignetteProbeLooksOnlyInTheVignetteFolder) {
  write("root/docs/vignettes/core/vigcore.tevvig.xml", "<vignette name=\"Core\"/>");
  write("docs/vigpath.tevvig.xml", "<vignette name=\"On the path\"/>");
  write("root/docs/vignettes/vigup.tevvig.xml", "<vignette name=\"One up\"/>");
  write("root/docs/vignettes/core/deeper/vigdeep.tevvig.xml", "<vignette name=\"Deeper\"/>");
  write("root/docs/vignettes/core/vigshadow.tevvig.xml", "<vignette name=\"Core copy\"/>");
  write("docs/vigshadow.tevvig.xml", "<vignette name=\"Path copy\"/>");
  write("root/docs/vignettes/core/VigCase.tevvig.xml", "<vignette name=\"Cased\"/>");
  const struct {
    const char* name;
    long vignette;
    const char* title;
  } cases[] = {
      {"vigcore", 1, "Core"},   {"vigpath", 0, "On the path"}, {"vigup", 0, "One up"},
      {"vigdeep", 0, "Deeper"}, {"vigshadow", 1, "Path copy"}, {"VigCase", 1, "Cased"},
      {"vigcase", 0, "<none>"}, {"vignone", 0, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorvane_is_vignette(c.name), c.vignette);
    EXPECT_EQ(title_of(get_vignette_name_from_xml(c.name)), c.title);
  }
  EXPECT_TRUE(events("console").empty());
}

// A key is a base name: with a "/", a ".." or the host path prefix it names no document, even
// where the path built from it would lead to a file.
TEST_F(Documents, KeysThatAreNoBaseNamesFindNothing) {
  write("root/docs/vignettes/core/vigcore.tevvig.xml", "<vignette name=\"Core\"/>");
  write("root/docs/vignettes/core/sub/vigsub.tevvig.xml", "<vignette name=\"Sub\"/>");
  write("docs/sub/subchapter.tevtut.xml", "<chapter name=\"Sub\"/>");
  write("outsidechapter.tevtut.xml", "<chapter name=\"Outside\"/>");
  write("outsidevig.tevvig.xml", "<vignette name=\"Outside\"/>");
  write("root/rootchapter.tevtut.xml", "<chapter name=\"Root\"/>");
  write("docs/..chapter.tevtut.xml", "<chapter name=\"Dots\"/>");
  const char* const keys[] = {
      "../core/vigcore",
      "sub/vigsub",
      "sub/subchapter",
      "../outsidechapter",
      "../../outsidevig",
      "../../../outsidevig",
      "R51:rootchapter",
      "R51:/rootchapter",
      ".",
      "..",
      "..chapter",
      "/etc/passwd",
  };
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(quorvane_is_vignette(key), 0);
    EXPECT_EQ(get_vignette_name_from_xml(key), nullptr);
    EXPECT_EQ(get_tutorial_name_from_xml(key), nullptr);
  }
  EXPECT_TRUE(events("console").empty());
}

// A base name too long for a file name (with its extension, or the vignette folder before it)
// names no document; at and around the longest that fits, nothing is written past the name's
// buffer and nothing is reported.
TEST_F(Documents, BaseNamesTooLongForAFileNameFindNothing) {
  const size_t tutorial = MAX_PATH_CHARS - 1 - std::strlen(names::kTutorialExtension);
  const size_t probe = MAX_PATH_CHARS - 1 - std::strlen(names::kVignetteFolder) -
                       std::strlen(names::kVignetteExtension);
  for (size_t n : {probe - 1, probe, probe + 1, tutorial - 1, tutorial, tutorial + 1,
                   (size_t)MAX_PATH_CHARS, (size_t)MAX_PATH_CHARS * 2}) {
    SCOPED_TRACE(n);
    const std::string base(n, 'a');
    EXPECT_EQ(quorvane_is_vignette(base.c_str()), 0);
    EXPECT_EQ(get_vignette_name_from_xml(base.c_str()), nullptr);
    EXPECT_EQ(get_tutorial_name_from_xml(base.c_str()), nullptr);
  }
  EXPECT_TRUE(events("console").empty());
}

}  // namespace
