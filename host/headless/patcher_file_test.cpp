/*
 * Checks how a headless host takes in patcher documents and gives them back: loading from a file
 * or a text, holding the document, saving it, and refusing faulty input. The fixture's folder
 * supplies the files, each host is made inside the test that uses it, and the outcome is read from
 * to_json, the events, the saved file and the err string. kRich serves the tests that load a file
 * with success, and a table of small faulty texts serves the error messages. The last test uses a
 * probe class whose log shows when an object is made and freed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/fixture.h"
#include "tests/support/probe.h"

namespace {

namespace fs = std::filesystem;
using headless::Json;

using testsupport::read_file;

// Everything a file may hold that the host does not know: members, box classes, attributes of
// every form, a box of a class no module provides, and entry members beside "box".
const char* kRich = R"({
  "appversion": {"major": 8, "minor": [1, 2]},
  "patcher": {
    "fileversion": 1,
    "rect": [100.0, 100.0, 640.0, 480.0],
    "bgcolor": [1, 1, 1, 1],
    "openinpresentation": 0,
    "boxes": [
      {"box": {"id": "obj-1", "tevclass": "toggle", "patching_rect": [1, 2, 3, 4],
               "saved": {"nested": [true, null, "x"]}, "parameter_enable": false}},
      {"box": {"tevclass": "newobj", "text": "nosuchclass 1 \"two words\" @x 3",
               "patching_rect": [20.0, 120.0, 80.0, 22.0]}, "extra": 5},
      {"box": {"tevclass": "comment", "text": "é \u00e9 \ud83d\ude00", "fontsize": 12.5,
               "varname": "c", "hidden": 0}},
      {"box": {"tevclass": "umenu", "items": ["a", "b"], "activeindex": -1}}
    ],
    "lines": [{"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 0]}}],
    "dependency_cache": []
  }
})";

class HostPatcherFile : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so one test's files do not show up in
  // another's folder. The count of one directory entry after a save depends on this.
  testsupport::TempDir tmp;
};

TEST_F(HostPatcherFile, LoadAndSaveLoseNothing) {
  fs::path f = tmp.write("rich.tevpat", kRich);
  headless::Host host({});
  std::string err;
  ASSERT_TRUE(host.load_file(f.string(), &err)) << err;
  EXPECT_EQ(host.patcher_attr("name"), "rich.tevpat");
  EXPECT_EQ(host.patcher_folder(), f.parent_path().string());
  EXPECT_EQ(host.boxes().size(), 4u);
  EXPECT_EQ(host.box_class(host.boxes()[0]), "toggle");
  EXPECT_EQ(host.box_object(host.boxes()[1]), nullptr);  // an inert box

  Json original = Json::parse(kRich);
  EXPECT_EQ(host.to_json(), original);
  ASSERT_TRUE(host.save_file(f.string(), &err)) << err;
  EXPECT_EQ(Json::parse(read_file(f)), original);
  // Only the file itself is left in its folder: the temporary one was renamed over it.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);

  // The inert box was reported once, without a source.
  ASSERT_EQ(host.events().size(), 1u);
  // The ASSERT_EQ on the size ends the test when there is no event, so index 0 exists here.
  EXPECT_EQ(host.events()[0]["text"], "no module provides the class nosuchclass (the box is kept)");
  EXPECT_TRUE(host.events()[0]["source"].is_null());
}

TEST_F(HostPatcherFile, SavingKeepsTheOldFileUntilTheNewOneIsComplete) {
  fs::path f = tmp.write("p.tevpat", kRich);
  // 0640 differs from the mode new files usually get, so a save that put a fresh file in place
  // without carrying the mode over would show in the permission check below.
  chmod(f.c_str(), 0640);
  headless::Host host({});
  std::string err;
  ASSERT_TRUE(host.load_file(f.string(), &err));
  // The fifth box makes the document differ from what is on disk, so the later read can tell a
  // real save from an untouched file.
  newobject_sprintf(host.patcher(), "@tevclass comment @varname added");
  // A folder that does not exist: nothing is written, the message names the file.
  fs::path bad = tmp.path() / "no" / "such.tevpat";
  EXPECT_FALSE(host.save_file(bad.string(), &err));
  // rfind with position 0 can match only at the start, so this tests a prefix. The system's reason
  // after it is left open.
  EXPECT_EQ(err.rfind(bad.string() + ": cannot write: ", 0), 0u) << err;
  ASSERT_TRUE(host.save_file(f.string(), &err)) << err;
  // The mask keeps the nine read, write and execute bits, which must still be 0640.
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Json saved = Json::parse(read_file(f));
  EXPECT_EQ(saved["patcher"]["boxes"].size(), 5u);
  // A new box goes on top, which is the end of the list: index 4 after the four of kRich. Its
  // entry holds just the two attributes given, with no defaults written in.
  EXPECT_EQ(saved["patcher"]["boxes"][4],
            (Json{{"box", {{"tevclass", "comment"}, {"varname", "added"}}}}));
}

// Every message reads "FILE:LINE:COL: what", the place being the faulty value (or the object
// that lacks a member); columns count characters, not bytes.
TEST_F(HostPatcherFile, BadInputGivesOneMessageWithItsPlace) {
  // A message ending in ": " pins the place alone and leaves the parser's wording open. In "syntax
  // after accents" the stray x is character 14; the five accented letters before it take two bytes
  // each, so a count of bytes would give 19. In "key given twice" the place is that of the second
  // "rect", the value that counts.
  struct Case {
    const char* name;
    const char* text;
    const char* message;  // after "FILE"
  } cases[] = {
      {"syntax", "{\n  \"patcher\": {\n    \"rect\": [1, 2,, 4]",
       ":3:19: syntax error while parsing value - unexpected ','; expected '[', '{', or a literal"},
      {"syntax after accents", "{\"éé\": \"ééé\" x}", ":1:14: "},
      {"unterminated", "{\n  \"patcher\": {", ":2:15: "},
      {"empty", "", ":1:1: "},
      {"not an object", "[1, 2]", ":1:1: the file is not a JSON object"},
      {"no patcher", "\n  {}", ":2:3: no \"patcher\" member"},
      {"patcher", "{\"patcher\": 3}", ":1:13: \"patcher\" is not an object"},
      {"no rect", "{\"patcher\": {}}", ":1:13: patcher: no \"rect\" member"},
      {"rect", "{\"patcher\": {\"rect\": [1, 2, 3]}}",
       ":1:22: patcher.rect: expected an array of 4 numbers"},
      {"bgcolor", "{\"patcher\": {\"rect\": [1, 2, 3, 4],\n \"bgcolor\": \"white\"}}",
       ":2:13: patcher.bgcolor: expected a colour of 4 numbers"},
      {"boxes", "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"boxes\": {}}}",
       ":1:45: patcher.boxes: not an array"},
      {"entry",
       "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"boxes\": [{\"box\": {\"tevclass\": \"x\"}}, 3]}}",
       ":1:74: patcher.boxes[1]: not an object"},
      {"no box", "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"boxes\": [{\"bx\": {}}]}}",
       ":1:46: patcher.boxes[0]: no \"box\" member"},
      {"box", "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"boxes\": [{\"box\": []}]}}",
       ":1:54: patcher.boxes[0].box: not an object"},
      {"no class", "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"boxes\": [{\"box\": {}}]}}",
       ":1:54: patcher.boxes[0].box: no \"tevclass\" member"},
      {"member type",
       "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"boxes\": [\n"
       "  {\"box\": {\"tevclass\": \"comment\", \"text\": \"é, [x]\"}},\n"
       "  {\"box\": {\"tevclass\": \"comment\", \"patching_rect\": \"here\"}}]}}",
       ":3:52: patcher.boxes[1].box.patching_rect: expected an array of 4 numbers"},
      {"key given twice", "{\"patcher\": {\"rect\": \"a\",\n\"rect\": [1]}}",
       ":2:9: patcher.rect: expected an array of 4 numbers"},
      {"text type",
       "{\"patcher\": {\"rect\": [1, 2, 3, 4], \"boxes\": [{\"box\": {\"tevclass\": \"comment\","
       " \"text\": 5}}]}}",
       ":1:86: patcher.boxes[0].box.text: expected a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path f = tmp.write("bad.tevpat", c.text);
    // A new host for each case, so the null patcher checked below cannot be left over from another
    // case.
    headless::Host host({});
    std::string err;
    EXPECT_FALSE(host.load_file(f.string(), &err));
    EXPECT_EQ(err.rfind(f.string() + c.message, 0), 0u) << err;
    // Some of the texts span several lines, yet the message must stay on one.
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    EXPECT_EQ(host.patcher(), nullptr);
    EXPECT_TRUE(host.to_json().is_null());
  }
  headless::Host host({});
  std::string err;
  EXPECT_FALSE(host.load_file((tmp.path() / "missing.tevhelp").string(), &err));
  EXPECT_EQ(err,
            (tmp.path() / "missing.tevhelp").string() + ": cannot open: No such file or directory");
  // The same host and err are used again: the whole string is compared, so the earlier message
  // must have been replaced, not added to.
  EXPECT_FALSE(host.load_file(tmp.path().string(), &err));
  EXPECT_EQ(err, tmp.path().string() + ": is a folder, not a patcher file");
}

TEST_F(HostPatcherFile, AFailedLoadDropsThePreviousPatcher) {
  // The log outlives a single test, so entries made earlier are dropped before the exact
  // comparison at the end.
  probe::log().clear();
  probe::probe_class();
  headless::Host host({});
  std::string err;
  Json box = {{"tevclass", "newobj"}, {"text", "probe 4"}};
  ASSERT_TRUE(host.load_text(testsupport::patcher_json(300, 200, {box}), "/tmp/a.tevpat", &err))
      << err;
  EXPECT_FALSE(host.load_text("{", "/tmp/b.tevpat", &err));
  EXPECT_EQ(host.patcher(), nullptr);
  // The host is still in scope here, so "free 4" comes from the failed second load and not from
  // the host's destructor.
  EXPECT_EQ(probe::log(), (std::vector<std::string>{"new 4", "free 4"}));
}

}  // namespace
