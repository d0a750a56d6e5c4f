// Nothing is lost when writing fails: `build --in-place`, play's `save` and `render -o` leave the
// old file byte for byte whatever goes wrong (a read-only folder, a full disk, a file size limit, a
// run killed while it writes), and no half-written file is left beside it.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int status = -1;  // exit status, or -1
  int signal = 0;   // the signal that ended it, or 0
  std::string err;
};

// Runs the command with `args`; `setup` runs in the child just before the command starts (to
// lower a limit or drop privileges). `kill_after_ms` > 0 kills it with SIGKILL after that time.
Outcome spawn(const std::vector<std::string>& args, const std::function<void()>& setup = {},
              int kill_after_ms = 0) {
  Outcome r;
  int err[2];
  if (pipe(err)) return r;
  std::string exe = std::string(QUORVANE_BUILD_DIR) + "/quorvane";
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    close(err[0]);
    if (setup) setup();
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(err[1]);
  if (kill_after_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
    kill(pid, SIGKILL);
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(err[0], buf, sizeof buf)) > 0) r.err.append(buf, (size_t)n);
  close(err[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
  return r;
}

// The names in `dir`, sorted.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A help page in its own folder, with a resource root; the two ways of writing it over.
class NothingLost : public ::testing::Test {
 protected:
  NothingLost() {
    fs::create_directories(tmp_.path() / "root");
    fs::create_directories(folder());
  }
  fs::path folder() const { return tmp_.path() / "pages"; }
  fs::path page() const { return folder() / "abc.tevhelp"; }
  // Writes the old page: a quorvane box and a comment of `filler` bytes.
  std::string write_page(size_t filler = 10) {
    Json comment = {{"tevclass", "comment"}, {"text", std::string(filler, 'o')}};
    std::string text = testsupport::patcher_json(640, 480, {testsupport::quorvane_box(), comment});
    std::ofstream(page(), std::ios::binary) << text;
    return text;
  }
  fs::path picture() const { return folder() / "abc.svg"; }
  // The three ways of writing over a file: the file each writes, and its command line.
  enum Way { kInPlace, kSave, kRender };
  static const char* way_name(Way w) {
    return w == kInPlace ? "build --in-place" : w == kSave ? "save" : "render -o";
  }
  fs::path target(Way w) const { return w == kRender ? picture() : page(); }
  std::vector<std::string> args(Way w) const {
    if (w == kInPlace) return in_place();
    if (w == kSave) return save();
    return {"render",           page().string(), "-o",
            picture().string(), "--root",        (tmp_.path() / "root").string()};
  }
  // Writes the old text of the file `w` writes (the page is written in any case).
  std::string write_old(Way w, size_t filler = 10) {
    std::string text = write_page(filler);
    fs::remove(picture());
    if (w != kRender) return text;
    std::ofstream(picture(), std::ios::binary) << "<svg>old</svg>";
    return "<svg>old</svg>";
  }
  std::vector<std::string> names(Way w, std::vector<std::string> more = {}) const {
    more.push_back("abc.tevhelp");
    if (w == kRender) more.push_back("abc.svg");
    std::sort(more.begin(), more.end());
    return more;
  }
  std::vector<std::string> in_place() const {
    return {"build", page().string(), "--in-place", "--root", (tmp_.path() / "root").string()};
  }
  std::vector<std::string> save(int times = 1) const {
    std::vector<std::string> a = {"play", page().string(), "--root",
                                  (tmp_.path() / "root").string()};
    for (int i = 0; i < times; i++) {
      a.push_back("--do");
      a.push_back("save " + page().string());
    }
    return a;
  }

  testsupport::TempDir tmp_;
};

constexpr int kCannotRunUnprivileged = 125;

// Makes the folder read-only for the child: for root, which may write anywhere, the child
// gives up its privileges first.
std::function<void()> read_only(const fs::path& dir) {
  return [dir] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    // A build folder that the unprivileged user cannot reach leaves nothing to try.
    if (access(QUORVANE_BUILD_DIR "/quorvane", X_OK) != 0) _exit(kCannotRunUnprivileged);
    (void)dir;
  };
}

