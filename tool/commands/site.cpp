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

namespace {

// One line in the form of `check`'s report; no text of a file can forge a line.
void print(const site::Finding& f, const std::string& lead) {
  std::fprintf(stderr, "%s: error: %s%s [%s]\n", check::escape_line(f.file).c_str(), lead.c_str(),
               check::escape_line(f.text).c_str(), f.code.c_str());
}

}  // namespace

int cmd_site(int argc, char** argv) {
  CLI::App app{"Makes the whole documentation under DOCS a static site in OUT.", "quorvane site"};
  site::Options options;
  HostFlags flags;
  std::string out;
  app.add_option("DOCS", options.docs, "folder of help patchers (searched recursively)")
      ->required();
  app.add_option("-o,--output", out, "the folder of the site (made anew; replaces an old site)")
      ->required();
  app.add_option("-j,--jobs", options.jobs, "pages built at once")->check(CLI::Range(1, 1024));
  add_host_options(app, flags);
  int status = parse(app, argc, argv);
  if (status >= 0) return status;

  std::error_code ec;
  if (!std::filesystem::is_directory(options.docs, ec))
    return fail(app, options.docs + ": not a folder");
  if (!finish_host_options(app, flags, options.docs)) return 2;
  options.host = flags.host;
  std::string err;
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
  for (const auto& f : made.failed) print(f, "the page cannot be built: ");
  for (const auto& f : made.broken) print(f, "");
  bool written = site::write_site(made, out, &err, options.jobs);
  freeing.join();
  if (!written) {
    std::fprintf(stderr, "quorvane site: %s\n", err.c_str());
    return 2;
  }
  return made.broken.empty() && made.failed.empty() ? 0 : 1;
}

}  // namespace cli
