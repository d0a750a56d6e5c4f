// The subcommands of `quorvane`. Each takes its own argv (argv[0] is the command's name) and
// returns the exit status: 0 success, 1 a problem found, 2 bad usage or unusable input.
#pragma once

namespace cli {

int cmd_build(int argc, char** argv);
int cmd_play(int argc, char** argv);
int cmd_render(int argc, char** argv);
int cmd_check(int argc, char** argv);

}  // namespace cli
