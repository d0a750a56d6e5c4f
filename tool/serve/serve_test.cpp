// The live preview as a user meets it: the real command started on a free port, asked through
// real HTTP on 127.0.0.1, its documentation edited while it runs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "gtest/gtest.h"
#include "tests/support/fixture.h"
#include "tool/serve/serve.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How soon a stopped server is gone. Built with the address sanitizer, its exit also scans the
// whole heap for leaks, which takes more than the server's own second on a loaded machine (a
// server of 6,000 pages took 1.5 s with every core busy, and stopped in time with the scan left
// out).
#ifdef QUORVANE_SANITIZED
constexpr auto kStopLimit = 3s;
#else
constexpr auto kStopLimit = 1s;
#endif

// The example documentation copied to a temporary folder, served by `quorvane serve`.
class Served : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "docs";
    fs::copy(fs::path(QUORVANE_SOURCE_DIR) / "examples/docs", root_, fs::copy_options::recursive);
    // A file beside the tree that no address may reach.
    std::ofstream(dir_.path() / "secret.txt") << "outside-the-tree";
    prepare();
    start();
  }
  // What a case adds to the tree and the arguments before the server starts.
  virtual void prepare() {}
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (group_ > 0) kill(-group_, SIGKILL);
    if (out_ >= 0) close(out_);
  }

  void start() {
    int pipefd[2];
    ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);  // the server's group: its workers, too
      dup2(pipefd[1], 1);
      std::string exe = std::string(QUORVANE_BUILD_DIR) + "/quorvane";
      std::string r = root_.string();
      std::vector<const char*> args = {"quorvane", "serve",  r.c_str(), "--root",
                                       r.c_str(),  "--port", "0",       "--no-config"};
      for (const auto& a : extra_) args.push_back(a.c_str());
      args.push_back(nullptr);
      execv(exe.c_str(), (char**)args.data());
      _exit(127);
    }
    setpgid(pid_, pid_);  // set on both sides, so that it is set before either goes on
    group_ = pid_;
    close(pipefd[1]);
    out_ = pipefd[0];
    if (!wait_for_serving_) return;
    std::string first = read_line(first_wait_);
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

  // A connection to the server from `from`, a loopback address (every 127.x.y.z is this
  // machine's), which the server counts as a client of its own; -1 when it cannot be made.
  int connect_from(const char* from = "127.0.0.1") const {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    inet_pton(AF_INET, from, &me.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, (sockaddr*)&me, sizeof me) != 0 ||
        connect(fd, (sockaddr*)&a, sizeof a) != 0) {
      if (fd >= 0) close(fd);
      return -1;
    }
    return fd;
  }

  // What the server sends on `fd` until it closes, `enough` says so, or `wait` passes.
  static std::string receive(int fd, std::chrono::milliseconds wait,
                             const std::function<bool(const std::string&)>& enough = nullptr,
                             bool* closed = nullptr) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + wait;
    if (closed) *closed = false;
    for (;;) {
      if (enough && enough(got)) return got;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left <= 0ms) return got;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, (int)left.count()) <= 0) return got;
      char buf[16384];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        if (closed) *closed = true;
        return got;
      }
      got.append(buf, n);
    }
  }

  // Whether the server has ended the connection `fd` (nothing else waits to be read on it).
  static bool ended(int fd) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return false;
      char buf[4096];
      if (recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) return true;
    }
  }

  static bool send_text(int fd, const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t)text.size();
  }

  // One request on a connection of its own, its reply whole (the server closes after it).
  std::string ask(const std::string& request, const char* from = "127.0.0.1") const {
    int fd = connect_from(from);
    if (fd < 0) return "";
    send_text(fd, request);
    std::string got = receive(fd, 5s);
    close(fd);
    return got;
  }
  static int status_of(const std::string& reply) {
    return reply.starts_with("HTTP/1.1 ") ? std::atoi(reply.c_str() + 9) : 0;
  }

  // SIGTERM, then the server ends within a second with status 0.
  void stop_within_a_second() {
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStopLimit);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  testsupport::TempDir dir_;
  fs::path root_;
  std::vector<std::string> extra_;
  std::chrono::milliseconds first_wait_ = 10s;
  bool wait_for_serving_ = true;  // start() returns once the first build is served
  pid_t pid_ = -1;
  pid_t group_ = -1;  // the server's process group
  int out_ = -1;
  int port_ = 0;
  std::string buffer_;
};

