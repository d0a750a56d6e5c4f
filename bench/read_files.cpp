// The least a process can do with a build's input: start, read every file named on the command
// line to its end, and exit. The baseline of the whole-process benchmark.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buf[65536];
  int status = 0;
  for (int i = 1; i < argc; i++) {
    int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      status = 1;
      continue;
    }
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
  }
  return status;
}
