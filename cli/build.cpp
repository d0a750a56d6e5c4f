// quorvane build PATCHER [-o OUT | --in-place]: loads the patcher, sends "loadbang" to every
// object and writes the patcher as JSON. Console lines go to standard error as they happen.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/common.h"

namespace cli {

// Returns 0 once the patcher is written and 2 when an empty -o, loading or writing fails; the
// parser's own status is passed on.
int cmd_build(int argc, char** argv) {
  CLI::App app{"Builds a help patcher and writes it as JSON.", "quorvane build"};
  headless::HostOptions options;
  std::string patcher, out;
  bool in_place = false;
  app.add_option("PATCHER", patcher, "the patcher file (.tevhelp, .tevpat)")->required();
  auto* o = app.add_option("-o", out, "write to OUT instead of standard output");
  auto* i = app.add_flag("--in-place", in_place, "write over PATCHER");
  o->excludes(i);
  add_host_options(app, options);
  int status = parse(app, argc, argv);
  if (status >= 0) return status;
  // An empty OUT would otherwise look like no -o at all further down, and the JSON would go to
  // standard output.
  if (o->count() && out.empty()) {
    std::fprintf(stderr, "quorvane build: -o needs a file name\n");
    return 2;
  }
  finish_host_options(options);

  headless::Host host(options);
  // Set before loading, so that console lines sent during the load are printed as well.
  host.on_event = print_console_line;
  std::string err;
  if (!host.load_file(patcher, &err)) {
    std::fprintf(stderr, "quorvane build: %s\n", err.c_str());
    return 2;
  }
  host.loadbang();

  if (!out.empty() || in_place) {
    if (!host.save_file(in_place ? patcher : out, &err,
                        in_place ? headless::WriteTo::in_place : headless::WriteTo::output)) {
      std::fprintf(stderr, "quorvane build: %s\n", err.c_str());
      return 2;
    }
    return 0;
  }
  // The replace handler substitutes bytes that are not UTF-8; the default one would throw on them.
  std::string text =
      host.to_json().dump(2, ' ', false, headless::Json::error_handler_t::replace) + "\n";
  // Output is buffered, so a full disk may show only at the flush; both results are needed.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout)) {
    std::fprintf(stderr, "quorvane build: cannot write to standard output\n");
    return 2;
  }
  return 0;
}

}  // namespace cli
