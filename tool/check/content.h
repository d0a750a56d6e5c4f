// The checks of what reference and description files hold beyond what the class reads: their
// sections and bodies (tool/content), the links and files they name, and placeholders left.
#pragma once

#include <string>
#include <vector>

#include "tool/check/check.h"

namespace cli::check {

// The findings of the reference file of `cls` and of the description files that the keys of
// its see-also menu name, each placed in its file and reported once per `ctx`.
void check_contents(headless::Host& host, const std::string& cls,
                    const std::vector<std::string>& keys, Context& ctx, std::vector<Finding>* out);

}  // namespace cli::check
