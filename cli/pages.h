// What `build` and `render` share: one page, or many pages and folders of pages, each built in
// a fresh session, in parallel, with the outputs named after the pages.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "cli/common.h"
#include "cli/jobs.h"

namespace cli {

struct PagesOptions {
  std::vector<std::string> inputs;  // PATCHER or DIR, one or more
  std::string output;               // -o, --output: a file or "-" for one page, a folder for many
  bool in_place = false;            // --in-place: each page written over itself
  std::string jobs;                 // -j, --jobs N (default: the cores)
  bool quiet = false;               // -q, --quiet: only what failed is printed
};

// The options above (--in-place only when `in_place`) and the PATCHER arguments.
void add_pages_options(CLI::App& app, PagesOptions& options, bool in_place);

// What a command does with one page: builds `input` in a fresh session of `host`, writes the
// result to `output` ("-": standard output), and returns status 0 or 2 and the lines for
// standard error (page_report's, then the message of a failure).
using PageJob = std::function<JobResult(const headless::HostOptions& host, const std::string& input,
                                        const std::string& output)>;

// Finishes the host options (finish_host_options, the project file looked up from the first
// input's folder), then runs `job` for every page of the inputs. One patcher: its output is -o,
// the patcher itself with --in-place, else standard output when `stdout_default`. Several
// patchers, or a folder: every *.tevhelp below each folder, written to -o DIR as NAME plus
// `extension` or over themselves with --in-place. Each page's lines are printed on standard
// error in the order of the pages; a page that fails is named and the others are still
// written. Gives the exit status: 0, or 2 when any page failed or the usage was bad.
int run_pages(const CLI::App& app, PagesOptions& options, HostFlags& flags,
              const std::string& extension, bool stdout_default, const PageJob& job);

}  // namespace cli