// As many descriptors as the tests of many connections need, in this process and the server
// it starts.
void more_files() {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
  setrlimit(RLIMIT_NOFILE, &files);
}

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
  stop_within_a_second();
  stream.join();
}

TEST_F(Served, OnlyItsOwnHostNamesAreAnswered) {
  struct Case {
    std::string host;
    int status;
  };
  const std::string port = std::to_string(port_);
  const Case cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LocalHost", 200},
      {"docs.localhost:" + port, 200},
      {"[::1]:" + port, 200},
      {"127.0.0.2", 200},
      {"rebound.example:" + port, 421},
      {"localhost.rebound.example", 421},
      {"127.0.0.1.rebound.example:" + port, 421},
      {"10.1.2.3:" + port, 421},
      {"[::1", 421},
      {"", 421},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.host);
    for (const char* target : {"/", "/help/cadence.html", "/_events?page=index.html&seen=0"}) {
      std::string reply = ask(std::string("GET ") + target + " HTTP/1.1\r\nHost: " + k.host +
                              "\r\nConnection: close\r\n\r\n");
      EXPECT_EQ(status_of(reply), k.status) << target;
      if (k.status == 421) {
        EXPECT_EQ(reply.find("cadence"), std::string::npos) << target;
      }
    }
  }
  // HTTP/1.1 asks for a Host; HTTP/1.0 may leave it out.
  EXPECT_EQ(status_of(ask("GET / HTTP/1.1\r\nConnection: close\r\n\r\n")), 400);
  EXPECT_EQ(status_of(ask("GET / HTTP/1.0\r\n\r\n")), 200);
}

