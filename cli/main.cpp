// quorvane: build, play, render and check help pages in the headless host.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"

namespace {

struct Command {
  const char* name;
  const char* help;
  int (*run)(int argc, char** argv);
};

// Dispatch, the usage text and the list of known commands all read this table, so a new row shows
// up in all three.
const Command kCommands[] = {
    {"build", "build a help patcher and write it as JSON", cli::cmd_build},
    {"play", "build, then run play commands and print events", cli::cmd_play},
    {"render", "build, then draw the page as SVG", cli::cmd_render},
    {"check", "build every help patcher under a folder and report what to fix", cli::cmd_check},
    {"site", "make the whole documentation a static site", cli::cmd_site},
};

void usage(FILE* out) {
  std::fprintf(out, "usage: quorvane COMMAND [OPTIONS] ...\n\ncommands:\n");
  for (const auto& c : kCommands) std::fprintf(out, "  %-8s %s\n", c.name, c.help);
  std::fprintf(out, "\nquorvane COMMAND --help shows the options of a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    // A missing command is bad usage and goes to stderr with status 2, while help that was asked
    // for goes to stdout with 0.
    usage(stderr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    usage(stdout);
    return 0;
  }
  // Dropping the program's name makes the command's own name its argv[0]: `quorvane play x` calls
  // run with argc 2 and argv "play", "x".
  for (const auto& c : kCommands)
    if (name == c.name) return c.run(argc - 1, argv + 1);
  std::string known;
  // The separator goes before each name but the first, giving "build, play, ...".
  for (const auto& c : kCommands) known += std::string(known.empty() ? "" : ", ") + c.name;
  std::fprintf(stderr, "quorvane: unknown command '%s' (known: %s)\n", name.c_str(), known.c_str());
  return 2;
}
