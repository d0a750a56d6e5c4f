// How `quorvane site` treats its output folder: what the author added stays, the folder keeps
// its mode, owner and group, and a stopped run leaves nothing beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::refxml;
using testsupport::run_cli;
using testsupport::TempDir;

struct SiteTree {
  TempDir tmp;
  fs::path root = tmp.path() / "root";
  fs::path out = tmp.path() / "out";
  SiteTree() {
    fs::create_directories(root);
    fs::create_directories(tmp.path() / "docs");
  }
  void ref(const std::string& cls) {
    tmp.write("root/refpages/" + cls + ".tevref.xml", refxml(cls, "digest of " + cls, "d", {}));
  }
  std::vector<std::string> args() const {
    return {"site", "--root", root.string(), (tmp.path() / "docs").string(), "-o", out.string()};
  }
  testsupport::CliResult site(const std::vector<std::string>& env = {}) {
    return run_cli(args(), "", "", env);
  }
  // What lies beside the output other than the trees of the test.
  std::set<std::string> beside() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.path()))
      if (e.path().filename() != "root" && e.path().filename() != "docs")
        names.insert(e.path().filename());
    return names;
  }
};

TEST(SiteFolder, WhatTheAuthorAddedIsKept) {
  SiteTree t;
  t.ref("one");
  t.ref("gone");
  ASSERT_EQ(t.site().status, 0);
  ASSERT_TRUE(fs::exists(t.out / "ref/gone.html"));
  t.tmp.write("out/CNAME", "docs.example.org\n");
  t.tmp.write("out/.git/HEAD", "ref: refs/heads/pages\n");
  t.tmp.write("out/.git/objects/ab/cdef", "object");
  t.tmp.write("out/ref/notes.txt", "mine");
  fs::create_symlink("CNAME", t.out / "link-of-mine");
  fs::remove(t.root / "refpages/gone.tevref.xml");
  t.ref("two");
  auto r = t.site();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(t.out / "CNAME"), "docs.example.org\n");
  EXPECT_EQ(read_file(t.out / ".git/HEAD"), "ref: refs/heads/pages\n");
  EXPECT_EQ(read_file(t.out / ".git/objects/ab/cdef"), "object");
  EXPECT_EQ(read_file(t.out / "ref/notes.txt"), "mine");
  EXPECT_TRUE(fs::is_symlink(t.out / "link-of-mine"));
  EXPECT_TRUE(fs::exists(t.out / "ref/two.html"));
  EXPECT_FALSE(fs::exists(t.out / "ref/gone.html"));  // the site's own page of a class gone
  EXPECT_EQ(t.beside(), std::set<std::string>{"out"});

  // A file of the author's where the new site makes one: refused, named, nothing replaced. The
  // findings of the making come first.
  t.tmp.write("out/ref/three.html", "the author's");
  t.ref("three");
  t.tmp.write("docs/bad.tevhelp", "not a patcher");
  r = t.site();
  EXPECT_EQ(r.status, 2);
  size_t finding = r.err.find("bad.tevhelp: error: the page cannot be built: ");
  size_t refusal = r.err.find((t.out / "ref/three.html").string() +
                              ": not made by quorvane site, and the new site makes a file of "
                              "that name; nothing was replaced");
  EXPECT_NE(refusal, std::string::npos) << r.err;
  EXPECT_LT(finding, refusal) << r.err;
  EXPECT_EQ(read_file(t.out / "ref/three.html"), "the author's");
  EXPECT_TRUE(fs::exists(t.out / "ref/two.html"));
  EXPECT_EQ(t.beside(), std::set<std::string>{"out"});
}

