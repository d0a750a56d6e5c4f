// A one-line progress bar on a terminal's standard error, for commands that work on many pages.
#pragma once

#include <cstddef>

namespace cli {

class Progress {
 public:
  // Shown only for more than one page, on a terminal, and unless `quiet`.
  explicit Progress(size_t total, bool quiet = false);
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` pages of the total are finished.
  void show(size_t done);
  // Erases the bar, so that lines printed to the same terminal start on a clean line.
  void clear();

 private:
  size_t total_;
  bool on_;
  bool shown_ = false;
};

}  // namespace cli
