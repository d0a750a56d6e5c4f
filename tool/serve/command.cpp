// quorvane serve DOCS: the site of `quorvane site`, served from memory over HTTP and made again
// as the documentation changes. Runs as its own program, quorvane-serve, which `quorvane serve`
// starts: the HTTP library and what it links stay out of every other command's start-up.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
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

// Changes that come within this long of each other are one save, made in one rebuild.
constexpr int kSettleMs = 150;
// How long a stop may wait for the connections in progress before the process just ends.
constexpr auto kStopWait = std::chrono::milliseconds(700);

// The findings printed so far: each is printed once, and once more when it goes (a finding that
// changes is one that goes and a new one), not after every rebuild that still has it.
class Findings {
 public:
  explicit Findings(cli::check::RuleSettings rules) : rules_(std::move(rules)) {}

  void print(const std::vector<cli::site::Finding>& found) {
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

  // Signals are taken as messages of the main loop: blocked here, before any thread starts, so
  // that every thread leaves them to it.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int sigfd = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);

  Preview preview(options);
  std::vector<std::string> folders;
  for (const auto& f : preview.sources()) folders.push_back(cli::site::canonical(f));
  Watch watch(folders);  // before the first build, so that no change in between is missed
  Rebuild first = preview.rebuild();

  httplib::Server server;
  serve_preview(server, preview);
  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port(bind);
  } else if (!server.bind_to_port(bind, port)) {
    bound = -1;
  }
  if (bound <= 0)
    return cli::fail(app, "cannot listen on " + bind + " port " + std::to_string(port));
  std::string host = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
  std::printf("serving %s at http://%s:%d/\n", cli::shown(options.docs).c_str(), host.c_str(),
              bound);
  report(first, true, findings);
  std::thread listener([&server] { server.listen_after_bind(); });

  std::set<std::string> pending;
  for (bool running = true; running;) {
    pollfd fds[2] = {{sigfd, POLLIN, 0}, {watch.fd(), POLLIN, 0}};
    // While changes are waiting, a quiet spell of kSettleMs ends the save.
    int n = poll(fds, 2, pending.empty() ? -1 : kSettleMs);
    if (n < 0 && errno == EINTR) continue;
    if (fds[0].revents & POLLIN) break;
    if (n > 0 && (fds[1].revents & POLLIN)) {
      watch.take(&pending);
      continue;
    }
    if (n == 0 && !pending.empty()) {
      std::set<std::string> changed;
      changed.swap(pending);
      report(preview.rebuild(changed), false, findings);
    }
    running = n >= 0;
  }

  preview.stop();
  server.stop();
  auto done = std::async(std::launch::async, [&listener] { listener.join(); });
  if (done.wait_for(kStopWait) != std::future_status::ready) {
    // A connection still in progress: nothing is left to save, so the process ends here.
    std::fflush(stdout);
    _exit(0);
  }
  return 0;
}

}  // namespace serve
