// The host's file layer: the search path and its order, host paths below the resource root,
// folder ids, and opening and reading with the system's error codes.
#include "host/api/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/headless/search_path.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

// Search path: pages/ (the patcher's folder alone), docs/ and more/ (--path, in that order),
// root/ (the resource root); outside/ is on none of them.
class Files : public testsupport::PageTest {
 protected:
  void SetUp() override {
    const char* const files[] = {
        "pages/a.txt",    "docs/a.txt",    "root/a.txt",   "pages/sub/b.txt", "docs/b.txt",
        "docs/c.txt",     "more/c.txt",    "more/d.txt",   "root/d.txt",      "docs/zz/e.txt",
        "docs/a/b/e.txt", "docs/b/f.txt",  "docs/a/f.txt", "docs/a/g.txt",    "docs/B/g.txt",
        "root/x/y/h.txt", "outside/o.txt",
    };
    for (const char* f : files) write(f, std::string("in ") + f);
    fs::create_symlink("../outside/o.txt", top() / "root/link.txt");
    fs::create_symlink("x/y/h.txt", top() / "root/inlink.txt");
    fs::create_symlink("../outside", top() / "root/out");
    fs::create_symlink("../outside/o.txt", top() / "docs/outlink.txt");
    headless::HostOptions options;
    options.paths = {docs().string(), (top() / "more").string()};
    open("page.tevpat", testsupport::patcher_json(300, 200, {}), options);
  }
  fs::path top() const { return docs().parent_path(); }

  // The full path that a name is found at, relative to top(); "<none>" when it is not found.
  std::string locate(const std::string& name, t_pathid* id = nullptr) {
    char buf[MAX_PATH_CHARS];
    std::snprintf(buf, sizeof buf, "%s", name.c_str());
    t_pathid path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(buf, &path, &type, nullptr, 0)) return "<none>";
    char full[MAX_PATH_CHARS];
    if (path_topathname(path, buf, full)) return "<path_topathname failed>";
    if (id) *id = path;
    return fs::path(full).lexically_relative(top()).string();
  }
};

