// quorvane lsp: the language server on standard input and output. The folder the editor opens
// is set up as every command sets up its folder: the project file found from it, then the
// options given here.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tool/commands/commands.h"
#include "tool/common/common.h"
#include "tool/lsp/lsp.h"

namespace cli {

int cmd_lsp(int argc, char** argv) {
  CLI::App app{
      "Speaks the Language Server Protocol on standard input and output for the files"
      " of a documentation tree.",
      "quorvane lsp"};
  HostFlags flags;
  bool stdio = false;
  add_host_options(app, flags);
  add_switch(app, "--stdio", stdio,
             "talk on standard input and output (the only way; for clients that say so)");
  int status = parse(app, argc, argv);
  if (status >= 0) return status;

  lsp::Configure configure = [&](const std::string& folder, lsp::Setup* setup, std::string* err) {
    HostFlags given = flags;
    Project project;
    if (!finish_host_options(app, given, folder, &project)) {
      *err = "the folder " + folder + " cannot be set up (the server's log says why)";
      return false;
    }
    setup->host = given.host;
    setup->rules = project.check;
    setup->project_file = project.file;
    return true;
  };
  // The protocol has standard output to itself: whatever else would print there goes to
  // standard error. A client that goes away is an end, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::fflush(stdout);
  int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("quorvane lsp: standard output");
    return 2;
  }
  int result = lsp::serve(STDIN_FILENO, out, configure);
  close(out);
  return result;
}

}  // namespace cli
