// quorvane serve: starts the server program, quorvane-serve, which lies beside the command (or
// beside its module, where an install puts it) and takes the same arguments.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tool/commands/commands.h"
#include "tool/common/common.h"

namespace cli {

namespace {

constexpr char kServerProgram[] = "quorvane-serve";

}  // namespace

int cmd_serve(int argc, char** argv) {
  namespace fs = std::filesystem;
  // Beside the command in its build folder, beside the module where an install puts it.
  const fs::path exe_dir = executable_dir();
  std::vector<fs::path> places = {exe_dir,
                                  (exe_dir / QUORVANE_MODULE_DIR_FROM_BIN).lexically_normal()};
  for (const auto& dir : places) {
    fs::path program = dir / kServerProgram;
    if (access(program.c_str(), X_OK) != 0) continue;
    std::vector<char*> args;
    std::string name = kServerProgram;
    args.push_back(name.data());
    for (int i = 1; i < argc; i++) args.push_back(argv[i]);
    args.push_back(nullptr);
    std::fflush(stdout);
    execv(program.c_str(), args.data());
    std::fprintf(stderr, "quorvane serve: cannot start %s: %s\n", shown(program.string()).c_str(),
                 std::strerror(errno));
    return 2;
  }
  std::fprintf(stderr, "quorvane serve: the server program %s is in neither %s nor %s\n",
               kServerProgram, shown(places[0].string()).c_str(),
               shown(places[1].string()).c_str());
  return 2;
}

}  // namespace cli
