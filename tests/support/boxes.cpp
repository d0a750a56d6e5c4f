/*
 * Builds box objects in the form a patcher file stores them, and reads them back out of a saved
 * document. The small makers all go through box_of, so they share one layout, while the readers
 * walk the patcher's boxes array in its stored order.
 */
#include "tests/support/boxes.h"

namespace testsupport {

Json box_of(const std::string& tevclass, const std::string& varname, std::vector<double> rect,
            Json extra) {
  // These are set after `extra` arrives, so the arguments win over members of the same name in it.
  extra["tevclass"] = tevclass;
  if (!varname.empty()) extra["varname"] = varname;
  extra["patching_rect"] = rect;
  return extra;
}

Json comment_box(const std::string& varname, const std::string& text, std::vector<double> rect) {
  return box_of("comment", varname, std::move(rect), {{"text", text}});
}

Json panel_box(const std::string& varname, std::vector<double> rect) {
  return box_of("panel", varname, std::move(rect));
}

Json transport_button(std::vector<double> rect) {
  return box_of("textbutton", names::kItmButton, std::move(rect));
}

// The whole document is held while the loops run over a part of it.
std::map<std::string, Json> boxes_by_varname(const Json& doc) {
  std::map<std::string, Json> out;
  for (const Json& b : doc.at("patcher").at("boxes"))
    if (b["box"].contains("varname")) out.emplace(b["box"]["varname"], b["box"]);
  return out;
}

std::vector<Json> saved_boxes(const Json& doc, const std::string& varname) {
  std::vector<Json> out;
  // An empty `varname` selects the boxes that have none, since a missing one reads as "".
  for (const Json& b : doc.at("patcher").at("boxes"))
    if (b["box"].value("varname", "") == varname) out.push_back(b["box"]);
  return out;
}

std::vector<std::string> varnames_in_order(const Json& doc) {
  std::vector<std::string> out;
  for (const Json& b : doc.at("patcher").at("boxes")) out.push_back(b["box"].value("varname", ""));
  return out;
}

}  // namespace testsupport
