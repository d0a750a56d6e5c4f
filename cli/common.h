// Options and helpers shared by the subcommands.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "headless/host.h"

namespace cli {

struct Project;

// The options every command that opens pages takes: --root, --path, --modules, --config and
// --no-config. The project file fills what the command line leaves out.
struct HostFlags {
  headless::HostOptions host;
  std::string config;  // --config FILE
  bool no_config = false;
};

// --root DIR, --path DIR (repeatable), --modules DIR (repeatable), --config FILE, --no-config.
void add_host_options(CLI::App& app, HostFlags& flags);
// An option that may be given several times, each use taking exactly one value: a word after
// it is never taken as a second value.
CLI::Option* add_repeatable(CLI::App& app, const std::string& name,
                            std::vector<std::string>& values, const std::string& help);
// An option that takes no value: "--flag=VALUE" is a usage error, not a way to set it.
CLI::Option* add_switch(CLI::App& app, const std::string& name, bool& value,
                        const std::string& help);
// The folder of the running executable, links resolved, where the built module lies beside it.
std::string executable_dir();
// Completes the host options after parsing: the project file (unless --no-config; looked up
// from the folder `start`, or the current one when empty) for what the command line did not
// give, $QUORVANE_ROOT for the root, the module folders of the executable (beside it, then the
// installed module folder relative to it). Then refuses a
// --root, --path or --modules that names no folder and a missing module. false after printing
// one line "quorvane COMMAND: what"; `project` (when given) receives the project file read.
bool finish_host_options(const CLI::App& app, HostFlags& flags, const std::string& start,
                         Project* project = nullptr);
// Parses argv with CLI11; returns -1 to go on, else the exit status (0 for --help, 2 for bad
// usage, with one line "NAME: what is wrong (see NAME --help)" on standard error).
int parse(CLI::App& app, int argc, char** argv);
// Prints "NAME: what (see NAME --help)" on standard error and gives the exit status 2.
int usage_error(const CLI::App& app, const std::string& what);
// Prints "NAME: what" on standard error and gives 2: input or output that cannot be used.
int fail(const CLI::App& app, const std::string& what);

// A console event of a session as a line for standard error: "SOURCE: error: TEXT" ("SOURCE: "
// left out without a source, "error: " for a post), the further lines of a text indented, and
// a newline at the end.
std::string console_line(const headless::Json& event);
// Prints console_line(event) on standard error.
void print_console_line(const headless::Json& event);
// What a help author sees of a finished session of `page`: its console lines as
// console_line gives them, except the host's notice of a box whose class no module provides.
// Such a box is expected when the class is documented (a help page shows its own class), and
// then nothing is said; a class neither loadable nor documented gets one warning line naming
// the page. A help page built without reference information for its class gets one warning
// line naming the class and the folders searched.
std::string page_report(headless::Host& host, const std::string& page);

// A word of the input as a message shows it: control bytes are written as \xNN, so that a stray
// byte can neither cut the message short nor reach the terminal as a control sequence.
std::string shown(const std::string& word);

// Reads the regular file `path` whole, at most `limit` bytes, opened without blocking so that a
// FIFO or a device cannot hang the command. false and *err ("PATH: what is wrong") when it
// cannot; `too_large` says so for a file over the limit ("the script is too large ...").
bool read_input_file(const std::string& path, size_t limit, const std::string& too_large,
                     std::string* text, std::string* err);

// Writes `text` to standard output; false and *err when it cannot be written.
bool write_stdout(const std::string& text, std::string* err);

}  // namespace cli
