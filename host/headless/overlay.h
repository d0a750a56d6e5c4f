// Texts that stand in for files: an editor's unsaved texts, read by the host in place of what
// reference files and description files hold on disk. Keyed by real path, process-wide; empty
// (and costing nothing) unless a long-lived program such as the language server sets some.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace headless {

struct OverlayText {
  std::string text;
  std::uint64_t version = 0;  // never 0; a new one with every text set
};

// Sets the text that stands for the file at the real path `real`, or with nullopt lets the
// file speak for itself again.
void overlay_set(const std::string& real, std::optional<std::string> text);
// The text that stands for `real`; null when none does.
std::shared_ptr<const OverlayText> overlay_find(const std::string& real);
bool overlay_empty();
// Moves whenever a text is set or removed.
std::uint64_t overlay_generation();
// The real paths whose texts were set or removed after generation `since`.
std::vector<std::string> overlay_changed_since(std::uint64_t since);

}  // namespace headless
