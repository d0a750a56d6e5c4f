// The file layer: the atomic writer (long names, the named fallback temporary removed on errors
// and signals, owner and mode of a replaced file) and the reader of regular files.
#include "host/headless/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using headless::ReadFailure;
using headless::WriteOptions;
using headless::WriteTo;

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process; its wait status.
template <typename F>
int in_child(F body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

const bool kUnnamedWays[] = {true, false};  // an unnamed temporary, or the named fallback

// Names up to the longest a folder takes can be written, whichever temporary is used.
TEST(FileWriter, NamesUpToTheLongestAllowedAreWritten) {
  testsupport::TempDir tmp;
  for (bool unnamed : kUnnamedWays) {
    for (size_t length : {1, 200, 247, 248, 250, 255}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "named, ") + std::to_string(length));
      fs::path name = tmp.path() / std::string(length, 'n');
      WriteOptions how;
      how.unnamed = unnamed;
      std::string err;
      for (const char* text : {"first", "second"}) {  // a new name, then a replaced file
        EXPECT_TRUE(headless::write_file(name.string(), text, &err, how)) << err;
        EXPECT_EQ(testsupport::read_file(name), text);
      }
      EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{name.filename().string()});
      fs::remove(name);
    }
  }
  EXPECT_LE(
      fs::path(headless::temporary_name("/d/" + std::string(255, 'n'))).filename().string().size(),
      (size_t)NAME_MAX);
}

// A write that fails (past a file size limit) or is ended by a signal that can be caught leaves
// the old file byte for byte and nothing beside it, with either temporary; the reason is in the
// message.
TEST(FileWriter, FailedOrSignalledWritesLeaveTheOldFileAlone) {
  testsupport::TempDir tmp;
  fs::path file = tmp.path() / "page.tevhelp";
  const std::string big(1 << 20, 'b');
  for (bool unnamed : kUnnamedWays) {
    for (bool signalled : {false, true}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") +
                   (signalled ? ", signal" : ", error"));
      tmp.write("page.tevhelp", "old");
      int status = in_child([&] {
        // Past 2 KiB a write fails with EFBIG, or raises SIGXFSZ, which ends the process.
        signal(SIGXFSZ, signalled ? SIG_DFL : SIG_IGN);
        rlimit lim{2048, 2048};
        setrlimit(RLIMIT_FSIZE, &lim);
        WriteOptions how;
        how.unnamed = unnamed;
        std::string err;
        bool ok = headless::write_file(file.string(), big, &err, how);
        _exit(!ok && err == file.string() + ": cannot write: File too large" ? 3 : 4);
      });
      if (signalled) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
      }
      EXPECT_EQ(testsupport::read_file(file), "old");
      EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"page.tevhelp"});
    }
  }
}

// A replaced file keeps its owner, group and permission bits, less set-user-ID and set-group-ID;
// a hard link to the old file keeps the old text (the link is split).
TEST(FileWriter, AReplacedFileKeepsItsOwnerAndMode) {
  testsupport::TempDir tmp;
  fs::path file = tmp.path() / "page.tevhelp";
  fs::path other = tmp.path() / "hard";
  const bool root = geteuid() == 0;
  const struct {
    mode_t mode;
    mode_t kept;
    WriteTo to;
  } cases[] = {
      {0640, 0640, WriteTo::in_place},
      {0604, 0604, WriteTo::output},
      {06755, 0755, WriteTo::in_place},
      {01777, 01777, WriteTo::output},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode));
    tmp.write("page.tevhelp", "old");
    fs::remove(other);
    fs::create_hard_link(file, other);
    if (root) {
      ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    WriteOptions how;
    how.to = c.to;
    std::string err;
    ASSERT_TRUE(headless::write_file(file.string(), "new", &err, how)) << err;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.kept);
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(testsupport::read_file(file), "new");
    EXPECT_EQ(testsupport::read_file(other), "old");
  }
}

// Only regular files within the limit are read, at once: no wait on a FIFO that no one writes,
// no endless read of a device.
TEST(FileReader, OnlyRegularFilesWithinTheLimitAreRead) {
  testsupport::TempDir tmp;
  fs::path fifo = tmp.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::path small = tmp.write("small", "0123456789");
  const struct {
    std::string path;
    size_t limit;
    ReadFailure::What what;
  } cases[] = {
      {small.string(), 10, ReadFailure::none},
      {small.string(), 9, ReadFailure::too_large},
      {fifo.string(), 100, ReadFailure::not_regular},
      {"/dev/zero", 100, ReadFailure::not_regular},
      {tmp.path().string(), 100, ReadFailure::folder},
      {(tmp.path() / "none").string(), 100, ReadFailure::open},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string data;
    ReadFailure why;
    EXPECT_EQ(headless::read_regular(c.path, c.limit, &data, &why), c.what == ReadFailure::none);
    EXPECT_EQ(why.what, c.what);
    if (c.what == ReadFailure::none) {
      EXPECT_EQ(data, "0123456789");
    }
  }
}

}  // namespace
