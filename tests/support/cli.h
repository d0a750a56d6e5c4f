// Runs the built `quorvane` command as a user would, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct CliResult {
  int status = -1;  // the exit status; -1 when the command did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs QUORVANE_BUILD_DIR/quorvane with `args` in folder `cwd` (the current one when empty),
// with `input` on standard input and the given extra environment ("NAME=value").
CliResult run_cli(const std::vector<std::string>& args, const std::string& cwd = "",
                  const std::string& input = "", const std::vector<std::string>& env = {});
// The same with the program `exe` (a copy of the command elsewhere, say).
CliResult run_program(const std::string& exe, const std::vector<std::string>& args,
                      const std::string& cwd = "", const std::string& input = "",
                      const std::vector<std::string>& env = {});

}  // namespace testsupport
