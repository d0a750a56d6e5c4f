// What an output name is: `-o NAME` (build, render) and play's `save NAME` replace only a
// regular file or a name that does not exist; anything else is opened and written as it is,
// and a folder is an error.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::run_cli;

struct Command {
  const char* name;
  std::function<std::vector<std::string>(const std::string& page, const std::string& out)> args;
};

const Command kCommands[] = {
    {"build -o",
     [](const std::string& p, const std::string& o) -> std::vector<std::string> {
       return {"build", p, "-o", o};
     }},
    {"render -o",
     [](const std::string& p, const std::string& o) -> std::vector<std::string> {
       return {"render", p, "-o", o};
     }},
    {"play save",
     [](const std::string& p, const std::string& o) -> std::vector<std::string> {
       return {"play", p, "--do", "save " + o};
     }},
};

// Reads everything written into the FIFO `path` on a thread of its own.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& path) : path_(path) {
    thread_ = std::thread([this] {
      int fd = open(path_.c_str(), O_RDONLY);
      if (fd < 0) return;
      char buf[65536];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) got_.append(buf, (size_t)n);
      close(fd);
    });
  }
  // What was read; a reader still waiting for a writer is let go first.
  std::string finish() {
    int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    thread_.join();
    return got_;
  }

 private:
  fs::path path_;
  std::string got_;
  std::thread thread_;
};

mode_t kind_of(const fs::path& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

TEST(Outputs, OnlyARegularFileOrANewNameIsReplaced) {
  testsupport::TempDir tmp;
  fs::path page = tmp.write("pages/abc.tevhelp",
                            testsupport::patcher_json(640, 480, {testsupport::quorvane_box()}));
  fs::path out = tmp.path() / "out";
  fs::path elsewhere = tmp.path() / "elsewhere";
  fs::create_directories(out);
  fs::create_directories(elsewhere);

  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    // What the command writes, taken from a run onto a new name.
    fs::path fresh = out / "fresh";
    auto r = run_cli(c.args(page.string(), fresh.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string want = testsupport::read_file(fresh);
    ASSERT_FALSE(want.empty());
    fs::remove(fresh);

    {  // a regular file is replaced: a new file takes the name
      fs::path name = out / "regular";
      std::string old(want.size() + 100, 'x');
      tmp.write("out/regular", old);
      struct stat before;
      ASSERT_EQ(stat(name.c_str(), &before), 0);
      r = run_cli(c.args(page.string(), name.string()));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(testsupport::read_file(name), want);
      EXPECT_EQ(kind_of(name), S_IFREG);
    }
    {  // a link to a file in another folder stays a link; the file is written through it
      fs::path target = elsewhere / "target";
      tmp.write("elsewhere/target", std::string(want.size() + 100, 'y'));
      fs::path link = out / "link";
      fs::remove(link);
      fs::create_symlink(target, link);
      r = run_cli(c.args(page.string(), link.string()));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(kind_of(link), S_IFLNK);
      EXPECT_EQ(testsupport::read_file(target), want);
      fs::remove(link);
    }
    {  // a FIFO gets the bytes and stays a FIFO, also through a link
      fs::path fifo = out / "fifo";
      fs::path link = out / "fifo-link";
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      fs::create_symlink(fifo, link);
      for (const fs::path& name : {fifo, link}) {
        SCOPED_TRACE(name.filename().string());
        FifoReader reader(fifo);
        r = run_cli(c.args(page.string(), name.string()));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(reader.finish(), want);
        EXPECT_EQ(kind_of(fifo), S_IFIFO);
      }
      EXPECT_EQ(kind_of(link), S_IFLNK);
      fs::remove(link);
      fs::remove(fifo);
    }
    {  // a device (the null device made here) is written and stays a device
      fs::path dev = out / "null";
      int fd = -1;
      if (mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) fd = open(dev.c_str(), O_WRONLY);
      if (fd < 0) {
        std::printf("skipped the device row: cannot make and open a device node here\n");
      } else {
        close(fd);
        r = run_cli(c.args(page.string(), dev.string()));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(kind_of(dev), S_IFCHR);
      }
      fs::remove(dev);
    }
    {  // standard output: printed, and /dev/stdout stays what it was
      mode_t before = kind_of("/dev/stdout");
      r = run_cli(c.args(page.string(), "/dev/stdout"));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(want), std::string::npos);
      EXPECT_EQ(kind_of("/dev/stdout"), before);
    }
    {  // a link that leads nowhere is named as such, and nothing is made where it leads
      fs::path link = out / "dangling";
      fs::create_symlink(elsewhere / "missing", link);
      r = run_cli(c.args(page.string(), link.string()));
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(link.string() + ": cannot write: a link to " +
                           (elsewhere / "missing").string() + ", which does not exist"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(kind_of(link), S_IFLNK);
      EXPECT_FALSE(fs::exists(elsewhere / "missing"));
      fs::remove(link);
    }
    {  // a folder is an error and stays as it was
      fs::path folder = out / "folder";
      fs::create_directories(folder);
      r = run_cli(c.args(page.string(), folder.string()));
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(folder.string() + ": is a folder"), std::string::npos) << r.err;
      EXPECT_TRUE(fs::is_empty(folder));
      fs::remove(folder);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1)
        << "only the regular file is left";
    fs::remove(out / "regular");
  }
}

}  // namespace
