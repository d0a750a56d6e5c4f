// quorvane serve DOCS: the site of `quorvane site`, served from memory over HTTP and made again
// as the documentation changes. Runs as its own program, quorvane-serve, which `quorvane serve`
// starts: the HTTP library and what it links stay out of every other command's start-up.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <tuple>

#include <CLI/CLI.hpp>

#include "tool/check/check.h"
#include "tool/common/common.h"
#include "tool/serve/serve.h"
#include "tool/serve/watch.h"
#include "tool/site/site.h"

namespace serve {

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

// Changes that come within this long of each other are one save, made in one rebuild...
constexpr auto kSettle = std::chrono::milliseconds(150);
// ...but a change waits no longer than this, however busy the folders are (a log written all
// the time).
constexpr auto kMostHeld = std::chrono::milliseconds(1000);
// Descriptors the process keeps beyond those of its connections.
constexpr rlim_t kSpareFiles = 64;

// SIGINT or SIGTERM came: the rebuild in progress ends between two pages, the loop stops.
std::atomic<bool> stopping = false;
int stop_fd = -1;  // readable once `stopping` is set

// A folder the site is made from, as it was when the server started: the server keeps to it,
// and makes nothing while its path names another (a link put in its place, say).
struct Source {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;

  explicit Source(std::string p) : path(std::move(p)) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) dev = st.st_dev, ino = st.st_ino;
  }
  bool same() const {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == dev &&
           st.st_ino == ino;
  }
};

// As many descriptors as the system lets this process have, and the connections they allow.
size_t connections_allowed(size_t wanted) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return std::min<size_t>(wanted, 256);
  rlim_t target = std::min<rlim_t>(files.rlim_max, wanted + 2 * kSpareFiles);
  if (files.rlim_cur < target) {
    files.rlim_cur = target;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur <= 2 * kSpareFiles) return 16;
  return std::min<size_t>(wanted, files.rlim_cur - 2 * kSpareFiles);
}

// The findings printed so far: each is printed once, and once more when it goes (a finding that
// changes is one that goes and a new one), not after every rebuild that still has it.
class Findings {
 public:
  explicit Findings(cli::check::RuleSettings rules) : rules_(std::move(rules)) {}

  void print(const std::shared_ptr<const std::vector<cli::site::Finding>>& list) {
    // The same list as last time: nothing came or went.
    if (list == last_) return;
    last_ = list;
    const std::vector<cli::site::Finding>& found = *list;
    std::set<Key> now;
    for (const auto& f : found) {
      const cli::check::Rule* rule = cli::check::find_rule(f.code);
      if (!rule || !cli::check::level_for(rules_, *rule, f.file)) continue;  // not reported
      now.insert({f.file, rule->code, f.text});
    }
    for (const auto& [file, code, text] : shown_)
      if (!now.count({file, code, text}))
        std::printf("%s: fixed: %s [%s]\n", cli::shown(file).c_str(), cli::shown(text).c_str(),
                    code.c_str());
    cli::check::Report report(cli::check::Format::text, rules_, stdout);
    for (const auto& f : found) {
      const cli::check::Rule* rule = cli::check::find_rule(f.code);
      Key k{f.file, rule ? rule->code : "", f.text};
      if (now.count(k) && !shown_.count(k)) {
        report.put(f.file, cli::check::Finding(rule->code, f.text, f.file));
        shown_.insert(k);
      }
    }
    shown_ = std::move(now);
  }

 private:
  using Key = std::tuple<std::string, std::string, std::string>;  // file, code, text
  cli::check::RuleSettings rules_;
  std::set<Key> shown_;
  std::shared_ptr<const std::vector<cli::site::Finding>> last_;
};

void report(const Rebuild& r, bool first, Findings& findings) {
  std::string pages;
  size_t shown = 0;
  for (const auto& a : r.changed) {
    if (++shown > 8) {
      pages += " and " + std::to_string(r.changed.size() - 8) + " more";
      break;
    }
    pages += (pages.empty() ? "" : ", ") + a;
  }
  if (first)
    std::printf("built %zu pages in %.0f ms\n", r.changed.size(), r.ms);
  else if (r.changed.empty())
    std::printf("rebuilt: no page changed (%.0f ms)\n", r.ms);
  else
    std::printf("rebuilt %s in %.0f ms\n", cli::shown(pages).c_str(), r.ms);
  findings.print(r.problems);
  std::fflush(stdout);
}

}  // namespace

