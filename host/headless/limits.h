// The largest input files the host reads. Each is far above any real page and keeps the worst
// case of what is made from such a file (boxes, menu rows) well inside 2 GiB of memory; a larger
// file is refused before it is read. bench/run measures the largest of each.
#pragma once

#include <string>

namespace headless {

inline constexpr long kMaxPatcherBytes = 8L << 20;
inline constexpr long kMaxReferenceBytes = 8L << 20;

// "8 MiB": a limit as the messages name it.
inline std::string mib_text(long bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace headless