TEST(SiteFolder, KeepsItsModeOwnerAndGroup) {
  SiteTree t;
  t.ref("one");
  ASSERT_EQ(t.site().status, 0);
  ASSERT_EQ(chmod(t.out.c_str(), 0750), 0);
  ASSERT_EQ(chown(t.out.c_str(), (uid_t)-1, 65534), 0);
  ASSERT_EQ(t.site().status, 0);
  struct stat st;
  ASSERT_EQ(stat(t.out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_gid, 65534u);
  for (const auto& e : fs::recursive_directory_iterator(t.out)) {
    SCOPED_TRACE(e.path().string());
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, e.is_directory() ? 0750u : 0640u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

// Runs the site command and sends `sig` as soon as it makes its folder beside the output; its
// wait status.
int site_tried_at_work(const SiteTree& t, int sig) {
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  EXPECT_GE(watch, 0);
  EXPECT_GE(inotify_add_watch(watch, t.tmp.path().c_str(), IN_CREATE), 0);
  std::vector<std::string> args = t.args();
  args.insert(args.begin(), std::string(QUORVANE_BUILD_DIR) + "/quorvane");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const std::string prefix = ".out.new-" + std::to_string(pid) + "-";
  bool seen = false;
  alignas(inotify_event) char buf[4096];
  while (!seen) {
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    ssize_t n = read(watch, buf, sizeof buf);
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(buf + at);
      if (e->len && std::string(e->name).rfind(prefix, 0) == 0) seen = true;
      at += (ssize_t)(sizeof(inotify_event) + e->len);
    }
  }
  EXPECT_TRUE(seen);
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  close(watch);
  return status;
}

// The same until the signal finds the run at work: on a busy machine the run may have ended by
// the time the signal is sent (it then made the site whole, which leaves nothing beside it).
int site_stopped_at_work(const SiteTree& t, int sig) {
  int status = 0;
  for (int attempt = 0; attempt < 20; attempt++) {
    status = site_tried_at_work(t, sig);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) break;
  }
  return status;
}

TEST(SiteFolder, AStoppedRunLeavesNothingBesideIt) {
  SiteTree t;
  for (int i = 0; i < 40; i++) t.ref("c" + std::to_string(i));
  ASSERT_EQ(t.site().status, 0);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    int status = site_stopped_at_work(t, sig);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(t.beside(), std::set<std::string>{"out"});
    EXPECT_TRUE(fs::exists(t.out / "index.html"));
    EXPECT_TRUE(fs::exists(t.out / "ref/c39.html"));
  }
}

TEST(SiteFolder, TheNextRunClearsWhatAKilledRunLeft) {
  SiteTree t;
  for (int i = 0; i < 40; i++) t.ref("c" + std::to_string(i));
  ASSERT_EQ(t.site().status, 0);
  int status = site_stopped_at_work(t, SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_GT(t.beside().size(), 1u);  // the folder it was writing
  // A process that has ended, and one that runs (this one).
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string live = ".out.new-" + std::to_string(getpid()) + "-abcdef";
  fs::create_directories(t.tmp.path() / live);
  fs::path temp = t.tmp.path() / "temp";
  const std::string gone = "quorvane-site-" + std::to_string(ended) + "-abcdef";
  const std::string running = "quorvane-site-" + std::to_string(getpid()) + "-abcdef";
  t.tmp.write("temp/" + gone + "/quorvane-site-order.tevref.xml", "<tevref/>");
  t.tmp.write("temp/" + running + "/quorvane-site-order.tevref.xml", "<tevref/>");
  t.tmp.write("temp/quorvane-site-notours/quorvane-site-order.tevref.xml", "<tevref/>");
  t.ref("seealso");  // a see-also menu: its order is read through the temporary folder
  t.tmp.write("root/refpages/c0.tevref.xml", refxml("c0", "digest", "d", {"seealso"}));
  auto r = t.site({"TMPDIR=" + temp.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(t.beside(), (std::set<std::string>{"out", live, "temp"})) << r.err;
  std::set<std::string> in_temp;
  for (const auto& e : fs::directory_iterator(temp)) in_temp.insert(e.path().filename());
  EXPECT_EQ(in_temp, (std::set<std::string>{running, "quorvane-site-notours"}));
}

}  // namespace
