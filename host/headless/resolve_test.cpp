// Names resolved to files and read: what is read is what was opened, checked after the open, so
// a link repointed in a loop never brings an outside byte in; an absolute path is found only
// where the search path finds files.
#include "host/headless/resolve.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/headless/docs.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;

class Resolve : public ::testing::Test {
 protected:
  Resolve() {
    tmp_.write("root/pic.svg", "<svg>inside</svg>");
    tmp_.write("root/abc.tevref.xml", testsupport::refxml("abc", "inside", "", {}));
    tmp_.write("outside/pic.svg", "<svg>outside</svg>");
    tmp_.write("outside/abc.tevref.xml", testsupport::refxml("abc", "outside", "", {}));
    mkfifo((tmp_.path() / "outside/fifo").c_str(), 0600);
    tmp_.write("pages/p.svg", "<svg>page</svg>");
    tmp_.write("pages/sub/q.svg", "<svg>below the page</svg>");
    fs::create_directories(tmp_.path() / "docs");
  }
  headless::HostOptions options() const {
    headless::HostOptions o;
    o.root = (tmp_.path() / "root").string();
    o.paths = {(tmp_.path() / "docs").string()};
    o.follow_changes = false;
    return o;
  }
  void load(headless::Host& host) {
    std::string err;
    ASSERT_TRUE(host.load_text(testsupport::patcher_json(300, 200, {}),
                               (tmp_.path() / "pages/page.tevhelp").string(), &err))
        << err;
  }
  // Repoints `link` `swaps` times in turn at each of `targets`, each time in one rename.
  std::thread repoint(const fs::path& link, std::vector<std::string> targets, int swaps) {
    return std::thread([this, link, targets, swaps] {
      fs::path next = link.parent_path() / ".next";
      for (int i = 0; i < swaps; i++) {
        fs::remove(next);
        fs::create_symlink(targets[(size_t)i % targets.size()], next);
        fs::rename(next, link);
      }
      done_ = true;
    });
  }
  testsupport::TempDir tmp_;
  std::atomic<bool> done_{false};
};

TEST_F(Resolve, AbsolutePathsAreFoundWhereTheSearchPathFindsFiles) {
  headless::Host host(options());
  load(host);
  const struct {
    const char* rel;
    bool found;
  } cases[] = {
      {"pages/p.svg", true},       // in the patcher's folder
      {"pages/sub/q.svg", false},  // below it: the patcher's folder is searched alone
      {"root/pic.svg", true},      // below the root
      {"outside/pic.svg", false},  // on no search path
      {"outside/fifo", false},     // not a regular file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    std::string full = (tmp_.path() / c.rel).string(), data;
    EXPECT_EQ(headless::docs_read(host.docs(), full, 1 << 20, &data), c.found);
    EXPECT_EQ(headless::docs_resolve(host.docs(), full).empty(), !c.found);
  }
}

// A picture link inside the root repointed between the picture inside, one outside, a FIFO
// and an endless device: every read gives the inside picture or nothing, at once.
TEST_F(Resolve, ARepointedPictureLinkBringsNoOutsideByte) {
  fs::path link = tmp_.path() / "root/link.svg";
  fs::create_symlink("pic.svg", link);
  headless::Host host(options());
  load(host);
  std::thread swapper = repoint(link,
                                {"pic.svg", (tmp_.path() / "outside/pic.svg").string(),
                                 (tmp_.path() / "outside/fifo").string(), "/dev/zero"},
                                400);
  int reads = 0;
  while (!done_ || reads < 100) {
    std::string data;
    reads++;
    if (headless::docs_read(host.docs(), "R51:/link.svg", 1 << 20, &data)) {
      ASSERT_EQ(data, "<svg>inside</svg>");
    }
  }
  swapper.join();
}

// A reference file link repointed between a file inside and one outside: every build takes
// the inside file's digest, or none.
TEST_F(Resolve, ARepointedReferenceLinkBringsNoOutsideDigest) {
  fs::remove(tmp_.path() / "root/abc.tevref.xml");
  tmp_.write("root/in/abc.tevref.xml", testsupport::refxml("abc", "inside", "", {}));
  fs::path link = tmp_.path() / "docs/abc.tevref.xml";
  fs::create_symlink("../root/in/abc.tevref.xml", link);
  std::thread swapper = repoint(
      link, {"../root/in/abc.tevref.xml", (tmp_.path() / "outside/abc.tevref.xml").string()}, 300);
  int builds = 0;
  while (!done_ || builds < 50) {
    builds++;
    headless::Host host(options());
    load(host);
    for (const headless::DocsClass& c : headless::docs_classes(host.docs()))
      ASSERT_NE(c.digest, "outside");
    for (const headless::RefProblem& p : headless::docs_problems(host.docs()))
      ASSERT_EQ(p.file.find("outside"), std::string::npos) << p.file << ": " << p.text;
  }
  swapper.join();
}

}  // namespace
