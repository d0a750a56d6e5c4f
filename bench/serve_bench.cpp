// `quorvane serve`: the time from a change of one page's reference file to the page being made
// again in the preview (N = 100 and 1,000 pages), against the making of a site of that one
// page; and GET requests of one help page on keep-alive connections, against a plain
// static-file server (cpp-httplib's, the library the clients are) handing out the same bytes.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "bench/measure.h"
#include "bench/tree.h"
#include "tool/serve/serve.h"

namespace bench {

namespace {

constexpr int kRequests = 1000;
constexpr int kConnections = 8;
const char kPage[] = "help/pg0.html";

double process_cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

cli::site::Options site_options(const TempTree& t) {
  cli::site::Options o;
  o.docs = t.pages().string();
  o.host = t.options();
  o.host.follow_changes = true;  // as the server: its host follows the folders
  return o;
}

// The preview of the `check/N` tree, made once per size and kept for the run.
serve::Preview& preview_of(int pages) {
  static std::map<int, std::unique_ptr<serve::Preview>> previews;
  auto& p = previews[pages];
  if (!p) {
    p = std::make_unique<serve::Preview>(site_options(check_tree(pages)));
    p->rebuild();
  }
  return *p;
}

// A change of page pg0's reference file (its digest, alternately), then the rebuild that the
// server makes for it; the page's bytes must have changed.
void change(benchmark::State& state, int pages) {
  const TempTree& t = check_tree(pages);
  serve::Preview& preview = preview_of(pages);
  fs::path file = t.root() / "refpages/pages/pg0.tevref.xml";
  std::string original;
  {
    std::ifstream in(file, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string canonical = fs::canonical(file).string();
  const std::string digest = "Count the bangs it receives";
  Samples samples(state);
  int n = 0;
  for (auto _ : state) {
    std::string text = original;
    text.replace(text.find(digest), digest.size(), "Counted " + std::to_string(++n));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    double t0 = thread_cpu();
    serve::Rebuild r = preview.rebuild({canonical});
    samples.add(thread_cpu() - t0);
    if (std::find(r.changed.begin(), r.changed.end(), kPage) == r.changed.end()) {
      state.SkipWithError("the changed page was not made again");
      break;
    }
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
  preview.rebuild({canonical});
  state.counters["units"] = 1;
}

// The making of the site of the one-page tree from nothing: one page's build.
void one_page(benchmark::State& state) {
  serve::Preview& preview = preview_of(1);
  Samples samples(state);
  for (auto _ : state) {
    double t0 = thread_cpu();
    preview.rebuild({""});  // a change the kernel lost: every page anew
    samples.add(thread_cpu() - t0);
  }
  state.counters["units"] = 1;
}

// The CPU time of the whole process (clients and server) for kRequests GETs of `path` on
// kConnections keep-alive connections to a server listening on `port` of 127.0.0.1.
void time_requests(benchmark::State& state, int port, const std::string& path,
                   const std::string& expect) {
  if (port <= 0) {
    state.SkipWithError("cannot listen on 127.0.0.1");
    return;
  }
  Samples samples(state);
  for (auto _ : state) {
    std::atomic<int> bad{0};
    double t0 = process_cpu();
    std::vector<std::thread> clients;
    for (int c = 0; c < kConnections; c++)
      clients.emplace_back([&] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        for (int i = 0; i < kRequests / kConnections; i++) {
          auto res = client.Get(path);
          if (!res || res->status != 200 || res->body.size() < expect.size()) bad++;
        }
      });
    for (auto& th : clients) th.join();
    samples.add(process_cpu() - t0);
    if (bad) {
      state.SkipWithError((std::to_string(bad.load()) + " requests failed").c_str());
      break;
    }
  }
  state.counters["units"] = kRequests;
}

void requests(benchmark::State& state, bool preview_server) {
  serve::Preview& preview = preview_of(100);
  std::string body;
  uint64_t stamp = 0;
  if (!preview.get(kPage, &body, &stamp)) {
    state.SkipWithError("the preview has no help page");
    return;
  }
  if (preview_server) {
    serve::Server server(preview);
    int port = server.listen("127.0.0.1", 0);
    server.start();
    time_requests(state, port, std::string("/") + kPage, body);
    return;
  }
  // The same bytes as the preview sends, as a file of a folder that the library serves.
  static TempTree files("serve-static");
  std::string served = serve::with_reload(body, kPage, stamp);
  files.write(kPage, served);
  httplib::Server server;
  server.set_mount_point("/", files.path().string());
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&server] { server.listen_after_bind(); });
  while (port > 0 && !server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  time_requests(state, port, std::string("/") + kPage, served);
  server.stop();
  listener.join();
}

[[maybe_unused]] const bool registered = [] {
  for (int pages : {100, 1000})
    benchmark::RegisterBenchmark(("serve/change/" + std::to_string(pages)).c_str(), change, pages)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(9);
  benchmark::RegisterBenchmark("serve/page", one_page)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(9);
  benchmark::RegisterBenchmark("serve/requests", requests, true)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("serve/requests/static", requests, false)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  return true;
}();

}  // namespace

}  // namespace bench
