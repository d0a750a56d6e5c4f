// The index of one folder tree: the order of its hits, and that it stays true while files and
// folders appear, go and move, both where the kernel reports changes and where it is polled.
#include "host/headless/files_index.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

class Index : public ::testing::TestWithParam<bool> {
 protected:
  fs::path top() const { return tmp.path() / "top"; }
  void touch(const std::string& rel) { tmp.write("top/" + rel, rel); }
  // The folder of the first hit relative to top ("." for top itself), "<none>" for a miss.
  std::string find(headless::TreeIndex& index, const std::string& name) {
    std::string folder;
    if (!index.find(name, &folder)) return "<none>";
    return fs::path(folder).lexically_relative(top()).string();
  }
  headless::Follow follow() const {
    return GetParam() ? headless::Follow::notify : headless::Follow::poll;
  }
  testsupport::TempDir tmp;
};

TEST_P(Index, StaysTrueWhileFilesAppearGoAndMove) {
  headless::TreeIndex index(top().string(), true, follow());
  EXPECT_EQ(find(index, "x"), "<none>");  // no folder yet
  const struct {
    const char* step;
    void (*change)(const fs::path& top, const fs::path& outside);
    const char* found;
  } steps[] = {
      {"top made", [](const fs::path& t, const fs::path&) { fs::create_directories(t / "b"); },
       "<none>"},
      {"in b", [](const fs::path& t, const fs::path&) { fs::copy_file(t / "../seed", t / "b/x"); },
       "b"},
      {"in a, before b",
       [](const fs::path& t, const fs::path&) {
         fs::create_directories(t / "a");
         fs::copy_file(t / "../seed", t / "a/x");
       },
       "a"},
      {"at the top",
       [](const fs::path& t, const fs::path&) { fs::copy_file(t / "../seed", t / "x"); }, "."},
      {"top one gone", [](const fs::path& t, const fs::path&) { fs::remove(t / "x"); }, "a"},
      {"a renamed c", [](const fs::path& t, const fs::path&) { fs::rename(t / "a", t / "c"); },
       "b"},
      {"b gone", [](const fs::path& t, const fs::path&) { fs::remove_all(t / "b"); }, "c"},
      {"moved in from outside",
       [](const fs::path& t, const fs::path& o) { fs::rename(o / "x", t / "x"); }, "."},
      {"moved out again",
       [](const fs::path& t, const fs::path& o) { fs::rename(t / "x", o / "x"); }, "c"},
      {"folder moved in",
       [](const fs::path& t, const fs::path& o) { fs::rename(o / "deep", t / "B"); }, "B"},
      {"file turns folder",
       [](const fs::path& t, const fs::path&) {
         fs::remove(t / "c/x");
         fs::create_directories(t / "c/x");
         fs::remove_all(t / "B");
       },
       "<none>"},
      {"top gone", [](const fs::path& t, const fs::path&) { fs::remove_all(t); }, "<none>"},
      {"top again",
       [](const fs::path& t, const fs::path&) {
         fs::create_directories(t / "p/q");
         fs::copy_file(t / "../seed", t / "p/q/x");
       },
       "p/q"},
  };
  tmp.write("seed", "x");
  tmp.write("outside/x", "x");
  tmp.write("outside/deep/x", "x");
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.change(top(), tmp.path() / "outside");
    EXPECT_EQ(find(index, "x"), s.found);
  }
}

// A tree of the patcher's folder alone: sub-folders are not searched, now or later.
TEST_P(Index, FolderAloneIgnoresSubFolders) {
  touch("sub/x");
  headless::TreeIndex index(top().string(), false, follow());
  EXPECT_EQ(find(index, "x"), "<none>");
  touch("sub/y");
  EXPECT_EQ(find(index, "y"), "<none>");
  touch("x");
  EXPECT_EQ(find(index, "x"), ".");
  EXPECT_EQ(find(index, "sub"), "<none>");  // a folder is not a file
}

// Links count as files only when they lead to a file inside the tree, checked at every hit.
TEST_P(Index, LinksMustStayInside) {
  touch("real/x");
  tmp.write("outside/y", "y");
  fs::create_symlink("real/x", top() / "x");
  fs::create_symlink("../outside/y", top() / "y");
  headless::TreeIndex index(top().string(), true, follow());
  EXPECT_EQ(find(index, "x"), ".");
  EXPECT_EQ(find(index, "y"), "<none>");
  fs::remove(top() / "real/x");
  EXPECT_EQ(find(index, "x"), "<none>");  // the link leads nowhere now
}

// Shortest relative path first, then byte order, for every file of a kind.
TEST_P(Index, FilesEndingInTreeOrder) {
  for (const char* f : {"aa/a.ref", "a/z.ref", "b.ref", "B/c.ref", "a/b.ref", "a/b.txt"}) touch(f);
  headless::TreeIndex index(top().string(), true, follow());
  std::vector<std::string> rel;
  for (const std::string& p : index.files_ending(".ref"))
    rel.push_back(fs::path(p).lexically_relative(top()).string());
  EXPECT_EQ(rel, (std::vector<std::string>{"b.ref", "B/c.ref", "a/b.ref", "a/z.ref", "aa/a.ref"}));
}