TEST_F(Served, RangesAreMergedAndTooManyRefused) {
  auto c = client();
  auto whole = c.Get("/help/cadence.html");
  ASSERT_TRUE(whole && whole->status == 200);
  const std::string& page = whole->body;
  ASSERT_GT(page.size(), 3000u);
  const std::string size = std::to_string(page.size());
  // Each range the whole page: 900 of them were once 900 pages in one reply.
  std::string many = "bytes=0-9999";
  for (int i = 0; i < 900; i++) many += ",0-9999";
  struct Case {
    const char* what;
    std::string range;
    int status;
    std::string content_range;  // of a reply in one part
    std::string body;           // of a reply in one part
  } cases[] = {
      {"one range", "bytes=10-19", 206, "bytes 10-19/" + size, page.substr(10, 10)},
      {"overlapping ranges are one", "bytes=0-99,50-149,100-120", 206, "bytes 0-149/" + size,
       page.substr(0, 150)},
      {"touching ranges are one", "bytes=0-9,10-19", 206, "bytes 0-19/" + size, page.substr(0, 20)},
      {"the last bytes", "bytes=-10", 206,
       "bytes " + std::to_string(page.size() - 10) + "-" + std::to_string(page.size() - 1) + "/" +
           size,
       page.substr(page.size() - 10)},
      {"the same range 900 times", many, 416, "bytes */" + size, ""},
      {"past the end", "bytes=" + size + "-", 416, "bytes */" + size, ""},
      {"not bytes", "lines=1-2", 200, "", page},
      {"broken", "bytes=x-y", 200, "", page},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto r = c.Get("/help/cadence.html", {{"Range", k.range}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    EXPECT_EQ(r->get_header_value("Content-Range"), k.content_range);
    if (k.status != 416) {
      EXPECT_TRUE(r->body == k.body) << r->body.size();
    }
    EXPECT_LE(r->body.size(), page.size());
  }
  // Ranges apart are parts of one reply, each once.
  auto r = c.Get("/help/cadence.html", {{"Range", "bytes=20-29,0-9,25-34"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  EXPECT_TRUE(r->get_header_value("Content-Type").starts_with("multipart/byteranges"));
  EXPECT_NE(r->body.find("Content-Range: bytes 0-9/" + size + "\r\n\r\n" + page.substr(0, 10)),
            std::string::npos);
  EXPECT_NE(r->body.find("Content-Range: bytes 20-34/" + size + "\r\n\r\n" + page.substr(20, 15)),
            std::string::npos);
  EXPECT_LT(r->body.size(), 1000u);
}

TEST_F(Served, AHeadOfTooManyHeaderLinesGets431) {
  auto head = [](int lines) {
    std::string h = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (int i = 0; i < lines; i++)
      h += "X-Line-" + std::to_string(i) + ": " + std::string(90, 'v') + "\r\n";
    return h + "\r\n";
  };
  // Many short lines, each well under the limit of a line, 100 KiB in all.
  std::string reply = ask(head(1000));
  EXPECT_EQ(status_of(reply), 431) << reply.substr(0, 60);
  // A head well under the limit is answered.
  EXPECT_EQ(status_of(ask(head(200))), 200);
}

TEST_F(Served, PipelinedRequestsAreEachAnsweredInOrder) {
  int fd = connect_from();
  ASSERT_GE(fd, 0);
  const std::string host = "Host: 127.0.0.1\r\n";
  ASSERT_TRUE(send_text(fd, "GET /help/cadence.html HTTP/1.1\r\n" + host + "\r\n" +
                                "HEAD /help/tally.html HTTP/1.1\r\n" + host + "\r\n" +
                                "GET /nowhere.html HTTP/1.1\r\n" + host + "\r\n" +
                                "GET /help/tally.html HTTP/1.1\r\n" + host +
                                "Connection: close\r\n\r\n"));
  bool closed = false;
  std::string got = receive(fd, 5s, nullptr, &closed);
  close(fd);
  EXPECT_TRUE(closed);
  // Each reply: its status and its body by its length (the HEAD's, the second, has none).
  std::vector<std::pair<int, std::string>> replies;
  size_t at = 0;
  while (at < got.size()) {
    size_t end = got.find("\r\n\r\n", at);
    ASSERT_NE(end, std::string::npos) << got.substr(at, 80);
    std::string fields = got.substr(at, end - at);
    size_t length = 0;
    size_t cl = fields.find("Content-Length: ");
    if (cl != std::string::npos && replies.size() != 1) length = std::stoul(fields.substr(cl + 16));
    replies.push_back({status_of(fields), got.substr(end + 4, length)});
    at = end + 4 + length;
  }
  ASSERT_EQ(replies.size(), 4u) << got.substr(0, 200);
  EXPECT_EQ(replies[0].first, 200);
  EXPECT_NE(replies[0].second.find("Send bangs at a steady rate"), std::string::npos);
  EXPECT_EQ(replies[1].first, 200);
  EXPECT_EQ(replies[1].second, "");
  EXPECT_EQ(replies[2].first, 404);
  EXPECT_EQ(replies[3].first, 200);
  EXPECT_NE(replies[3].second.find("tally"), std::string::npos);
}

TEST_F(Served, ATricklingHeadIsCutOffAtItsDeadline) {
  // Clients that send one header line every 200 ms, never ending the head.
  constexpr int kSlow = 16;
  std::vector<int> slow;
  for (int i = 0; i < kSlow; i++) {
    int fd = connect_from("127.0.0.3");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    slow.push_back(fd);
  }
  auto start = std::chrono::steady_clock::now();
  std::set<int> open(slow.begin(), slow.end());
  for (int beat = 0; !open.empty() && std::chrono::steady_clock::now() - start < 6s; beat++) {
    for (auto it = open.begin(); it != open.end();) {
      bool gone = ended(*it) || !send_text(*it, "X-Beat-" + std::to_string(beat) + ": 1\r\n");
      it = gone ? open.erase(it) : std::next(it);
    }
    std::this_thread::sleep_for(200ms);  // the trickle's own pace
  }
  auto took = std::chrono::steady_clock::now() - start;
  for (int fd : slow) close(fd);
  EXPECT_TRUE(open.empty()) << open.size() << " trickling clients still connected";
  EXPECT_LT(took, 4500ms);
}

TEST_F(Served, StreamsAndIdleConnectionsHoldNothingFromOthers) {
  more_files();
  // 100 open reload streams, from two addresses.
  std::vector<int> held;
  for (int i = 0; i < 100; i++) {
    int fd = connect_from(i % 2 ? "127.0.0.4" : "127.0.0.5");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd, "GET /_events?page=index.html&seen=" + std::to_string(1 << 20) +
                                  " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    held.push_back(fd);
  }
  // 400 connections from one address that never send a byte.
  constexpr int kIdle = 400;
  std::vector<int> idle;
  for (int i = 0; i < kIdle; i++) {
    int fd = connect_from("127.0.0.6");
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  // Another client is answered at once, again and again.
  for (int i = 0; i < 5; i++) {
    auto start = std::chrono::steady_clock::now();
    std::string reply =
        ask("GET /help/cadence.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_of(reply), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
  // The idle address was held to its share: the server let go of some of its connections.
  int let_go = 0;
  for (int fd : idle) let_go += ended(fd);
  EXPECT_GT(let_go, 0);
  for (int fd : held) close(fd);
  for (int fd : idle) close(fd);
}

TEST_F(Served, AFileThatKeepsChangingHoldsNoRebuildBackForLong) {
  auto page = client().Get("/help/cadence.html");
  ASSERT_TRUE(page && page->status == 200);
  std::string seen = stamp_of(page->body);
  // A log rewritten every 20 ms, as long as the test runs.
  std::atomic<bool> writing = true;
  std::thread log([&] {
    for (int i = 0; writing; i++) {
      std::ofstream(root_ / "busy.log", std::ios::trunc) << i;
      std::this_thread::sleep_for(20ms);
    }
  });
  std::this_thread::sleep_for(300ms);  // the log is busy before the edit
  int fd = connect_from();
  ASSERT_TRUE(send_text(fd, "GET /_events?page=help/cadence.html&seen=" + seen +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  auto headed = [](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; };
  ASSERT_TRUE(receive(fd, 2s, headed).starts_with("HTTP/1.1 200"));
  auto start = std::chrono::steady_clock::now();
  fs::path ref = root_ / "refpages/core/cadence.tevref.xml";
  std::string xml = testsupport::read_file(ref);
  xml.replace(xml.find("Send bangs at a steady rate"), 27, "Send bangs at a changed rate");
  std::ofstream(ref, std::ios::trunc) << xml;
  std::string got = receive(
      fd, 5s, [](const std::string& s) { return s.find("event: reload") != std::string::npos; });
  auto took = std::chrono::steady_clock::now() - start;
  writing = false;
  log.join();
  close(fd);
  EXPECT_NE(got.find("event: reload"), std::string::npos);
  EXPECT_LT(took, 2500ms);
}

TEST_F(Served, DocsReplacedByALinkIsNotFollowed) {
  // Another tree, with a page of its own, that the link will name.
  fs::path other = dir_.path() / "other";
  fs::copy(root_, other, fs::copy_options::recursive);
  fs::copy_file(other / "help/core/tally.tevhelp", other / "help/core/intruder.tevhelp");
  auto c = client();
  ASSERT_EQ(c.Get("/help/intruder.html")->status, 404);
  fs::rename(root_, dir_.path() / "docs.old");
  fs::create_directory_symlink(other, root_);
  std::string line = read_line(3s);
  while (line.starts_with("built")) line = read_line(3s);
  EXPECT_NE(line.find("no longer the folder served"), std::string::npos) << line;
  // It serves what it had, and nothing of the other tree.
  auto index = c.Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(c.Get("/help/intruder.html")->status, 404);
  // Back in its place, the folder is followed again.
  fs::remove(root_);
  fs::rename(dir_.path() / "docs.old", root_);
  fs::copy_file(root_ / "help/core/tally.tevhelp", root_ / "help/core/returned.tevhelp");
  do line = read_line(5s);
  while (!line.empty() && line.find("help/returned.html") == std::string::npos);
  EXPECT_NE(line, "");
  EXPECT_EQ(c.Get("/help/returned.html")->status, 200);
  EXPECT_EQ(c.Get("/help/intruder.html")->status, 404);
}

TEST_F(Served, UnknownAddressesGetTheSitesOwn404Page) {
  auto c = client();
  auto own = c.Get("/404.html");
  ASSERT_TRUE(own);
  if (own->status != 200) GTEST_SKIP() << "the site has no 404.html";
  auto r = c.Get("/help/no-such-page.html");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body.substr(0, 200), own->body.substr(0, 200));
}

// A site of many pages, whose every rebuild takes seconds.
class ServedLarge : public Served {
 protected:
  void prepare() override {
    fs::path many = root_ / "help/many";
    fs::create_directories(many);
    std::string page = testsupport::read_file(root_ / "help/core/tally.tevhelp");
    for (int i = 0; i < 6000; i++)
      std::ofstream(many / ("p" + std::to_string(i) + ".tevhelp")) << page;
    extra_ = {"-j", "4"};
    first_wait_ = 100s;  // a sanitized build on two cores takes long
  }
};

TEST_F(ServedLarge, SigtermDuringARebuildStopsItWithinASecond) {
  std::string line = read_line(first_wait_);
  ASSERT_TRUE(line.starts_with("built")) << line;
  // What it prints from here on (a line per page whose button leads nowhere), read as it comes.
  std::string rest;
  std::thread reader([&] {
    for (std::string l = read_line(20s); !l.empty(); l = read_line(20s)) rest += l + "\n";
  });
  // A page that appears: every page is made anew.
  std::ofstream(root_ / "help/many/extra.tevhelp")
      << testsupport::read_file(root_ / "help/core/tally.tevhelp");
  // The rebuild begins once the save has settled (150 ms); it prints nothing until it is done.
  std::this_thread::sleep_for(300ms);
  stop_within_a_second();
  reader.join();
  EXPECT_EQ(rest.find("rebuilt"), std::string::npos);
}

// Stopped while its first build's workers play, it ends within a second, and none of them
// goes on playing pages for nobody.
class ServedLargeFirstBuild : public ServedLarge {
 protected:
  void prepare() override {
    ServedLarge::prepare();
    wait_for_serving_ = false;
  }
};

TEST_F(ServedLargeFirstBuild, SigtermStopsItAndItsWorkers) {
  // The build is under way once the workers are there.
  auto until = std::chrono::steady_clock::now() + 60s;
  auto workers = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
      std::istringstream rest(line.substr(line.rfind(')') + 2));
      std::string state;
      pid_t parent = 0, group = 0;
      rest >> state >> parent >> group;
      if (group == group_ && parent == pid_) n++;
    }
    return n;
  };
  while (workers() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  ASSERT_GT(workers(), 0u) << "no worker came";
  stop_within_a_second();
  EXPECT_EQ(kill(-group_, 0), -1) << "a worker is still there";
  EXPECT_EQ(read_line(1s), "");  // it never said it was serving
}

TEST(ServeHosts, LoopbackNamesTheBindAddressAndTheAddressAskedOn) {
  struct Case {
    const char* host;
    const char* bind;
    const char* local;
    bool allowed;
  } cases[] = {
      {"localhost", "127.0.0.1", "127.0.0.1", true},
      {"a.b.localhost:80", "127.0.0.1", "127.0.0.1", true},
      {"localhost.", "127.0.0.1", "127.0.0.1", true},
      {"127.9.9.9:1", "127.0.0.1", "127.0.0.1", true},
      {"[::ffff:127.0.0.1]", "::", "::1", true},
      {"192.168.1.5:8000", "0.0.0.0", "192.168.1.5", true},
      {"192.168.1.6:8000", "0.0.0.0", "192.168.1.5", false},
      {"192.168.1.7", "192.168.1.7", "192.168.1.7", true},
      {"docs.example", "0.0.0.0", "192.168.1.5", false},
      {"localhost.example", "127.0.0.1", "127.0.0.1", false},
      {"[::1]x", "127.0.0.1", "127.0.0.1", false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(serve::host_allowed(k.host, k.bind, k.local), k.allowed) << k.host;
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
