// quorvane check PATCHER|DIR...: builds each help patcher given and every one under each folder
// given, each in a fresh host session, and reports what a help author must fix, page by page.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "class/shared/names.h"
#include "tool/check/check.h"
#include "tool/commands/commands.h"
#include "tool/common/common.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
using check::Finding;

}  // namespace

int cmd_check(int argc, char** argv) {
  CLI::App app{
      "Builds the help patchers given and every one under the folders given, and reports"
      " what a help author must fix.",
      "quorvane check"};
  HostFlags flags;
  const headless::HostOptions& options = flags.host;
  std::vector<std::string> inputs;
  bool json = false, list = false;
  std::string format = "text";
  check::RuleSettings rules;
  RuleFlags rule_flags;
  app.add_option("PATCHER", inputs, "help patchers and folders of them (searched recursively)");
  add_host_options(app, flags);
  app.add_option("--format", format, "text, json (JSON lines) or sarif (SARIF 2.1.0)");
  add_switch(app, "--json", json, "the same as --format json");
  add_rule_options(app, rule_flags);
  add_switch(app, "--list-rules", list, "print every rule with its code, level and what it finds");
  int status = parse(app, argc, argv);
  if (status >= 0) return status;
  if (format != "text" && format != "json" && format != "sarif")
    return usage_error(app, "--format is text, json or sarif, not '" + format + "'");

  if (list) {
    for (const auto& r : check::rules())
      std::printf("%-24s %-8s %s%s\n", r.code, check::level_name(r.level), r.explanation,
                  r.on_by_default ? "" : " (off unless --enable or --error names it)");
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
  }
  if (inputs.empty()) return usage_error(app, "PATCHER is missing");

  // An input that is not there is a name mistyped: bad usage, not a page that cannot load.
  for (const auto& input : inputs) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(input, ec)))
      return fail(app, input + ": no such file or folder");
  }
  Project project;
  if (!finish_host_options(app, flags, working_folder(inputs[0]), &project)) return 2;
  if (!finish_rule_options(app, rule_flags, project, &rules)) return 2;
  if (json) format = "json";
  check::Format form = format == "sarif"  ? check::Format::sarif
                       : format == "json" ? check::Format::json
                                          : check::Format::text;

  std::vector<Finding> problems;
  std::vector<TreeProblem> unread;
  std::vector<fs::path> pages;
  for (auto& page : collect_inputs(inputs, names::kHelpExtension, &unread)) pages.push_back(page);
  for (const auto& p : unread)
    problems.push_back({"folder-unreadable", "cannot read the folder: " + p.what, p.path});
  std::set<std::string> names;
  for (const auto& p : pages) names.insert(p.filename().string());
  if (pages.empty())
    std::fprintf(stderr, "quorvane check: %s: no help patcher (*.tevhelp) found\n",
                 inputs.size() == 1 ? shown(inputs[0]).c_str() : "the folders given");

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