int run(int argc, char** argv) {
  CLI::App app{
      "Serves the documentation under DOCS as a site over HTTP, made again as its files "
      "change.",
      "quorvane serve"};
  cli::site::Options options;
  cli::HostFlags flags;
  int port = 8000;
  std::string bind = "127.0.0.1";
  app.add_option("DOCS", options.docs, "folder of help patchers (searched recursively)")
      ->required();
  app.add_option("--port", port, "the port to listen on (0: a free one)")
      ->check(CLI::Range(0, 65535));
  app.add_option("--bind", bind, "the address to listen on (default 127.0.0.1)")->type_name("ADDR");
  app.add_option("-j,--jobs", options.jobs, "pages built at once for the first build")
      ->check(CLI::Range(1, 1024));
  cli::add_host_options(app, flags);
  int status = cli::parse(app, argc, argv);
  if (status >= 0) return status;

  std::error_code ec;
  if (!fs::is_directory(options.docs, ec)) return cli::fail(app, options.docs + ": not a folder");
  cli::Project project;
  if (!cli::finish_host_options(app, flags, options.docs, &project)) return 2;
  options.host = flags.host;
  std::string err;
  if (!cli::site::configure(project.site, &options, &err)) return cli::fail(app, err);
  cli::RuleFlags no_flags;
  cli::check::RuleSettings rules;
  if (!cli::finish_rule_options(app, no_flags, project, &rules)) return 2;
  Findings findings(std::move(rules));
  // The server lives as long as the author edits: its host follows the folders as they change.
  options.host.follow_changes = true;

  // Signals are taken by a thread of their own, so that a rebuild in progress learns of them:
  // blocked here, before any thread starts, so that every thread leaves them to it.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int sigfd = signalfd(-1, &stops, SFD_CLOEXEC);
  stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::thread([sigfd] {
    signalfd_siginfo info;
    while (read(sigfd, &info, sizeof info) < 0 && errno == EINTR) {
    }
    stopping = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stop_fd, &one, sizeof one);
  }).detach();
  options.cancel = &stopping;

  Limits limits;
  limits.connections = connections_allowed(limits.connections);
  Preview preview(options);
  std::vector<std::string> folders;
  std::vector<Source> sources;
  for (const auto& f : preview.sources()) {
    folders.push_back(cli::site::canonical(f));
    sources.emplace_back(f);
  }
  Watch watch(folders);  // before the first build, so that no change in between is missed
  Rebuild first;
  try {
    first = preview.rebuild();
  } catch (const cli::site::Cancelled&) {
    return 0;
  }

  Server server(preview, limits);
  int bound = server.listen(bind, port);
  if (bound <= 0)
    return cli::fail(app, "cannot listen on " + bind + " port " + std::to_string(port));
  std::string host = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
  std::printf("serving %s at http://%s:%d/\n", cli::shown(options.docs).c_str(), host.c_str(),
              bound);
  report(first, true, findings);
  server.start();

  std::set<std::string> pending;
  Clock::time_point first_change, last_change;
  bool moved = false;  // a folder's path names another folder: nothing is made meanwhile
  while (!stopping) {
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {watch.fd(), POLLIN, 0}};
    int wait = -1;
    if (!pending.empty()) {
      auto due = std::min(last_change + kSettle, first_change + kMostHeld);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
      wait = (int)std::max<long>(0, left.count() + 1);
    }
    int n = poll(fds, 2, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[0].revents & POLLIN)) break;
    if (fds[1].revents & POLLIN) {
      bool was_empty = pending.empty();
      watch.take(&pending);
      last_change = Clock::now();
      if (was_empty) first_change = last_change;
    }
    if (pending.empty() || Clock::now() < std::min(last_change + kSettle, first_change + kMostHeld))
      continue;
    std::set<std::string> changed;
    changed.swap(pending);
    bool there = std::all_of(sources.begin(), sources.end(), [](auto& s) { return s.same(); });
    if (!there) {
      std::set<std::string> said;
      if (!moved)
        for (const auto& s : sources)
          if (!s.same() && said.insert(s.path).second)
            std::printf(
                "%s: error: no longer the folder served (moved, removed or replaced); "
                "the site stays as it was until it is back\n",
                cli::shown(s.path).c_str());
      std::fflush(stdout);
      moved = true;
      continue;
    }
    if (moved) changed.insert("");  // what changed meanwhile is not known
    moved = false;
    try {
      report(preview.rebuild(changed), false, findings);
    } catch (const cli::site::Cancelled&) {
      break;
    }
  }

  preview.stop();
  server.stop();
  std::fflush(stdout);
  return 0;
}

}  // namespace serve
