// quorvane build PATCHER|DIR... [-o OUT | --in-place]: loads each patcher, sends "loadbang" to
// every object and writes the patcher as JSON. Console lines go to standard error.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "class/shared/names.h"
#include "tool/commands/commands.h"
#include "tool/common/common.h"

namespace cli {

namespace {

// A new session for the next page. The one before it ends here; the last one of a process is
// left to the process's end, which frees all its memory at once, where ending a session frees
// every box and attribute one by one (a tenth of a small page's build).
headless::Host& next_session(const headless::HostOptions& options) {
  static headless::Host* last = nullptr;
  delete last;
  last = nullptr;
  last = new headless::Host(options);
  return *last;
}

JobResult build_page(const headless::HostOptions& options, const std::string& input,
                     const std::string& output) {
  const std::string name = "quorvane build: ";
  headless::Host& host = next_session(options);
  std::string err;
  if (!host.load_file(input, &err)) return {2, name + err + "\n"};
  host.loadbang();
  JobResult r{0, page_report(host, input)};
  bool ok = output == "-" ? write_stdout(host.to_text(), &err)
                          : host.save_file(output, &err,
                                           output == input ? headless::WriteTo::in_place
                                                           : headless::WriteTo::output);
  if (!ok) r = {2, r.text + name + err + "\n"};
  return r;
}

}  // namespace

int cmd_build(int argc, char** argv) {
  CLI::App app{"Builds help patchers and writes them as JSON.", "quorvane build"};
  HostFlags flags;
  PagesOptions pages;
  add_pages_options(app, pages, true);
  add_host_options(app, flags);
  int status = parse(app, argc, argv);
  if (status >= 0) return status;
  return run_pages(app, pages, flags, names::kHelpExtension, true, build_page);
}

}  // namespace cli
