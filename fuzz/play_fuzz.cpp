// The play-script reader: any text as a script of play commands, checked line by line.
#include <string>

#include "tool/commands/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string err;
  if (!cli::play_check_script(text, &err) && err.empty()) __builtin_trap();
  return 0;
}
