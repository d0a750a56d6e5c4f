// The creation-text reader: texts given to newobject_sprintf by the class, and the text of a
// "newobj" box, whose words become the arguments of the instance it makes.
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/api/tev.h"
#include "host/headless/host.h"

namespace {

headless::Host* host() { return fuzz::small_tree_session(); }

const char kEmpty[] = R"({"patcher": {"rect": [100, 100, 640, 480], "boxes": []}})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  headless::Host* h = host();
  std::string page = (fuzz::scratch() / "abc.tevhelp").string();
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string err;
  if (data[0] & 1) {
    // The words of a "newobj" box: "quorvane" gets the real class and its arguments.
    std::string box_text = (data[0] & 2 ? "quorvane " : "") + text;
    headless::Json doc = {{"patcher",
                           {{"rect", {100, 100, 640, 480}},
                            {"boxes",
                             {{{"box",
                                {{"tevclass", "newobj"},
                                 {"text", box_text},
                                 {"patching_rect", {20, 120, 80, 22}}}}}}}}}};
    std::string json = doc.dump(-1, ' ', false, headless::Json::error_handler_t::replace);
    if (!h->load_text(json, page, &err)) return 0;
    h->loadbang();
  } else {
    if (!h->load_text(kEmpty, page, &err)) __builtin_trap();
    newobject_sprintf(h->patcher(), "%s", text.c_str());
  }
  h->to_json().dump(2, ' ', false, headless::Json::error_handler_t::replace);
  return 0;
}
