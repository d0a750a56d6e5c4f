// `quorvane lsp` on the `check/1000` tree: a keystroke in a reference file, from the change to
// its diagnostics and those of the open pages that read it (wall time, what the author waits
// for); and the memory of a server process that has opened every file of the tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "bench/measure.h"
#include "bench/tree.h"
#include "tool/lsp/lsp.h"

namespace bench {

namespace {

using cli::lsp::Json;

constexpr int kPages = 1000;

std::string uri(const fs::path& p) { return "file://" + p.string(); }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Json open_message(const fs::path& p) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params",
           {{"textDocument",
             {{"uri", uri(p)}, {"languageId", "x"}, {"version", 1}, {"text", read_text(p)}}}}}};
}

Json initialize_message(const fs::path& folder) {
  return {{"jsonrpc", "2.0"},
          {"id", 1},
          {"method", "initialize"},
          {"params", {{"rootUri", uri(folder)}, {"capabilities", Json::object()}}}};
}

// A keystroke in pg0's reference file (its digest, one letter more each time) with pg0's page
// and the four pages that list pg0 open: each change must bring new diagnostics of all six.
void keystroke(benchmark::State& state) {
  const TempTree& t = check_tree(kPages);
  cli::lsp::Server server([&](const std::string&, cli::lsp::Setup* setup, std::string*) {
    setup->host = t.options();
    return true;
  });
  std::set<std::string> published;
  server.send = [&](const Json& m) {
    if (m.value("method", "") == "textDocument/publishDiagnostics")
      published.insert(m["params"]["uri"].get<std::string>());
  };
  server.handle(initialize_message(t.pages()));
  fs::path ref = t.root() / "refpages/pages/pg0.tevref.xml";
  std::vector<fs::path> open = {ref, t.pages() / "pg0.tevhelp"};
  for (int i = kPages - 4; i < kPages; i++)
    open.push_back(t.pages() / ("pg" + std::to_string(i) + ".tevhelp"));
  for (const auto& p : open) server.handle(open_message(p));
  server.flush();
  std::string text = read_text(ref);
  const std::string digest = "<digest>";
  size_t at = text.find(digest) + digest.size();
  Samples samples(state);
  long long version = 1;
  for (auto _ : state) {
    text.insert(at, "x");
    published.clear();
    auto t0 = std::chrono::steady_clock::now();
    server.handle({{"jsonrpc", "2.0"},
                   {"method", "textDocument/didChange"},
                   {"params",
                    {{"textDocument", {{"uri", uri(ref)}, {"version", ++version}}},
                     {"contentChanges", Json::array({{{"text", text}}})}}}});
    server.flush();
    samples.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (published.size() != open.size()) {
      state.SkipWithError("not every open file got new diagnostics");
      break;
    }
  }
  server.handle({{"jsonrpc", "2.0"}, {"method", "exit"}});
  state.counters["units"] = 1;
}

long rss_kib(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The server as a process: the resident memory once it answered "initialize", and once every
// file of the tree was opened, checked and its diagnostics sent.
void memory(benchmark::State& state) {
  const TempTree& t = check_tree(kPages);
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(t.path()))
    if (e.is_regular_file()) files.push_back(e.path());
  size_t pages = 0;
  for (const auto& f : files) pages += f.string().ends_with(".tevhelp");
  headless::HostOptions o = t.options();
  std::string project = "root = \"" + o.root + "\"\npath = [";
  for (size_t i = 0; i < o.paths.size(); i++) project += (i ? ", \"" : "\"") + o.paths[i] + "\"";
  project += "]\n";
  for (auto _ : state) {
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) || pipe2(from, O_CLOEXEC)) {
      state.SkipWithError("no pipes");
      return;
    }
    std::string exe = std::string(QUORVANE_BUILD_DIR) + "/quorvane";
    std::string config = (t.path() / "lsp-bench.toml").string();
    std::ofstream(config) << project;
    pid_t pid = fork();
    if (pid == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl(exe.c_str(), exe.c_str(), "lsp", "--config", config.c_str(), (char*)nullptr);
      _exit(127);
    }
    close(to[0]);
    close(from[1]);
    cli::lsp::Channel channel(from[0], to[1]);
    auto wait_for = [&](const std::function<bool(const Json&)>& done) {
      for (;;) {
        std::string body, why;
        if (channel.read(&body, &why) != cli::lsp::Channel::Got::message) return false;
        Json m = Json::parse(body, nullptr, false);
        if (!m.is_discarded() && done(m)) return true;
      }
    };
    auto t0 = std::chrono::steady_clock::now();
    channel.write(initialize_message(t.pages()));
    wait_for([](const Json& m) { return m.contains("id") && m["id"] == 1; });
    long start = rss_kib(pid, "VmRSS:");
    // Written beside the reading, so that neither side waits on a full pipe.
    std::thread writer([&] {
      for (const auto& f : files) channel.write(open_message(f));
    });
    // Every page's diagnostics, then an answer after them.
    std::set<std::string> done;
    wait_for([&](const Json& m) {
      if (m.value("method", "") == "textDocument/publishDiagnostics") {
        std::string u = m["params"]["uri"].get<std::string>();
        if (u.ends_with(".tevhelp")) done.insert(u);
      }
      return done.size() >= pages;
    });
    writer.join();
    channel.write({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
    wait_for([](const Json& m) { return m.contains("id") && m["id"] == 2; });
    long end = rss_kib(pid, "VmRSS:"), peak = rss_kib(pid, "VmHWM:");
    channel.write({{"jsonrpc", "2.0"}, {"method", "exit"}});
    close(to[1]);
    close(from[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    state.counters["growth_mib"] = (double)(end - start) / 1024.0;
    state.counters["peak_mib"] = (double)peak / 1024.0;
    state.counters["files"] = (double)files.size();
  }
  state.counters["units"] = 1;
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("lsp/keystroke/1000", keystroke)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(15);
  benchmark::RegisterBenchmark("lsp/memory/1000", memory)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  return true;
}();

}  // namespace

}  // namespace bench