// An index that does not follow changes (that of a one-shot command) keeps what it read and
// asks the file system nothing more: a file that appears is not seen, and one that went is
// still handed out (its opening fails, and is reported). A link is still checked on disk.
TEST(IndexReadOnce, KeepsWhatItRead) {
  testsupport::TempDir tmp;
  tmp.write("top/a/x", "x");
  tmp.write("top/y", "y");
  headless::TreeIndex index((tmp.path() / "top").string(), true, headless::Follow::none);
  std::string folder;
  EXPECT_TRUE(index.find("x", &folder));
  EXPECT_EQ(folder, (tmp.path() / "top/a").string());
  tmp.write("top/z", "z");
  EXPECT_FALSE(index.find("z", &folder));
  fs::remove(tmp.path() / "top/y");
  EXPECT_TRUE(index.find("y", &folder));
  EXPECT_EQ(index.lookup("y"), 0);
  EXPECT_EQ(index.lookup("z"), ENOENT);
  EXPECT_EQ(index.polled_count(), 0u);
}

// What the index answers of a path without asking the file system: a regular file reached
// through folders, nothing of that name, or "cannot tell" for anything else; a watched index
// follows changes, and a polled one always leaves the question to the file system.
TEST(IndexLookup, TellsFilesAndAbsencesAndLeavesTheRest) {
  for (headless::Follow follow :
       {headless::Follow::notify, headless::Follow::none, headless::Follow::poll}) {
    SCOPED_TRACE((int)follow);
    testsupport::TempDir tmp;
    fs::path top = tmp.path() / "top";
    tmp.write("top/a/x", "x");
    tmp.write("outside", "o");
    fs::create_symlink(top / "a/x", top / "link");
    fs::create_symlink(tmp.path() / "outside", top / "a/out");
    fs::create_directories(top / "a/empty");
    ASSERT_EQ(mkfifo((top / "fifo").c_str(), 0600), 0);
    headless::TreeIndex index(top.string(), true, follow);
    index.sync();
    const int file = follow == headless::Follow::poll ? -1 : 0;
    const int none = follow == headless::Follow::poll ? -1 : ENOENT;
    const struct {
      const char* rel;
      int known;
    } cases[] = {
        {"a/x", file},   {"a/y", none}, {"b/x", none},    {"a/x/y", -1},  {"a", -1},
        {"a/empty", -1}, {"link", -1},  {"a/out", -1},    {"link/x", -1}, {"fifo", -1},
        {"", -1},        {"a//x", -1},  {"a/../a/x", -1}, {"./a/x", -1},  {"/a/x", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(index.lookup(c.rel), c.known) << c.rel;
    if (follow != headless::Follow::notify) continue;
    fs::remove(top / "a/x");
    tmp.write("top/a/y", "y");
    fs::remove(top / "fifo");
    tmp.write("top/fifo", "now a file");
    index.sync();
    EXPECT_EQ(index.lookup("a/x"), ENOENT);
    EXPECT_EQ(index.lookup("a/y"), 0);
    EXPECT_EQ(index.lookup("fifo"), 0);
  }
}

// A watched index tells which files were written since a generation, as long as writes of
// files that stay are all that moved it; a file that appears, or a polled index, tells nothing.
TEST(IndexWrites, WrittenFilesAreKnownUntilAnythingElseMoves) {
  testsupport::TempDir tmp;
  tmp.write("top/a/x", "x");
  tmp.write("top/y", "y");
  std::string top = (tmp.path() / "top").string();
  headless::TreeIndex index(top, true, headless::Follow::notify);
  index.sync();
  std::uint64_t start = index.generation();
  std::vector<std::string> written;
  EXPECT_TRUE(index.written_since(start, &written));
  EXPECT_TRUE(written.empty());
  tmp.write("top/a/x", "x again");
  tmp.write("top/y", "y again");
  tmp.write("top/a/x", "x once more");
  index.sync();
  EXPECT_GT(index.generation(), start);
  EXPECT_TRUE(index.written_since(start, &written));
  EXPECT_EQ(written, (std::vector<std::string>{top + "/a/x", top + "/y"}));
  std::uint64_t before = index.generation();
  tmp.write("top/z", "z");
  index.sync();
  written.clear();
  EXPECT_FALSE(index.written_since(start, &written));
  EXPECT_FALSE(index.written_since(before, &written));
  std::uint64_t after = index.generation();
  tmp.write("top/z", "z again");
  index.sync();
  EXPECT_TRUE(index.written_since(after, &written));
  EXPECT_EQ(written, (std::vector<std::string>{top + "/z"}));

  headless::TreeIndex polled(top, true, headless::Follow::poll);
  polled.sync();
  EXPECT_FALSE(polled.written_since(polled.generation(), &written));
}

// The process keeps the indexes that sessions let go, a bounded number of them: however many
// others are in use, one just let go is handed out again, and the oldest unused ones go.
TEST(IndexKept, KeepsWhatWasLetGoWhileManyAreInUse) {
  testsupport::TempDir tmp;
  auto folder = [&](const std::string& name) {
    tmp.write(name + "/f", "f");
    return (tmp.path() / name).string();
  };
  std::vector<std::shared_ptr<headless::TreeIndex>> held;
  for (int i = 0; i < 40; i++)
    held.push_back(headless::tree_index_get(folder("held" + std::to_string(i)), true));
  std::weak_ptr<headless::TreeIndex> page = headless::tree_index_get(folder("page"), false);
  std::weak_ptr<headless::TreeIndex> other = headless::tree_index_get(folder("other"), false);
  EXPECT_FALSE(page.expired());
  EXPECT_EQ(headless::tree_index_get(folder("page"), false), page.lock());
  EXPECT_FALSE(other.expired());

  std::weak_ptr<headless::TreeIndex> first = held.front();
  held.clear();  // forty-two unused now, more than are kept
  headless::tree_index_get(folder("one more"), true);
  EXPECT_TRUE(first.expired());
  EXPECT_FALSE(page.expired());  // used after the others, so kept longer
}

INSTANTIATE_TEST_SUITE_P(Files, Index, ::testing::Bool(), [](const auto& param_info) {
  return param_info.param ? "Watched" : "Polled";
});

}  // namespace
