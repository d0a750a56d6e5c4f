// The live preview as a user meets it: the real command started on a free port, asked through
// real HTTP on 127.0.0.1, its documentation edited while it runs.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gtest/gtest.h"
#include "tests/support/fixture.h"
#include "tool/serve/serve.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The example documentation copied to a temporary folder, served by `quorvane serve`.
class Served : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "docs";
    fs::copy(fs::path(QUORVANE_SOURCE_DIR) / "examples/docs", root_, fs::copy_options::recursive);
    // A file beside the tree that no address may reach.
    std::ofstream(dir_.path() / "secret.txt") << "outside-the-tree";
    start();
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  void start() {
    int pipefd[2];
    ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipefd[1], 1);
      std::string exe = std::string(QUORVANE_BUILD_DIR) + "/quorvane";
      std::string r = root_.string();
      execl(exe.c_str(), "quorvane", "serve", r.c_str(), "--root", r.c_str(), "--port", "0",
            "--no-config", (char*)nullptr);
      _exit(127);
    }
    close(pipefd[1]);
    out_ = pipefd[0];
    std::string first = read_line(10s);
    const std::string head = "serving " + root_.string() + " at http://127.0.0.1:";
    ASSERT_TRUE(first.starts_with(head) && first.ends_with("/")) << first;
    port_ = std::atoi(first.c_str() + head.size());
    ASSERT_GT(port_, 0) << first;
  }

  // The next line the server prints; empty when none comes in time.
  std::string read_line(std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left <= 0ms) return "";
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, (int)left.count()) <= 0) return "";
      char buf[4096];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return "";
      buffer_.append(buf, n);
    }
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(5, 0);
    return c;
  }

  // The stamp a served page's reload stream starts from.
  static std::string stamp_of(const std::string& body) {
    size_t at = body.find("&seen=");
    if (at == std::string::npos) return "";
    at += 6;
    return body.substr(at, body.find_first_not_of("0123456789", at) - at);
  }

  testsupport::TempDir dir_;
  fs::path root_;
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string buffer_;
};

TEST_F(Served, PagesAreServedAndFollowAnEditedReferenceFile) {
  auto c = client();
  auto index = c.Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_NE(index->body.find("cadence"), std::string::npos);
  auto head = c.Head("/help/cadence.html");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  auto page = c.Get("/help/cadence.html");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Send bangs at a steady rate"), std::string::npos);
  std::string seen = stamp_of(page->body);
  ASSERT_FALSE(seen.empty());

  // The page's reload stream, open while the reference file is saved.
  std::atomic<bool> reloaded = false;
  std::thread stream([&] {
    httplib::Client s("127.0.0.1", port_);
    s.set_read_timeout(5, 0);
    std::string got;
    s.Get("/_events?page=help/cadence.html&seen=" + seen, [&](const char* data, size_t n) {
      got.append(data, n);
      if (got.find("event: reload") != std::string::npos) reloaded = true;
      return !reloaded;
    });
  });
  std::this_thread::sleep_for(200ms);
  auto start = std::chrono::steady_clock::now();
  fs::path ref = root_ / "refpages/core/cadence.tevref.xml";
  std::string xml = testsupport::read_file(ref);
  size_t at = xml.find("Send bangs at a steady rate");
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, 27, "Send bangs at a changed rate");
  std::ofstream(ref, std::ios::trunc) << xml;
  stream.join();
  EXPECT_TRUE(reloaded);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  auto again = c.Get("/help/cadence.html");
  ASSERT_TRUE(again);
  EXPECT_NE(again->body.find("Send bangs at a changed rate"), std::string::npos);
  std::string line = read_line(2s);
  while (line.rfind("built", 0) == 0) line = read_line(2s);
  EXPECT_NE(line.find("help/cadence.html"), std::string::npos) << line;
}

