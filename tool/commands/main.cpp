// quorvane: build, play, render and check help pages in the headless host.
#include <cstdio>
#include <cstring>
#include <string>

#include "tool/commands/commands.h"
#include "tool/common/common.h"

#ifndef QUORVANE_VERSION
// Stands in when the build does not define the version, so that --version still prints something.
#define QUORVANE_VERSION "unknown"
#endif

namespace {

struct Command {
  const char* name;
  const char* help;
  // Gets argv from the command's name on, not from the program's.
  int (*run)(int argc, char** argv);
};

// The one list behind the usage text, the lookup and the "known:" list of an unknown command; its
// order is the order in which they print.
const Command kCommands[] = {
    {"build", "build help patchers and write them as JSON", cli::cmd_build},
    {"play", "build, then run play commands and print events", cli::cmd_play},
    {"render", "build, then draw each page as SVG", cli::cmd_render},
    {"check", "build every help patcher under a folder and report what to fix", cli::cmd_check},
    {"site", "make the whole documentation a static site", cli::cmd_site},
    {"serve", "serve the documentation as a site that follows its edits", cli::cmd_serve},
    {"new", "write a reference file and a help patcher for a new class", cli::cmd_new},
    {"lsp", "the language server for editors, on standard input and output", cli::cmd_lsp},
};

// The caller picks the stream: stdout when help was asked for, stderr when the command line was
// empty.
void usage(FILE* out) {
  std::fprintf(out, "usage: quorvane COMMAND [OPTIONS] ...\n\ncommands:\n");
  for (const auto& c : kCommands) std::fprintf(out, "  %-8s %s\n", c.name, c.help);
  std::fprintf(out,
               "\nquorvane COMMAND --help (or quorvane help COMMAND) shows the options of a "
               "command;\nquorvane --version shows the version.\n");
}

// Matches the whole name only, with no abbreviations; nullptr if there is none. The pointer leads
// into the static table and stays valid.
const Command* find(const std::string& name) {
  for (const auto& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

int unknown(const std::string& name) {
  std::string known;
  for (const auto& c : kCommands) known += std::string(known.empty() ? "" : ", ") + c.name;
  // The name comes from the command line, so it goes through cli::shown, which escapes control
  // characters before they reach the terminal.
  std::fprintf(stderr, "quorvane: unknown command '%s' (known: %s)\n", cli::shown(name).c_str(),
               known.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "--version" || name == "-V") {
    if (argc > 2) {
      std::fprintf(stderr, "quorvane: --version takes no arguments\n");
      return 2;
    }
    std::printf("quorvane %s\n", QUORVANE_VERSION);
    return 0;
  }
  if (name == "-h" || name == "--help" || (name == "help" && argc == 2)) {
    usage(stdout);
    return 0;
  }
  // "help" alone was answered above, so argc is at least 3 here and argv[2] exists.
  if (name == "help") {
    // quorvane help COMMAND is COMMAND --help.
    if (argc > 3) {
      std::fprintf(stderr, "quorvane help: one COMMAND at most (see quorvane --help)\n");
      return 2;
    }
    const Command* c = find(argv[2]);
    if (!c) return unknown(argv[2]);
    // A writable array, since run takes char** and a string literal is const.
    char help[] = "--help";
    char* args[] = {argv[2], help, nullptr};
    return c->run(2, args);
  }
  // Drops the program's name: "quorvane check docs" with argc 3 becomes run(2, {"check", "docs"}).
  if (const Command* c = find(name)) return c->run(argc - 1, argv + 1);
  return unknown(name);
}
