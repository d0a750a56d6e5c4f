// quorvane site DOCS -o OUT: the whole documentation tree as a static site.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <CLI/CLI.hpp>

#include "tool/check/check.h"
#include "tool/commands/commands.h"
#include "tool/common/common.h"
#include "tool/site/site.h"

namespace cli {

namespace {

std::string counted(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// "made 17 pages in 0.4 s: 1 error, 2 warnings (link-nowhere 1, seealso-undocumented 2); open
// OUT/index.html"
std::string summary_line(size_t pages, const check::Report& report, double secs,
                         const std::string& index) {
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", secs);
  std::string line = "made " + counted(pages, "page") + " in " + time + ": ";
  if (!report.errors() && !report.warnings()) {
    line += "no findings";
  } else {
    std::string by;
    for (const auto& [code, c] : report.counts())
      by += (by.empty() ? "" : ", ") + code + " " + std::to_string(c.errors + c.warnings);
    line += counted(report.errors(), "error") + ", " + counted(report.warnings(), "warning") +
            " (" + by + ")";
  }
  return line + "; open " + shown(index);
}

// What the making kept and the site it made, left to the end of the process, which gives all
// its memory back at once: freeing them object by object took as long as writing the site. The
// pointer is read by nothing; it keeps them reachable, so that a leak check does not count them,
// and is volatile, so that the compiler keeps the store that nothing reads.
struct Left {
  std::unique_ptr<site::SiteState> state;
  site::Site made;
};
Left* volatile left = nullptr;

void leave_to_exit(std::unique_ptr<site::SiteState> state, site::Site made) {
  left = new Left{std::move(state), std::move(made)};
}

}  // namespace

int cmd_site(int argc, char** argv) {
  CLI::App app{"Makes the whole documentation under DOCS a static site in OUT.", "quorvane site"};
  site::Options options;
  HostFlags flags;
  RuleFlags rule_flags;
  std::string out;
  app.add_option("DOCS", options.docs, "folder of help patchers (searched recursively)")
      ->required();
  app.add_option("-o,--output", out, "the folder of the site (made anew; replaces an old site)")
      ->required();
  app.add_option("-j,--jobs", options.jobs, "pages built at once")->check(CLI::Range(1, 1024));
  add_host_options(app, flags);
  add_rule_options(app, rule_flags);
  int status = parse(app, argc, argv);
  if (status >= 0) return status;

  std::error_code ec;
  if (!std::filesystem::is_directory(options.docs, ec))
    return fail(app, options.docs + ": not a folder");
  Project project;
  if (!finish_host_options(app, flags, options.docs, &project)) return 2;
  check::RuleSettings rules;
  if (!finish_rule_options(app, rule_flags, project, &rules)) return 2;
  options.host = flags.host;
  std::string err;
  if (!site::configure(project.site, &options, &err)) return fail(app, err);
  if (!site::check_output(out, options, &err)) {
    return fail(app, err);
  }

  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<Progress> progress;  // made when the number of pages is known
  options.progress = [&](size_t done, size_t total) {
    if (!progress) progress = std::make_unique<Progress>(total);
    progress->show(done);
  };
  auto state = std::make_unique<site::SiteState>(options);
  state->make(options.jobs);
  progress.reset();
  site::Site made = state->take();
  // The findings in the form of check's report, each at the level the rule settings give it.
  // Their lines are made while the site is written, by a thread of their own, and printed when
  // it is written: making them took a tenth of the writing's time.
  char* lines = nullptr;
  size_t lines_size = 0;
  FILE* held = open_memstream(&lines, &lines_size);
  check::Report report(check::Format::text, rules, held ? held : stderr);
  auto put_findings = [&] {
    for (const auto& f : site::findings(made)) {
      const check::Rule* rule = check::find_rule(f.code);
      report.put(f.file, check::Finding(rule ? rule->code : "link-nowhere", f.text, f.file));
    }
  };
  std::jthread reporting;
  if (held)
    reporting = std::jthread(put_findings);
  else
    put_findings();
  bool written = site::write_site(made, out, &err, options.jobs);
  if (reporting.joinable()) reporting.join();
  if (held) {
    std::fclose(held);
    std::fwrite(lines, 1, lines_size, stderr);
    std::free(lines);
  }
  if (!written) {
    return fail(app, err);
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s\n", summary_line(site::page_count(made), report, secs,
                                   (std::filesystem::path(out) / "index.html").string())
                          .c_str());
  std::fflush(stdout);
  leave_to_exit(std::move(state), std::move(made));
  return report.errors() ? 1 : 0;
}

}  // namespace cli
