// Outside input that is broken, hostile or huge: patcher files, reference files, description
// files, names and keys, and paths that lead out of the root. Each gives a clear message or a
// console line and the session goes on; nothing crashes, hangs or reads outside its buffers
// (the sanitizer build runs these too).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/api/tev.h"
#include "host/headless/docs.h"
#include "host/headless/host.h"
#include "host/headless/limits.h"
#include "host/headless/resolve.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;
using testsupport::refxml;
using testsupport::TempDir;

const char kGood[] = R"({"patcher": {"rect": [100, 100, 640, 480], "bgcolor": [1, 1, 1, 1],
  "boxes": [{"box": {"tevclass": "comment", "text": "hello", "patching_rect": [1, 2, 3, 4]}}]}})";

// A literal with every byte, NULs included.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

std::string nested(size_t depth, const char* open, const char* close) {
  std::string s;
  for (size_t i = 0; i < depth; i++) s += open;
  for (size_t i = 0; i < depth; i++) s += close;
  return s;
}

// Every JSON the session hands out can be written strictly (valid UTF-8 throughout).
void expect_writable(const headless::Host& host) {
  EXPECT_NO_THROW(host.to_json().dump());
  for (const Json& e : host.events()) EXPECT_NO_THROW(e.dump());
}

// A fresh session with a documentation tree, the class's module and a root; for names that
// cannot be file names the patcher is loaded from its text.
class BadInput : public ::testing::Test {
 protected:
  BadInput() {
    fs::create_directories(root());
    fs::create_directories(docs());
  }
  fs::path root() const { return tmp_.path() / "root"; }
  fs::path docs() const { return tmp_.path() / "docs"; }
  fs::path write(const std::string& rel, const std::string& text) const {
    return tmp_.write(rel, text);
  }

  headless::Host& session() {
    host_.reset();
    headless::HostOptions options;
    options.root = root().string();
    options.paths = {docs().string()};
    options.modules = {QUORVANE_BUILD_DIR};
    host_ = std::make_unique<headless::Host>(options);
    return *host_;
  }
  // Loads `text` as the patcher at `path` in a fresh session; "" when it loaded, else the error.
  std::string load(const std::string& text, const std::string& path = "/nowhere/abc.tevhelp") {
    std::string err;
    if (!session().load_text(text, path, &err)) return err.empty() ? "(no message)" : err;
    return "";
  }
  // Builds a help page of class `cls` (one quorvane box) in a fresh session.
  headless::Host& build(const std::string& cls) {
    std::string err;
    EXPECT_TRUE(session().load_text(patcher_json(640, 480, {quorvane_box()}),
                                    (tmp_.path() / "pages" / (cls + ".tevhelp")).string(), &err))
        << err;
    host_->loadbang();
    return *host_;
  }
  Json attr(const std::string& varname, const std::string& name) {
    t_box* b = host_->box(varname);
    return b ? host_->attr(b, name) : Json();
  }
  std::vector<std::string> console() const {
    std::vector<std::string> out;
    for (const Json& e : host_->events())
      if (e["event"] == "console") out.push_back(e["text"].get<std::string>());
    return out;
  }

  TempDir tmp_;
  std::unique_ptr<headless::Host> host_;
};

