// The findings of `check` about what a reader sees of a built page: its layout and contrast
// (cli/page_sight.h) and its palette picture, placed at the boxes in the patcher file.
#pragma once

#include <filesystem>
#include <vector>

#include "host/headless/host.h"
#include "tool/check/check.h"

namespace cli::check {

// `host` holds the built page of `file` (of `text` in place of the file, when given); `loaded`
// are its boxes as the file gave them, before the build.
void check_sights(const headless::Host& host, const std::filesystem::path& file,
                  const std::vector<t_box*>& loaded, const Context& ctx, std::vector<Finding>* out,
                  const std::string* text = nullptr);

}  // namespace cli::check