// The first folder tree that holds the name wins; within a tree the shortest relative path,
// then byte order. A name with a "/" is never searched as a path.
TEST_F(Files, SearchOrderAndTies) {
  const struct {
    const char* name;
    const char* found;
  } cases[] = {
      {"a.txt", "pages/a.txt"},
      {"b.txt", "docs/b.txt"},
      {"c.txt", "docs/c.txt"},
      {"d.txt", "more/d.txt"},
      {"e.txt", "docs/zz/e.txt"},
      {"f.txt", "docs/a/f.txt"},
      {"g.txt", "docs/B/g.txt"},
      {"h.txt", "root/x/y/h.txt"},
      {"i.txt", "<none>"},
      {"sub/b.txt", "<none>"},
      {"zz/e.txt", "<none>"},
      {"x/y/h.txt", "<none>"},
      {"", "<none>"},
      {".", "<none>"},
      {"..", "<none>"},
      {"o.txt", "<none>"},
      {"link.txt", "<none>"},
      {"outlink.txt", "<none>"},
      {"inlink.txt", "root/inlink.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locate(c.name), c.found);
  }
}

// "R51:/..." names a file below the root; nothing leads out, by ".." or by a link.
TEST_F(Files, HostPathsStayInsideTheRoot) {
  const struct {
    const char* name;
    const char* found;
  } cases[] = {
      {"R51:/x/y/h.txt", "root/x/y/h.txt"},
      {"R51:x/y/h.txt", "root/x/y/h.txt"},
      {"R51://x/y/h.txt", "root/x/y/h.txt"},
      {"R51:/x/../x/y/h.txt", "root/x/y/h.txt"},
      {"R51:/a.txt", "root/a.txt"},
      {"R51:/inlink.txt", "root/inlink.txt"},
      {"R51:/../outside/o.txt", "<none>"},
      {"R51:/x/../../outside/o.txt", "<none>"},
      {"R51:/link.txt", "<none>"},
      {"R51:/out/o.txt", "<none>"},
      {"R51:/x", "<none>"},
      {"R51:/", "<none>"},
      {"R51:", "<none>"},
      {"R51:/nothere.txt", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locate(c.name), c.found);
  }
}

TEST_F(Files, TypesComeFromTheNameEnding) {
  const struct {
    const char* name;
    t_fourcc type;
  } cases[] = {
      {"t.tevhelp", TYPE_HELP},
      {"t.tevpat", TYPE_PATCHER},
      {"t.tevref.xml", TYPE_REFERENCE},
      {"t.tevtut.xml", TYPE_TUTORIAL},
      {"t.tevvig.xml", TYPE_VIGNETTE},
      {"t.xml", TYPE_XML},
      {"t.svg", TYPE_SVG},
      {"t.json", TYPE_JSON},
      {"t.txt", 0},
      {"T.TEVHELP", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(std::string("more/types/") + c.name, "<x/>");
    char name[64];
    std::snprintf(name, sizeof name, "%s", c.name);
    t_pathid path = 0;
    t_fourcc type = 1;
    ASSERT_EQ(locatefile_extended(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(type, c.type);
    const t_fourcc only_svg[] = {TYPE_SVG};
    EXPECT_EQ(locatefile_extended(name, &path, &type, only_svg, 1) == 0, c.type == TYPE_SVG);
  }
}

TEST_F(Files, OpeningGivesTheSystemsErrorCodes) {
  t_pathid docs_id = 0;
  ASSERT_EQ(locate("c.txt", &docs_id), "docs/c.txt");
  ASSERT_EQ(mkfifo((docs() / "pipe.txt").c_str(), 0644), 0);
  fs::path locked = write("docs/locked.txt", "secret");
  fs::permissions(locked, fs::perms::none);
  const bool root_user = geteuid() == 0;
  const struct {
    std::string name;
    t_pathid folder;
    int err;
  } cases[] = {
      {"c.txt", docs_id, 0},
      {"nothere.txt", docs_id, ENOENT},
      {"c.txt", 0, ENOENT},
      {"c.txt", 99999, ENOENT},
      {"c.txt", -1, ENOENT},
      {"a", docs_id, EISDIR},
      {".", docs_id, EISDIR},
      {"..", docs_id, EISDIR},
      {"a/f.txt", docs_id, ENOENT},
      {"pipe.txt", docs_id, EINVAL},  // not a file: refused without waiting for a writer
      {"outlink.txt", docs_id, ENOENT},
      {"locked.txt", docs_id, root_user ? 0 : EACCES},  // root reads every file
      {std::string(300, 'n'), docs_id, ENAMETOOLONG},
      {std::string(MAX_PATH_CHARS, 'n'), docs_id, ENAMETOOLONG},
      {"R51:/x/y/h.txt", 0, 0},
      {"R51:/x", 0, EISDIR},
      {"R51:/../outside/o.txt", 0, ENOENT},
      {"R51:/out/o.txt", 0, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40) + " in " + std::to_string(c.folder));
    t_filehandle fh = reinterpret_cast<t_filehandle>(&docs_id);
    EXPECT_EQ(path_opensysfile(c.name.c_str(), c.folder, &fh, PERM_READ), c.err)
        << std::strerror(c.err);
    if (c.err == 0) {
      ASSERT_NE(fh, nullptr);
      EXPECT_EQ(sysfile_close(fh), 0);
    } else {
      EXPECT_EQ(fh, nullptr);
    }
  }
  EXPECT_EQ(path_opensysfile("c.txt", docs_id, nullptr, PERM_READ), EINVAL);
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(Files, ReadingGivesWhatTheFileHolds) {
  t_pathid id = 0;
  write("docs/ten.txt", "0123456789");
  ASSERT_EQ(locate("ten.txt", &id), "docs/ten.txt");
  t_filehandle fh = nullptr;
  ASSERT_EQ(path_opensysfile("ten.txt", id, &fh, PERM_READ), 0);
  const struct {
    t_ptr_size ask;
    const char* got;
  } reads[] = {{4, "0123"}, {0, ""}, {100, "456789"}, {100, ""}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.ask);
    char buf[128] = {};
    t_ptr_size count = r.ask;
    EXPECT_EQ(sysfile_read(fh, &count, buf), 0);
    EXPECT_EQ(count, (t_ptr_size)std::strlen(r.got));
    EXPECT_EQ(std::string(buf, (size_t)count), r.got);
  }
  t_ptr_size count = -1;
  char buf[4];
  EXPECT_EQ(sysfile_read(fh, &count, buf), EINVAL);
  EXPECT_EQ(count, 0);
  count = 4;
  EXPECT_EQ(sysfile_read(fh, &count, nullptr), EINVAL);
  EXPECT_EQ(sysfile_close(fh), 0);

  count = 4;
  EXPECT_EQ(sysfile_read(nullptr, &count, buf), EBADF);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(sysfile_close(nullptr), EBADF);
}

// The full path of a name in a folder: a folder id the host never gave out has none, a host
// path needs none.
TEST_F(Files, PathNamesOfFolderIds) {
  t_pathid id = 0;
  ASSERT_EQ(locate("c.txt", &id), "docs/c.txt");
  char out[MAX_PATH_CHARS] = "stale";
  EXPECT_EQ(path_topathname(id, "any.txt", out), 0);  // the name need not exist
  EXPECT_EQ(std::string(out), (docs() / "any.txt").string());
  EXPECT_NE(path_topathname(12345, "c.txt", out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_NE(path_topathname(id, "a/f.txt", out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(path_topathname(12345, "R51:/x/y/h.txt", out), 0);
  EXPECT_EQ(std::string(out), (root() / "x/y/h.txt").string());
  EXPECT_NE(path_topathname(id, "R51:/../outside/o.txt", out), 0);
  EXPECT_NE(path_topathname(id, std::string(MAX_PATH_CHARS, 'n').c_str(), out), 0);
}

// The index follows the disk: files that appear, go or move are found where they now are.
TEST_F(Files, SearchFollowsChangesOnDisk) {
  EXPECT_EQ(locate("late.txt"), "<none>");
  write("root/deep/er/late.txt", "1");
  EXPECT_EQ(locate("late.txt"), "root/deep/er/late.txt");
  write("more/late.txt", "2");
  EXPECT_EQ(locate("late.txt"), "more/late.txt");
  write("pages/late.txt", "3");
  EXPECT_EQ(locate("late.txt"), "pages/late.txt");
  fs::remove(pages() / "late.txt");
  EXPECT_EQ(locate("late.txt"), "more/late.txt");
  fs::rename(top() / "more", top() / "gone");
  EXPECT_EQ(locate("late.txt"), "root/deep/er/late.txt");
  fs::rename(top() / "gone", top() / "more");
  EXPECT_EQ(locate("late.txt"), "more/late.txt");
  fs::remove_all(top() / "more");
  fs::remove_all(root() / "deep");
  EXPECT_EQ(locate("late.txt"), "<none>");
}

// A file opened after its path was checked is checked again by what was opened, so that a link
// put in place between the two leads nowhere.
TEST_F(Files, WhatWasOpenedMustLieInside) {
  const std::string bound = fs::canonical(root()).string();
  struct Case {
    const char* file;
    bool inside;
  } cases[] = {{"root/x/y/h.txt", true}, {"root/link.txt", false}, {"outside/o.txt", false}};
  for (const Case& c : cases) {
    int fd = ::open((top() / c.file).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << c.file;
    EXPECT_EQ(headless::opened_inside(fd, bound), c.inside) << c.file;
    ::close(fd);
  }
}

// What a host path led to is remembered between searches; every change below the root must
// still be seen by the next search.
TEST_F(Files, HostPathsFollowChangesOnDisk) {
  const std::string name = "R51:/v/w/late.txt";
  for (int twice = 0; twice < 2; twice++) EXPECT_EQ(locate(name), "<none>");
  write("root/v/w/late.txt", "1");
  for (int twice = 0; twice < 2; twice++) EXPECT_EQ(locate(name), "root/v/w/late.txt");
  fs::remove(root() / "v/w/late.txt");
  fs::create_symlink("../../../outside/o.txt", root() / "v/w/late.txt");
  EXPECT_EQ(locate(name), "<none>");  // a link that leads out
  fs::remove(root() / "v/w/late.txt");
  write("root/elsewhere/late.txt", "2");
  fs::create_symlink("../elsewhere", root() / "v/w2");
  fs::rename(root() / "v/w", root() / "v/old");
  fs::rename(root() / "v/w2", root() / "v/w");
  EXPECT_EQ(locate(name), "root/v/w/late.txt");  // through a folder link that stays inside
  fs::remove(root() / "v/w");
  fs::remove_all(root() / "v");
  EXPECT_EQ(locate(name), "<none>");
}

}  // namespace
