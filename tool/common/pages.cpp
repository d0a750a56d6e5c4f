#include <CLI/CLI.hpp>

#include "tool/common/common.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>

#include "class/shared/names.h"
#include "host/headless/docs.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// -j N: a whole number of at least 1; empty gives the cores.
bool parse_jobs(const std::string& text, int* out) {
  if (text.empty()) {
    *out = available_cores();
    return true;
  }
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && ptr == end && *out >= 1;
}

// NAME of a page as its outputs are named: the file name less ".tevhelp" (or its extension).
std::string page_name(const std::string& page) {
  std::string name = fs::path(page).filename().string();
  for (const char* ext : {names::kHelpExtension, names::kPatcherExtension}) {
    std::string e = ext;
    if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
      return name.substr(0, name.size() - e.size());
  }
  return fs::path(name).stem().string();
}

// The text of `page` before its file name: which folder it is in, as far as keeping a folder's
// pages with one worker goes. It is asked for every page near the end of each run given out,
// while the workers wait for their first runs: parsing the paths took the parent most of the
// time it spent giving a run out.
std::string_view folder_part(const std::string& page) {
  size_t slash = page.rfind('/');
  return slash == std::string::npos ? std::string_view() : std::string_view(page).substr(0, slash);
}

}  // namespace

void add_pages_options(CLI::App& app, PagesOptions& options, bool in_place) {
  app.add_option("PATCHER", options.inputs,
                 "help patchers, or folders whose *.tevhelp are all taken (recursively)")
      ->type_name("PATCHER|DIR ...")
      ->required();
  app.add_option("-o,--output", options.output,
                 "the output file ('-': standard output); for several pages a folder")
      ->type_name("OUT");
  if (in_place) add_switch(app, "--in-place", options.in_place, "write each page over itself");
  app.add_option("-j,--jobs", options.jobs, "pages built in parallel (default: the cores)")
      ->type_name("N");
  add_switch(app, "-q,--quiet", options.quiet,
             "print only what failed: no console lines, warnings or progress bar");
}

int run_pages(const CLI::App& app, PagesOptions& options, HostFlags& flags,
              const std::string& extension, bool stdout_default, const PageJob& job) {
  if (options.inputs.empty()) return usage_error(app, "PATCHER is missing");
  const bool given = !options.output.empty() || app.count("--output") > 0;
  if (given && options.output.empty()) return usage_error(app, "--output needs a file name");
  if (given && options.in_place) return usage_error(app, "--output excludes --in-place");
  int jobs = 1;
  if (!parse_jobs(options.jobs, &jobs))
    return usage_error(app,
                       "--jobs needs a whole number of at least 1, not '" + options.jobs + "'");

  std::error_code ec;
  const bool one = options.inputs.size() == 1 && !any_folder(options.inputs);
  // One page's -o names a file (a folder there is an error of the writer); many pages' a folder.
  const bool into_folder =
      !one && given && options.output != "-" && fs::is_directory(options.output, ec);
  if (!one && !given && !options.in_place)
    return usage_error(app, std::string("several pages need -o DIR") +
                                (app.get_option_no_throw("--in-place") ? " or --in-place" : ""));
  if (!one && options.output == "-")
    return usage_error(app, "several pages cannot all go to standard output; give -o DIR");
  if (one && !given && !options.in_place && !stdout_default)
    return usage_error(app, "--output is missing");
  if (!one && given && !into_folder && fs::exists(fs::symlink_status(options.output, ec)))
    return fail(app, options.output + ": not a folder");

  std::vector<TreeProblem> problems;
  std::vector<std::string> pages = collect_inputs(options.inputs, names::kHelpExtension, &problems);
  std::vector<std::string> outputs;
  std::map<std::string, std::string> taken;  // output -> the page written there
  for (const auto& page : pages) {
    std::string out;
    if (options.in_place)
      out = page;
    else if (one && !given)
      out = "-";
    else if (one)
      out = options.output;
    else
      out = (fs::path(options.output) / (page_name(page) + extension)).string();
    if (out != "-") {
      auto [at, fresh] = taken.insert({out, page});
      if (!fresh)
        return fail(app, at->second + " and " + page + " would both be written to " + out);
    }
    outputs.push_back(out);
  }

  if (!finish_host_options(app, flags, working_folder(options.inputs[0]))) return 2;
  if (!one && given && !into_folder && !pages.empty()) {
    fs::create_directories(options.output, ec);
    if (ec) return fail(app, options.output + ": cannot make the folder: " + ec.message());
  }

  int status = 0;
  for (const auto& p : problems) {
    std::fprintf(stderr, "%s: %s: cannot read the folder: %s\n", app.get_name().c_str(),
                 shown(p.path).c_str(), shown(p.what).c_str());
    status = 2;
  }
  if (pages.empty()) {
    std::fprintf(stderr, "%s: no help patcher (*.tevhelp) found\n", app.get_name().c_str());
    return status;
  }

  size_t failed = 0;
  Progress progress(pages.size(), options.quiet);
  const headless::HostOptions& host = flags.host;
  // The reference files of the root and the --path folders are read here, before the workers
  // are forked, so that each starts with them parsed instead of parsing them all again.
  if (jobs > 1 && pages.size() > 1) {
    headless::Host warm(host);
    headless::docs_problems(warm.docs());
  }
  run_jobs(
      pages.size(), jobs, [&](size_t i) { return job(host, pages[i], outputs[i]); },
      [&](size_t i, JobResult& r) {
        if (r.status != 0) failed++;
        if (r.status == -1)
          r.text = app.get_name() + ": " + shown(pages[i]) + ": " + shown(r.text) + "\n";
        if (!r.text.empty() && (r.status != 0 || !options.quiet)) {
          progress.clear();
          std::fputs(r.text.c_str(), stderr);
        }
        progress.show(i + 1);
      },
      [&](size_t i) { return folder_part(pages[i]) != folder_part(pages[i - 1]); });
  progress.clear();
  if (failed && pages.size() > 1)
    std::fprintf(stderr, "%s: %zu of %zu pages failed\n", app.get_name().c_str(), failed,
                 pages.size());
  return failed ? 2 : status;
}

}  // namespace cli