TEST_F(Served, ABrokenPatcherShowsItsErrorUntilItIsMended) {
  fs::path page = root_ / "help/core/tally.tevhelp";
  std::string good = testsupport::read_file(page);
  auto c = client();
  auto wait_for = [&](const std::string& text) {
    for (int i = 0; i < 40; i++) {
      auto r = c.Get("/help/tally.html");
      if (r && r->status == 200 && r->body.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  ASSERT_TRUE(wait_for("<svg"));
  std::ofstream(page, std::ios::trunc) << good.substr(0, good.size() / 2);
  EXPECT_TRUE(wait_for("cannot be built"));
  std::ofstream(page, std::ios::trunc) << good;
  EXPECT_TRUE(wait_for("<svg"));
}

TEST_F(Served, HostileAddressesAndHeadersAreRefused) {
  struct Case {
    const char* what;
    std::string target;
  };
  const Case cases[] = {
      {"parent folder", "/../secret.txt"},
      {"parent inside a page's folder", "/help/../../secret.txt"},
      {"encoded dots", "/%2e%2e/secret.txt"},
      {"encoded slash and dots", "/help/..%2f..%2fsecret.txt"},
      {"a NUL", "/index.html%00.txt"},
      {"a backslash", "/help\\..\\..\\secret.txt"},
      {"an encoded backslash", "/help%5c..%5csecret.txt"},
      {"a file of the tree", "/refpages/core/cadence.tevref.xml"},
      {"an absolute path", "//etc/passwd"},
      {"over-long", "/" + std::string(5000, 'a')},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = client();
    auto r = c.Get(k.target);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status == 400 || r->status == 404) << r->status;
    EXPECT_EQ(r->body.find("outside-the-tree"), std::string::npos);
    EXPECT_EQ(r->body.find("<tevref"), std::string::npos);
  }
  auto c = client();
  auto post = c.Post("/", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  auto big = c.Get("/", {{"X-Long", std::string(20000, 'h')}});
  EXPECT_TRUE(!big || big->status == 400 || big->status == 431 || big->status == 413)
      << (big ? big->status : 0);
  // The server still answers.
  auto index = c.Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
}

TEST_F(Served, ManyClientsAtOnceEachGetTheWholePage) {
  std::string whole = client().Get("/help/cadence.html")->body;
  ASSERT_FALSE(whole.empty());
  // A client that connects and says nothing must not hold the others up.
  httplib::Client idle("127.0.0.1", port_);
  int stalled = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(stalled, (sockaddr*)&a, sizeof a), 0);
  std::atomic<int> complete = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < 200; i++)
    clients.emplace_back([&] {
      httplib::Client c("127.0.0.1", port_);
      c.set_read_timeout(20, 0);
      c.set_connection_timeout(20, 0);
      auto r = c.Get("/help/cadence.html");
      if (r && r->status == 200 && r->body == whole) complete++;
    });
  for (auto& t : clients) t.join();
  close(stalled);
  EXPECT_EQ(complete, 200);
}

TEST_F(Served, SigtermStopsItWithinASecond) {
  // A reload stream is open while it stops.
  std::thread stream([&] {
    httplib::Client s("127.0.0.1", port_);
    s.Get("/_events?page=index.html&seen=0", [](const char*, size_t) { return true; });
  });
  std::this_thread::sleep_for(100ms);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  stream.join();
}

TEST(ServeAddresses, OnlyTheSitesOwnFormsAreAddresses) {
  EXPECT_EQ(serve::address_of("/"), "index.html");
  EXPECT_EQ(serve::address_of("/help/%2B.html"), "help/%2B.html");
  for (const char* bad : {"", "help", "/a/../b", "/..", "//x", "/a\\b", "/a\x01"})
    EXPECT_EQ(serve::address_of(bad), "") << bad;
  EXPECT_EQ(serve::address_of(std::string("/a\0b", 4)), "");
  EXPECT_EQ(serve::address_of("/" + std::string(2000, 'a')), "");
}

// The site's inventory is data, served as it is written.
TEST_F(Served, TheInventoryIsServedAsJson) {
  auto c = client();
  auto r = c.Get("/inventory.json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(headless::Json::parse(r->body)["inventory"], 1) << r->body;
}

// A finding is printed once, in check's form, not after every rebuild that still has it, and
// once more when it goes.
TEST_F(Served, AFindingIsPrintedOnceAndWhenItGoes) {
  fs::path ref = root_ / "refpages/core/cadence.tevref.xml";
  const std::string good = testsupport::read_file(ref);
  std::string with_key = good;
  with_key.insert(with_key.rfind("</tevref>"), "<seealso name=\"nowhere\"/>\n");
  // The lines up to the first that holds `text` (inclusive); all that came when none does.
  auto lines_to = [&](const std::string& text) {
    std::vector<std::string> seen;
    for (std::string line = read_line(5s); !line.empty(); line = read_line(5s)) {
      seen.push_back(line);
      if (line.find(text) != std::string::npos) break;
    }
    return seen;
  };
  auto has = [](const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  lines_to("built ");
  std::ofstream(ref, std::ios::trunc) << with_key;
  auto first = lines_to("[seealso-undocumented]");
  ASSERT_TRUE(has(first, "[seealso-undocumented]")) << testing::PrintToString(first);
  EXPECT_TRUE(has(first, "\"nowhere\" leads nowhere")) << testing::PrintToString(first);

  // Another change of the page: rebuilt, the finding not printed again.
  std::string changed = with_key;
  changed.replace(changed.find("Send bangs at a steady rate"), 27, "Send bangs at a changed rate");
  std::ofstream(ref, std::ios::trunc) << changed;
  auto second = lines_to("rebuilt");
  ASSERT_TRUE(has(second, "rebuilt")) << testing::PrintToString(second);
  std::ofstream(ref, std::ios::trunc) << good;
  auto third = lines_to(": fixed: ");
  for (const auto& l : third)
    EXPECT_TRUE(l.find(": warning: ") == std::string::npos) << l;  // never printed again
  ASSERT_TRUE(has(third, ": fixed: ")) << testing::PrintToString(third);
  EXPECT_TRUE(has(third, "\"nowhere\" leads nowhere")) << testing::PrintToString(third);
}

}  // namespace
