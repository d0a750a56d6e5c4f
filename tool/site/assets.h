// The site's own style and script files (tool/site/assets/), carried by the command: CMake turns
// them into byte arrays at build time (tool/site/assets/embed.cmake).
#pragma once

#include <string_view>

namespace cli::site::assets {

// The bytes of the file NAME of tool/site/assets/ ("site.css", "site.js"); empty for a name
// that is not one of them.
std::string_view file(std::string_view name);

}  // namespace cli::site::assets