TEST_F(NothingLost, FailedWritesKeepTheOldFile) {
  const struct {
    const char* name;
    Way way;
    const char* cause;  // in the message
  } cases[] = {
      {"build --in-place, read-only folder", kInPlace, "cannot write: "},
      {"save, read-only folder", kSave, "cannot write: "},
      {"render -o, read-only folder", kRender, "cannot write: "},
      {"build --in-place, file size limit", kInPlace, "cannot write: File too large"},
      {"save, file size limit", kSave, "cannot write: File too large"},
      {"render -o, file size limit", kRender, "cannot write: File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string old = write_old(c.way);
    std::function<void()> setup;
    bool ro = std::string(c.name).find("read-only") != std::string::npos;
    if (ro) {
      fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
      if (geteuid() == 0)  // the unprivileged child must reach the folder
        fs::permissions(tmp_.path(), fs::perms::others_exec, fs::perm_options::add);
      setup = read_only(folder());
    } else {
      setup = [] {  // a write past 2 KiB fails (EFBIG) instead of ending the process
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{2048, 2048};
        setrlimit(RLIMIT_FSIZE, &lim);
      };
    }
    Outcome r = spawn(args(c.way), setup);
    fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::add);
    if (ro && r.status == kCannotRunUnprivileged) {
      std::printf("skipped: the build folder is out of reach of an unprivileged user\n");
      continue;
    }
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(target(c.way).string() + ": " + c.cause), std::string::npos) << r.err;
    EXPECT_EQ(slurp(target(c.way)), old);
    EXPECT_EQ(listing(folder()), names(c.way));
  }
}

// A disk that is full: a small memory file system filled to the last block. Mounting needs
// root; the test process gets a mount name space of its own so nothing leaks out of it.
TEST_F(NothingLost, AFullDiskKeepsTheOldFile) {
  if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "needs root to mount a small file system";
  ASSERT_EQ(mount("tmpfs", folder().c_str(), "tmpfs", 0, "size=256k"), 0) << strerror(errno);
  struct Unmount {
    fs::path dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{folder()};

  for (Way way : {kInPlace, kSave, kRender}) {
    SCOPED_TRACE(way_name(way));
    std::string old = write_old(way);
    {  // fill what is left
      std::ofstream fill(folder() / "fill", std::ios::binary);
      std::string block(4096, 'f');
      while (fill.write(block.data(), (std::streamsize)block.size())) {
      }
    }
    Outcome r = spawn(args(way));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(target(way).string() + ": cannot write: No space left on device"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(target(way)), old);
    EXPECT_EQ(listing(folder()), names(way, {"fill"}));
    fs::remove(folder() / "fill");
    // With room again the same run succeeds.
    r = spawn(args(way));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(target(way)), old);
  }
}

// A run that dies while it writes: ended by the file size limit in the middle of a write, or
// killed at some moment of a session that saves again and again. The page is always either
// the old file or a complete new one.
TEST_F(NothingLost, AnInterruptedRunLeavesTheOldOrTheNewFile) {
  for (Way way : {kInPlace, kSave, kRender}) {
    SCOPED_TRACE(way_name(way));
    std::string old = write_old(way, 4096);
    Outcome r = spawn(args(way), [] {
      rlimit lim{2048, 2048};  // SIGXFSZ ends the process inside its first large write
      setrlimit(RLIMIT_FSIZE, &lim);
    });
    EXPECT_EQ(r.signal, SIGXFSZ) << r.err;
    EXPECT_EQ(slurp(target(way)), old);
    EXPECT_EQ(listing(folder()), names(way));
  }

  // A large page saved many times; the kill lands at a different moment each round.
  std::string old = write_old(kSave, 4 << 20);
  Outcome done = spawn(in_place());
  ASSERT_EQ(done.status, 0) << done.err;
  std::string built = slurp(page());
  for (int delay : {30, 60, 90, 120, 150}) {
    SCOPED_TRACE("killed after " + std::to_string(delay) + " ms");
    std::ofstream(page(), std::ios::binary) << old;
    spawn(save(40), {}, delay);
    std::string now = slurp(page());
    EXPECT_TRUE(now == old || Json::parse(now, nullptr, false) == Json::parse(built))
        << now.size() << " bytes";
    for (const std::string& name : listing(folder()))
      EXPECT_TRUE(name == "abc.tevhelp") << "left behind: " << name;
  }
}

}  // namespace
