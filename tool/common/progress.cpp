/*
 * Draws a progress bar on one line of standard error, repainted in place and later erased, for a
 * terminal and more than one item.
 */
#include "tool/common/common.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

Progress::Progress(size_t total, bool quiet)
    : total_(total), on_(!quiet && total > 1 && isatty(2)) {}

void Progress::show(size_t done) {
  if (!on_) return;
  const int width = 30;
  // on_ requires a total above 1, so this never divides by zero; 2 of 5 fills 12 of 30.
  int filled = (int)(done * width / total_);
  std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "##############################",
               width - filled, "", done, total_);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace cli
