#include "cli/common.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace cli {

void add_host_options(CLI::App& app, headless::HostOptions& options) {
  app.add_option("--root", options.root, "resource root (R51:), default $QUORVANE_ROOT");
  app.add_option("--path", options.paths, "folder searched after the patcher's (repeatable)");
  app.add_option("--modules", options.modules, "folder of object class modules (repeatable)");
}

std::string executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

void finish_host_options(headless::HostOptions& options) {
  if (options.root.empty()) {
    if (const char* env = std::getenv("QUORVANE_ROOT")) options.root = env;
  }
  options.modules.push_back(executable_dir());
  // A command's run is over long before a help author edits a file again.
  options.follow_changes = false;
}

int parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and the like print what was asked for; a usage error is one line on stderr.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "%s: %s (see %s --help)\n", app.get_name().c_str(), e.what(),
                 app.get_name().c_str());
    return 2;
  }
  return -1;
}

}  // namespace cli
