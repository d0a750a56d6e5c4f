// The preview over HTTP: GET and HEAD of the site's addresses, and one reload stream per page.
#pragma once

#include <httplib.h>

#include <string>

#include "serve/preview.h"

namespace serve {

// The address of the page a request path names ("/" is the index), or empty when the path is
// not one the site can have: not absolute, over 1024 bytes, or holding "..", "//", a backslash,
// a NUL or another control character. Such a request gets 400; an address the site does not
// have gets 404. Nothing is ever read from the file system.
std::string address_of(const std::string& path);

// Sets up `server` to answer from `preview`: routes, limits and the worker threads, so that
// slow or stalled clients cannot hold the others up.
void serve_preview(httplib::Server& server, const Preview& preview);

// A served page's bytes: the page with the script that follows its reload stream, which starts
// from `stamp` (the page's and the index's versions as served).
std::string with_reload(const std::string& html, const std::string& address, uint64_t stamp);

}  // namespace serve
