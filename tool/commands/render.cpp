// quorvane render PATCHER|DIR... -o OUT: builds each help page as `build` does, then draws it as
// the host shows it in its window, with the reference button's pulse as an SVG animation taken from
// one swing of the host's own clock.

#include <cstdio>
#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>

#include "tool/commands/commands.h"
#include "tool/common/common.h"
#include "tool/draw/draw.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
using headless::Json;

// Writes `text` to `path`, replacing the file only once the new one is complete.
bool write_whole(const std::string& path, const std::string& text, std::string* err) {
  if (path == "-") return write_stdout(text, err);
  return headless::write_file(path, text, err);
}

JobResult render_page(const headless::HostOptions& options, const std::string& input,
                      const std::string& output) {
  const std::string name = "quorvane render: ";
  std::error_code ec;
  if (output != "-" && fs::exists(output, ec) && fs::equivalent(output, input, ec))
    return {2, name + output + ": the picture would replace the patcher itself\n"};

  headless::Host host(options);
  std::string err;
  if (!host.load_file(input, &err)) return {2, name + err + "\n"};
  host.loadbang();
  render::PageView page = render::draw(host);

  JobResult r{0, page_report(host, input)};
  if (!write_whole(output, render::to_svg(page), &err)) r = {2, r.text + name + err + "\n"};
  return r;
}

}  // namespace

int cmd_render(int argc, char** argv) {
  CLI::App app{"Builds help patchers, then draws each page as an SVG picture.", "quorvane render"};
  HostFlags flags;
  PagesOptions pages;
  add_pages_options(app, pages, false);
  add_host_options(app, flags);
  int status = parse(app, argc, argv);
  if (status >= 0) return status;
  return run_pages(app, pages, flags, ".svg", false, render_page);
}

}  // namespace cli
