// The host console: lines of the class and of the host itself, as events of the session.
#pragma once

#include <cstdarg>
#include <string>

#include "host/api/types.h"
#include "host/headless/host.h"

namespace headless {

// One console line of `kind` ("post" or "error") on behalf of `source` (null: the host). The
// host's own lines carry a notice of what they are about.
void console_line(Host* host, const char* kind, const t_object* source, const std::string& text,
                  ConsoleNotice notice = {});
std::string vformat(const char* format, va_list ap);

}  // namespace headless
