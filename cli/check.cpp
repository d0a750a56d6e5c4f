// quorvane check DIR: builds every help patcher under DIR, each in a fresh host session, and
// reports what a help author must fix, page by page.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/check_page.h"
#include "cli/check_report.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "shared/names.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
using check::Finding;

// Help patchers below `dir`, in byte order of their paths. A folder that cannot be read is a
// finding of its own; linked folders are not followed, so no loop can arise.
void walk(const fs::path& dir, std::vector<fs::path>* pages, std::vector<Finding>* problems) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::error_code fe;
    if (it->is_symlink(fe) ? false : it->is_directory(fe)) {
      walk(p, pages, problems);
    } else if (p.filename().string().ends_with(names::kHelpExtension) &&
               fs::is_regular_file(p, fe)) {
      pages->push_back(p);
    }
  }
  if (ec)
    problems->push_back(
        {"folder-unreadable", "cannot read the folder: " + ec.message(), dir.string()});
}

std::vector<fs::path> collect_pages(const fs::path& dir, std::vector<Finding>* problems) {
  std::vector<fs::path> pages;
  walk(dir, &pages, problems);
  std::sort(pages.begin(), pages.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
  return pages;
}

// A one-line progress bar on a terminal's standard error; silent anywhere else.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), on_(total > 1 && isatty(2)) {}
  ~Progress() { clear(); }

  void show(size_t done) {
    if (!on_) return;
    const int width = 30;
    int filled = (int)(done * width / total_);
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "##############################",
                 width - filled, "", done, total_);
    std::fflush(stderr);
    shown_ = true;
  }

  // Erases the bar, so that findings printed to the same terminal start on a clean line.
  void clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  size_t total_;
  bool on_;
  bool shown_ = false;
};

}  // namespace

int cmd_check(int argc, char** argv) {
  CLI::App app{"Builds every help patcher under DIR and reports what a help author must fix.",
               "quorvane check"};
  headless::HostOptions options;
  std::string dir;
  bool json = false, list = false;
  std::string format = "text";
  check::RuleSettings rules;
  bool raise = false;
  app.add_option("DIR", dir, "folder of help patchers (searched recursively)");
  add_host_options(app, options);
  app.add_option("--format", format, "text, json (JSON lines) or sarif (SARIF 2.1.0)")
      ->check(CLI::IsMember({"text", "json", "sarif"}));
  app.add_flag("--json", json, "the same as --format json");
  app.add_option("--ignore", rules.all.ignore, "report nothing of the rule CODE (repeatable)")
      ->type_name("CODE");
  app.add_option("--error", rules.all.error, "report the rule CODE as errors (repeatable)")
      ->type_name("CODE");
  app.add_option("--enable", rules.all.enable, "report the rule CODE that is off by default")
      ->type_name("CODE");
  app.add_flag("--warnings-as-errors", raise, "report every warning as an error");
  app.add_flag("--list-rules", list, "print every rule with its code, level and what it finds");
  int status = parse(app, argc, argv);
  if (status >= 0) return status;
  if (raise) rules.all.warnings_as_errors = true;

  if (list) {
    for (const auto& r : check::rules())
      std::printf("%-24s %-8s %s%s\n", r.code, check::level_name(r.level), r.explanation,
                  r.on_by_default ? "" : " (off unless --enable or --error names it)");
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "quorvane check: DIR is required (see quorvane check --help)\n");
    return 2;
  }
  for (const auto& code : check::unknown_codes(rules)) {
    std::fprintf(stderr,
                 "quorvane check: no rule has the code %s (see quorvane check --list-rules)\n",
                 code.c_str());
    return 2;
  }
  if (json) format = "json";
  check::Format form = format == "sarif"  ? check::Format::sarif
                       : format == "json" ? check::Format::json
                                          : check::Format::text;

  // A folder of the search path that is not there would turn every page into a heap of
  // misleading findings; it is bad usage instead.
  std::vector<std::pair<std::string, std::string>> folders = {{"", dir}};
  if (!options.root.empty()) {
    folders.push_back({"--root ", options.root});
  } else if (const char* env = std::getenv("QUORVANE_ROOT"); env && *env) {
    folders.push_back({"QUORVANE_ROOT=", env});
  }
  for (const auto& p : options.paths) folders.push_back({"--path ", p});
  for (const auto& [what, folder] : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      std::fprintf(stderr, "quorvane check: %s%s: not a folder\n", what.c_str(), folder.c_str());
      return 2;
    }
  }
  finish_host_options(options);

  std::vector<Finding> problems;
  std::vector<fs::path> pages = collect_pages(dir, &problems);
  std::set<std::string> names;
  for (const auto& p : pages) names.insert(p.filename().string());
  if (pages.empty())
    std::fprintf(stderr, "quorvane check: %s: no help patcher (*.tevhelp) found\n", dir.c_str());

  check::Report report(form, rules);
  for (const auto& f : problems) report.put(f.file, f);
  check::Context ctx{&options, &names, {}, &rules};
  Progress progress(pages.size());
  for (size_t i = 0; i < pages.size(); i++) {
    progress.show(i);
    // The session ends inside run(), before the next page starts.
    std::vector<Finding> found = check::check_page(pages[i], ctx);
    if (found.empty()) continue;
    progress.clear();
    for (const auto& f : found) report.put(f.file.empty() ? pages[i].string() : f.file, f);
    std::fflush(stdout);
  }
  progress.clear();
  report.summary(pages.size());
  // A report that did not reach its reader must not pass for a clean one.
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "quorvane check: cannot write to standard output\n");
    return 2;
  }
  return report.errors() ? 1 : 0;
}

}  // namespace cli
