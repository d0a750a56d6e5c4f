// quorvane render PATCHER -o FILE.svg: builds a help page as `build` does, then draws it as the
// host shows it in its window, with the reference button's pulse as an SVG animation taken from
// one swing of the host's own clock.

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/render_page.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
using headless::Json;

// Writes `text` to `path`, replacing the file only once the new one is complete.
bool write_whole(const std::string& path, const std::string& text, std::string* err) {
  if (path == "-") {
    bool ok =
        std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    if (!ok) *err = "standard output: cannot write";
    return ok;
  }
  return headless::write_file(path, text, err);
}

}  // namespace

int cmd_render(int argc, char** argv) {
  CLI::App app{"Builds a help patcher, then draws the page as an SVG picture.", "quorvane render"};
  headless::HostOptions options;
  std::string patcher, output;
  app.add_option("PATCHER", patcher, "the help patcher")->required();
  app.add_option("-o,--output", output, "the SVG file to write ('-': standard output)")->required();
  add_host_options(app, options);
  int status = parse(app, argc, argv);
  if (status >= 0) return status;

  std::error_code ec;
  if (output != "-" && fs::exists(output, ec) && fs::equivalent(output, patcher, ec)) {
    std::fprintf(stderr, "quorvane render: %s: the picture would replace the patcher itself\n",
                 output.c_str());
    return 2;
  }

  // The pulse is read from the host's trace of the buttons' text colour.
  options.trace.insert("textcolor");
  finish_host_options(options);
  headless::Host host(options);
  host.on_event = print_console_line;

  std::string err;
  if (!host.load_file(patcher, &err)) {
    std::fprintf(stderr, "quorvane render: %s\n", err.c_str());
    return 2;
  }
  host.loadbang();
  render::PageView page = render::draw(host);

  if (!write_whole(output, render::to_svg(page), &err)) {
    std::fprintf(stderr, "quorvane render: %s\n", err.c_str());
    return 2;
  }
  return 0;
}

}  // namespace cli
