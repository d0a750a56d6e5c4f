// Options and helpers shared by the subcommands.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "headless/host.h"

namespace cli {

// --root DIR, --path DIR (repeatable), --modules DIR (repeatable).
void add_host_options(CLI::App& app, headless::HostOptions& options);
// The folder of the running executable, where the built module lies beside it.
std::string executable_dir();
// Fills the defaults: the module folder beside the executable, $QUORVANE_ROOT for the root.
void finish_host_options(headless::HostOptions& options);
// Parses argv with CLI11; returns -1 to go on, else the exit status (0 for --help, 2 for bad
// usage, with one line "NAME: what is wrong (see NAME --help)" on standard error).
int parse(CLI::App& app, int argc, char** argv);
// Prints a "console" event of the session on standard error: "SOURCE: error: TEXT" ("SOURCE: "
// left out without a source, "error: " for a post), the further lines of a text indented.
void print_console_line(const headless::Json& event);

}  // namespace cli
