// Boxes of a patcher file as the tests write them, and the saved boxes as the tests read them
// back. The varnames are those of shared/names.h.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "class/shared/names.h"
#include "host/headless/host.h"

namespace testsupport {

using headless::Json;

// The members of a box of class `tevclass` at `rect` (x, y, width, height), with `varname`
// unless it is empty, and the members of `extra`.
Json box_of(const std::string& tevclass, const std::string& varname, std::vector<double> rect,
            Json extra = Json::object());
Json comment_box(const std::string& varname, const std::string& text, std::vector<double> rect);
Json panel_box(const std::string& varname, std::vector<double> rect);
// The author's global-transport button, a textbutton.
Json transport_button(std::vector<double> rect = {200, 300, 120, 20});

// The members of every saved box with a varname, by varname (the first of several wins), of a
// patcher document as the host writes it.
std::map<std::string, Json> boxes_by_varname(const Json& doc);
// The saved boxes that carry `varname`, in stacking order.
std::vector<Json> saved_boxes(const Json& doc, const std::string& varname);
// The varnames of the saved boxes in stacking order, "" for a box without one.
std::vector<std::string> varnames_in_order(const Json& doc);

}  // namespace testsupport