// Each member the host reads, given a value of the wrong form: the load fails with the path of
// the member and what it should be, and no patcher is left behind.
TEST_F(BadInput, EveryMemberTheHostReadsRefusesTheWrongType) {
  struct Case {
    const char* member;  // of the first box, or "patcher.NAME"
    const char* value;
    const char* message;  // after "FILE:...: "
  } cases[] = {
      {"patcher.rect", "\"wide\"", "patcher.rect: expected an array of 4 numbers"},
      {"patcher.rect", "[1, 2, 3]", "patcher.rect: expected an array of 4 numbers"},
      {"patcher.rect", "[1, 2, 3, \"4\"]", "patcher.rect: expected an array of 4 numbers"},
      {"patcher.rect", "[1, 2, 3, 4, 5]", "patcher.rect: expected an array of 4 numbers"},
      {"patcher.rect", "null", "patcher.rect: expected an array of 4 numbers"},
      {"patcher.bgcolor", "[1, 1, 1]", "patcher.bgcolor: expected a colour of 4 numbers"},
      {"patcher.bgcolor", "{}", "patcher.bgcolor: expected a colour of 4 numbers"},
      {"patcher.boxes", "\"none\"", "patcher.boxes: not an array"},
      {"tevclass", "7", "patcher.boxes[0].box.tevclass: expected a text"},
      {"varname", "[\"a\"]", "patcher.boxes[0].box.varname: expected a text"},
      {"text", "{\"t\": 1}", "patcher.boxes[0].box.text: expected a text"},
      {"pic", "false", "patcher.boxes[0].box.pic: expected a text"},
      {"fontname", "12", "patcher.boxes[0].box.fontname: expected a text"},
      {"patching_rect", "[10, 20, 30]",
       "patcher.boxes[0].box.patching_rect: expected an array of 4 numbers"},
      {"patching_rect", "[10, 20, 30, null]",
       "patcher.boxes[0].box.patching_rect: expected an array of 4 numbers"},
      {"hidden", "\"yes\"", "patcher.boxes[0].box.hidden: expected 0 or 1"},
      {"background", "[]", "patcher.boxes[0].box.background: expected 0 or 1"},
      {"activeindex", "\"2\"", "patcher.boxes[0].box.activeindex: expected a number"},
      {"fontsize", "null", "patcher.boxes[0].box.fontsize: expected a number"},
      {"items", "\"a b\"", "patcher.boxes[0].box.items: expected an array of texts"},
      {"items", "[\"a\", 2]", "patcher.boxes[0].box.items: expected an array of texts"},
      {"textcolor", "[0, 0, 0]", "patcher.boxes[0].box.textcolor: expected a colour of 4 numbers"},
      {"bgcolor", "\"red\"", "patcher.boxes[0].box.bgcolor: expected a colour of 4 numbers"},
      {"grad1", "[0, 0, 0, \"1\"]", "patcher.boxes[0].box.grad1: expected a colour of 4 numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " = " + c.value);
    Json doc = Json::parse(kGood);
    std::string member = c.member;
    if (member.rfind("patcher.", 0) == 0)
      doc["patcher"][member.substr(8)] = Json::parse(c.value);
    else
      doc["patcher"]["boxes"][0]["box"][member] = Json::parse(c.value);
    std::string err = load(doc.dump(1));
    EXPECT_EQ(err.rfind("/nowhere/abc.tevhelp:", 0), 0u) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(host_->patcher(), nullptr);
  }
}

// Files that are no patcher at all, or are cut short anywhere, or nest without end.
TEST_F(BadInput, BrokenPatcherTextsGiveOneMessage) {
  // Cut after every byte: only the whole text loads.
  std::string good = kGood;
  for (size_t n = 0; n < good.size(); n++) {
    std::string err = load(good.substr(0, n));
    ASSERT_EQ(err.rfind("/nowhere/abc.tevhelp:", 0), 0u) << "cut at " << n << ": " << err;
  }
  EXPECT_EQ(load(good), "");

  const struct {
    const char* name;
    std::string text;
    const char* message;  // a part of the error
  } cases[] = {
      {"binary",
       bytes("\x7f"
             "ELF\x02\x01\x01\0\0\0"),
       "syntax error"},
      {"xml", "<?xml version=\"1.0\"?><patcher/>", "syntax error"},
      {"utf-16", bytes("\xff\xfe{\0}\0"), "syntax error"},
      {"nul inside", bytes("{\"patcher\": {\"rect\"\0: [1,2,3,4]}}"), "syntax error"},
      {"a NUL and more after the document",
       bytes("{\"patcher\": {\"rect\": [1, 2, 3, 4]}}\n \0tail"),
       "abc.tevhelp:2:2: syntax error: bytes after the end of the JSON document"},
      {"text after the document", "{\"patcher\": {\"rect\": [1, 2, 3, 4]}}\n x",
       "abc.tevhelp:2:2: syntax error"},
      {"not utf-8 in a text",
       "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"boxes\": [{\"box\": {\"tevclass\": \"comment\", "
       "\"text\": \"caf\xe9\"}}]}}",
       "UTF-8"},
      {"nested arrays 100000 deep",
       "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"deep\": " + nested(100000, "[", "]") + "}}",
       "nested more than 512 levels deep"},
      {"nested objects 5000 deep in a box",
       "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"boxes\": [{\"box\": {\"tevclass\": \"x\", "
       "\"y\": " +
           nested(5000, "{\"a\":", "}") + "}}]}}",
       "nested more than 512 levels deep"},
      {"open arrays 1000000 deep", std::string(1000000, '['), "nested more than 512 levels deep"},
      {"number too large for a double", "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"zoom\": 1e777}}",
       "number overflow"},
      {"box not an object", "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"boxes\": [\"box\"]}}",
       "patcher.boxes[0]: not an object"},
      {"box member not an object",
       "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"boxes\": [{\"box\": \"comment\"}]}}",
       "patcher.boxes[0].box: not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err = load(c.text);
    EXPECT_EQ(err.rfind("/nowhere/abc.tevhelp:", 0), 0u) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // Nesting up to the limit is still a patcher, kept and written back as it was.
  std::string deep = "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"deep\": " + nested(510, "[", "]") +
                     ", \"s\": \"[[[[\\\"[[[\"}}";
  ASSERT_EQ(load(deep), "");
  EXPECT_EQ(host_->to_json(), Json::parse(deep));
}

// Objects of a few members and of hundreds of thousands are read alike: members in their order,
// a key given twice or three times at its first place with its last value, the last key's first
// place lying past the members that are looked through one by one in the larger objects. (The
// large one once took minutes.)
TEST_F(BadInput, ObjectsOfAnySizeKeepOrderAndTheLastOfARepeatedKey) {
  for (int members : {3, 40, 300000}) {
    SCOPED_TRACE(members);
    std::string text = "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"x\": {";
    for (int i = 0; i < members; i++)
      text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
    const std::string last = "k" + std::to_string(members - 1);
    text += ", \"k1\": \"again\", \"" + last + "\": {\"a\": 1}, \"k0\": [true], \"" + last +
            "\": \"third\"}}}";
    ASSERT_EQ(load(text), "");
    const Json out = host_->to_json();
    const Json& x = out["patcher"]["x"];
    ASSERT_EQ(x.size(), (size_t)members);
    int i = 0;
    for (auto it = x.begin(); it != x.end(); ++it, ++i) {
      ASSERT_EQ(it.key(), "k" + std::to_string(i));
      const Json want = i == 0             ? Json::array({true})
                        : i == members - 1 ? Json("third")
                        : i == 1           ? Json("again")
                                           : Json(i);
      ASSERT_EQ(it.value(), want);
    }
  }
}

// Objects whose keys repeat many times over, in many groups and nested, read as the JSON
// library's own reader reads them (the reference here: it walks the members for every key).
TEST_F(BadInput, ObjectsWithManyRepeatedKeysReadAsTheLibraryReadsThem) {
  std::mt19937 random(7);
  for (int members : {33, 200, 5000}) {
    SCOPED_TRACE(members);
    // Keys from a set a third as large as the members: most are given two or three times.
    auto object = [&](int n, int depth, auto& self) -> std::string {
      std::string text = "{";
      for (int i = 0; i < n; i++) {
        text += (i ? ",\"" : "\"") + std::to_string(random() % (unsigned)(n / 3 + 1)) + "\": ";
        text += depth && random() % 50 == 0 ? self(40, depth - 1, self) : std::to_string(i);
      }
      return text + "}";
    };
    const std::string inner = object(members, 1, object);
    const std::string text = "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"x\": " + inner + "}}";
    ASSERT_EQ(load(text), "");
    EXPECT_EQ(host_->to_json(), Json::parse(text));
  }
}

// Patcher "files" that are not regular files, or too large to be patchers, are refused at
// once: no read without end, no wait on a pipe.
TEST_F(BadInput, PatcherFilesThatCannotBeRead) {
  fs::path big = tmp_.path() / "big.tevhelp";
  { std::ofstream(big) << kGood; }
  fs::resize_file(big, 300u * 1024 * 1024);  // sparse: takes no room on disk
  // One byte past the limit: a good patcher followed by blanks.
  fs::path over = tmp_.path() / "over.tevhelp";
  {
    std::ofstream out(over);
    out << kGood << std::string(headless::kMaxPatcherBytes + 1 - (sizeof kGood - 1), ' ');
  }
  fs::path fifo = tmp_.path() / "pipe.tevhelp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {big.string(), "the file is too large to be a patcher (more than 8 MiB)"},
      {over.string(), "the file is too large to be a patcher (more than 8 MiB)"},
      {fifo.string(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {tmp_.path().string(), "is a folder, not a patcher file"},
      {(tmp_.path() / "none.tevhelp").string(), "cannot open: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string err;
    EXPECT_FALSE(session().load_file(c.path, &err));
    EXPECT_EQ(err, c.path + ": " + c.message);
  }
  // At the limit it is still a patcher.
  fs::resize_file(over, headless::kMaxPatcherBytes);
  std::string err;
  EXPECT_TRUE(session().load_file(over.string(), &err)) << err;
}

// Bytes that are not UTF-8 in the patcher's name, in a class's reference texts and in see-also
// keys reach box texts and events as replacement characters; every output stays valid JSON.
TEST_F(BadInput, TextsThatAreNotUtf8StayWritable) {
  std::string cls = "ab\xff\xfe";
  write("docs/" + cls + ".tevref.xml",
        refxml(cls, "digest \xc3\x28 cut", "line \xed\xa0\x80 one\nline two", {"k\x80y", "+"}));
  headless::Host& host = build(cls);
  expect_writable(host);
  EXPECT_EQ(attr("quorvane_top_title", "text"), "ab\xef\xbf\xbd\xef\xbf\xbd");
  Json digest = attr("quorvane_top_digest", "text");
  ASSERT_TRUE(digest.is_string());
  EXPECT_EQ(digest.get<std::string>(), "digest \xef\xbf\xbd( cut");
  Json items = attr("quorvane_see_menu", "items");
  ASSERT_TRUE(items.is_array());
  EXPECT_NE(items.dump().find("k\xef\xbf\xbdy"), std::string::npos) << items.dump();
}

// Reference files that are not XML, not ours, empty of every element, or hostile: the page is
// still built (without their content), and each unusable file is named with what is wrong.
TEST_F(BadInput, BrokenReferenceFiles) {
  const struct {
    const char* name;
    std::string text;
    const char* problem;  // a part of what docs_problems says; "" when the file is usable
  } cases[] = {
      {"empty", "", "not well-formed XML"},
      {"binary", bytes("\0\x01\x02\xff\xfe<\0"), "not well-formed XML"},
      {"json", "{\"tevref\": {\"class\": \"abc\"}}", "not well-formed XML"},
      {"truncated", "<tevref class=\"abc\"><digest>Count", "not well-formed XML"},
      {"other root", "<chapter name=\"abc\"/>", "the root element is <chapter>, not <tevref>"},
      {"empty class", "<tevref class=\"\"><digest>d</digest></tevref>",
       "the \"class\" attribute is empty"},
      {"no element at all", "<tevref/>", ""},
      {"elements empty", "<tevref><digest/><description/><seealso/><seealso name=\"\"/></tevref>",
       ""},
      {"nested 100000 deep",
       "<tevref><digest>" + nested(100000, "<a>", "</a>") + "</digest></tevref>", ""},
      {"entities",
       "<!DOCTYPE t [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
       "<tevref><digest>&b;&b;&#0;&#1;&#xD800;</digest></tevref>",
       ""},
      {"huge digest", "<tevref><digest>" + std::string(200000, 'x') + "</digest></tevref>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = write("docs/abc.tevref.xml", c.text);
    headless::Host& host = build("abc");
    expect_writable(host);
    EXPECT_NE(host.box("quorvane_top_title"), nullptr);
    auto problems = headless::docs_problems(host.docs());
    if (*c.problem) {
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0].file, file.string());
      EXPECT_NE(problems[0].what().find(c.problem), std::string::npos) << problems[0].what();
    } else {
      EXPECT_TRUE(problems.empty()) << problems[0].what();
    }
    fs::remove(file);
  }
  // At the limit a reference file is used; one byte more, or far more, and it is refused
  // unread, the rest of the documentation still used.
  fs::path big = docs() / "abc.tevref.xml";
  const std::string text = refxml("abc", "the digest of abc", "", {});
  { std::ofstream(big) << text << std::string(headless::kMaxReferenceBytes - text.size(), '\n'); }
  build("abc");
  EXPECT_EQ(attr("quorvane_top_digest", "text"), "the digest of abc");
  write("docs/def.tevref.xml", refxml("def", "the digest of def", "", {}));
  for (long size : {headless::kMaxReferenceBytes + 1, 100L << 20}) {
    SCOPED_TRACE(size);
    fs::resize_file(big, (std::uintmax_t)size);
    headless::Host& host = build("def");
    EXPECT_EQ(attr("quorvane_top_digest", "text"), "the digest of def");
    auto problems = headless::docs_problems(host.docs());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].what(), "the file is too large to read (more than 8 MiB)");
  }
}

// Description files of listed tutorials that are empty, binary, cut, unreadable or without a
// closing quote: the menu lists what it can, an unreadable file is reported on the console.
TEST_F(BadInput, BrokenDescriptionFiles) {
  const struct {
    const char* name;
    std::string text;  // the content of tevtutorialchapter01.tevtut.xml
    const char* row;   // the tutorial's row, or the lower-cased key when it has no title
  } cases[] = {
      {"empty", "", "tevtutorialchapter01"},
      {"binary", bytes("\0\xff\x01\"x\"\0"), "tevtutorialchapter01"},
      {"no closing quote", "<chapter name=\"Tutorial 1: Open", "Tutorial 1: Open"},
      {"closing quote after the window", "<chapter name=\"T" + std::string(3000, 'x') + "\"/>",
       nullptr},
      {"title after the window", std::string(2047, ' ') + "<chapter name=\"Late\"/>",
       "tevtutorialchapter01"},
      {"nul in the title", bytes("<chapter name=\"Tu\0torial\"/>"), "Tu"},
  };
  write("docs/abc.tevref.xml", refxml("abc", "d", "", {"tevtutorialchapter01"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("docs/tevtutorialchapter01.tevtut.xml", c.text);
    headless::Host& host = build("abc");
    expect_writable(host);
    Json items = attr("quorvane_see_menu", "items");
    ASSERT_TRUE(items.is_array());
    ASSERT_GE(items.size(), 2u) << items.dump();
    std::string row = items[1].get<std::string>();
    if (c.row) {
      EXPECT_EQ(row, c.row);
    } else {  // the window's run, cut to one entry field
      EXPECT_EQ(row.size(), (size_t)MAX_ENTRY_CHARS - 1);
      EXPECT_EQ(row.rfind("Txxx", 0), 0u);
    }
    EXPECT_TRUE(console().empty());
  }
  // A found file that cannot be opened: one console error with its full path and the
  // system's code. Root opens every file, so the build runs in a child without privileges.
  fs::path file = docs() / "tevtutorialchapter01.tevtut.xml";
  fs::permissions(file, fs::perms::none);
  fs::permissions(tmp_.path(), fs::perms::others_exec, fs::perm_options::add);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        build("abc");
        std::vector<std::string> lines = console();
        std::string want = file.string() + ": error " + std::to_string(EACCES) + " opening file";
        bool ok = lines == std::vector<std::string>{want} &&
                  attr("quorvane_see_menu", "items")[1] == "tevtutorialchapter01";
        for (const std::string& l : lines) std::fprintf(stderr, "console: %s\n", l.c_str());
        host_.reset();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Class names and see-also keys longer than every buffer, or holding "/", "..", control
// characters or the host path prefix: the build runs, nothing outside the tree is read, and
// a key that would not fit an entry is left out rather than cut into another name.
TEST_F(BadInput, LongAndStrangeNamesAndKeys) {
  fs::path outside = tmp_.path() / "outside.tevtut.xml";
  { std::ofstream(outside) << "<chapter name=\"Outside\"/>"; }
  const std::vector<std::string> keys = {
      std::string(600, 'k'),
      "tevtutorialchapter" + std::string(3000, '9'),
      "../outside",
      "../../" + tmp_.path().filename().string() + "/outside",
      tmp_.path().string() + "/outside",
      "R51:/../outside",
      "..",
      "/",
      "chapter\x01\x02\x1b[2J",
      "tab\there",
      "-",
  };
  write("docs/abc.tevref.xml", refxml("abc", "d", "", keys));
  build("abc");
  expect_writable(*host_);
  Json items = attr("quorvane_see_menu", "items");
  ASSERT_TRUE(items.is_array());
  EXPECT_EQ(items.dump().find("Outside"), std::string::npos) << items.dump();
  for (const Json& row : items) EXPECT_LT(row.get<std::string>().size(), (size_t)MAX_ENTRY_CHARS);
  EXPECT_TRUE(console().empty());

  // Class names from patcher names: far longer than a path, with control characters, dots and
  // the host path prefix. Each builds or is refused with the class's console line, never more.
  const std::vector<std::string> names = {
      std::string(5000, 'n'),
      "..",
      "...",
      "R51:",
      "a\x01\x7f"
      "b",
      "\xff",
      " ",
      "x.tevhelp",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 20));
    std::string err;
    ASSERT_TRUE(session().load_text(patcher_json(640, 480, {quorvane_box()}),
                                    "/nowhere/" + name + ".tevhelp", &err))
        << err;
    host_->loadbang();
    host_->dblclick(1);
    host_->wait(2500);
    expect_writable(*host_);
    EXPECT_LE(console().size(), 2u);
  }
}

// Links and host paths that would lead out of the resource root or the search path find
// nothing: a palette picture, a description file and a reference file linked from outside.
TEST_F(BadInput, LinksAndPathsOutOfTheTreeFindNothing) {
  fs::path away = tmp_.path() / "away";
  fs::create_directories(away);
  { std::ofstream(away / "abc.svg") << "<svg/>"; }
  { std::ofstream(away / "t.tevtut.xml") << "<chapter name=\"Away\"/>"; }
  { std::ofstream(away / "abc.tevref.xml") << refxml("abc", "the away digest", "", {}); }
  fs::create_directories(root() / "object-palettes");
  fs::create_symlink(away / "abc.svg", root() / "object-palettes/abc.svg");
  fs::create_symlink(away / "t.tevtut.xml", docs() / "tevtutorialchapter01.tevtut.xml");
  fs::create_symlink(away / "abc.tevref.xml", docs() / "abc.tevref.xml");
  fs::create_symlink(away, docs() / "linked-folder");
  write("root/refs/abc.tevref.xml", refxml("abc", "the root digest", "", {"tevtutorialchapter01"}));

  headless::Host& host = build("abc");
  EXPECT_EQ(attr("quorvane_top_digest", "text"), "the root digest");
  Json items = attr("quorvane_see_menu", "items");
  EXPECT_EQ(items.dump().find("Away"), std::string::npos) << items.dump();
  EXPECT_EQ(host.box("quorvane_top_picture"), nullptr);

  const char* const names[] = {
      "R51:/object-palettes/abc.svg", "R51:/../away/abc.svg", "R51:/refs/../../away/abc.svg",
      "R51://..//away/abc.svg",       "t.tevtut.xml",         "linked-folder/t.tevtut.xml",
      "../away/t.tevtut.xml",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string copy = name;
    t_pathid path = 0;
    t_fourcc type = 0;
    EXPECT_NE(locatefile_extended(copy.data(), &path, &type, nullptr, 0), 0);
    EXPECT_EQ(headless::docs_resolve(host.docs(), name), "");
    t_filehandle fh = nullptr;
    EXPECT_NE(path_opensysfile(name, 1, &fh, PERM_READ), 0);
    EXPECT_EQ(fh, nullptr);
  }
  EXPECT_EQ(headless::docs_resolve(host.docs(), (away / "abc.svg").string()), "");
}

}  // namespace
