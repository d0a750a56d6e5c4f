// The subcommands of `quorvane`. Each takes its own argv (argv[0] is the command's name) and
// returns the exit status: 0 success, 1 a problem found, 2 bad usage or unusable input.
#pragma once

#include <string>

namespace cli {

int cmd_build(int argc, char** argv);
int cmd_play(int argc, char** argv);
int cmd_render(int argc, char** argv);
int cmd_check(int argc, char** argv);
int cmd_site(int argc, char** argv);
int cmd_new(int argc, char** argv);
int cmd_serve(int argc, char** argv);
int cmd_lsp(int argc, char** argv);

// Checks the form of every line of a play script's text, as `play` does before it runs any
// (for tests and fuzzing). false and *err "LINE: what is wrong" at the first line that cannot
// be played, escaped as play prints it.
bool play_check_script(const std::string& text, std::string* err);

}  // namespace cli
