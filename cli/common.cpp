/*
 * Binds the host options to a CLI11 app, parses the command line, fills in what it left out and
 * prints console events on standard error. The options are bound by reference, so the struct must
 * outlive the parse. finish_host_options belongs after parse, because an empty root is its only
 * sign that none was given.
 */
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
  // When the link cannot be read, the current folder stands in and nothing is thrown.
  if (ec) return ".";
  return exe.parent_path().string();
}

void finish_host_options(headless::HostOptions& options) {
  if (options.root.empty()) {
    if (const char* env = std::getenv("QUORVANE_ROOT")) options.root = env;
  }
  // Appended last, so folders given with --modules keep their place before it.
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

void print_console_line(const headless::Json& e) {
  // Other events are skipped, so a caller can pass on whatever a session emits.
  if (!e.is_object() || e.value("event", "") != "console") return;
  std::string out;
  if (e.contains("source") && e["source"].is_string()) out = e["source"].get<std::string>() + ": ";
  if (e.contains("kind") && e["kind"] == "error") out += "error: ";
  const std::string text =
      e.contains("text") && e["text"].is_string() ? e["text"].get<std::string>() : "";
  // Indents continuation lines: "a\nb" prints as "a" and then "  b".
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  std::fprintf(stderr, "%s\n", out.c_str());
}

}  // namespace cli
