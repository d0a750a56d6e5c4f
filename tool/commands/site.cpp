// quorvane site DOCS -o OUT: the whole documentation tree as a static site.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "tool/check/check.h"
#include "tool/commands/commands.h"
#include "tool/common/common.h"
#include "tool/site/site.h"

namespace cli {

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
    std::fprintf(stderr, "quorvane site: %s\n", err.c_str());
    return 2;
  }

  auto state = std::make_unique<site::SiteState>(options);
  state->make(options.jobs);
  site::Site made = state->take();
  // What the making kept besides the site (every played page, what each read) is freed by a
  // thread of its own while the site is written: freeing it took as long as writing the site.
  std::thread freeing([kept = std::move(state)]() mutable { kept.reset(); });
  // The findings in the form of check's report, each at the level the rule settings give it.
  check::Report report(check::Format::text, rules, stderr);
  auto put = [&](const site::Finding& f, const std::string& lead) {
    const check::Rule* rule = check::find_rule(f.code);
    report.put(f.file, check::Finding(rule ? rule->code : "link-nowhere", lead + f.text, f.file));
  };
  for (const auto& f : made.failed) put(f, "the page cannot be built: ");
  for (const auto& f : made.broken) put(f, "");
  bool written = site::write_site(made, out, &err, options.jobs);
  freeing.join();
  if (!written) {
    std::fprintf(stderr, "quorvane site: %s\n", err.c_str());
    return 2;
  }
  return report.errors() ? 1 : 0;
}

}  // namespace cli
