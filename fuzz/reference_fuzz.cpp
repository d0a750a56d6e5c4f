// The reference-file reader: any text as the reference file of class "abc", read by the host
// and then used by the class to build abc's help page.
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/api/tev.h"
#include "host/headless/docs.h"
#include "host/headless/host.h"

namespace {

headless::Host* host() {
  static headless::Host* h = [] {
    headless::HostOptions options;
    options.root = (fuzz::scratch() / "root").string();
    fuzz::put_file(fuzz::scratch() / "root/tutorials/tevtutorialchapter03.tevtut.xml",
                   "<chapter name=\"Tutorial 3: Counting\"></chapter>");
    fuzz::fs::create_directories(fuzz::scratch() / "refs");
    options.paths = {(fuzz::scratch() / "refs").string()};
    return new headless::Host(options);
  }();
  return h;
}

const char kPage[] =
    R"({"patcher": {"rect": [100, 100, 640, 480], "boxes": [{"box": {"tevclass": "newobj",
       "text": "quorvane 2", "patching_rect": [20, 120, 80, 22]}}]}})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  headless::Host* h = host();
  fuzz::put_file(fuzz::scratch() / "refs/abc.tevref.xml", data, size);
  std::string err;
  if (!h->load_text(kPage, (fuzz::scratch() / "abc.tevhelp").string(), &err)) __builtin_trap();
  headless::docs_problems(h->docs());
  object_refpage_get_class_info_fromclassname(gensym("abc"));
  h->loadbang();
  h->to_json().dump(2, ' ', false, headless::Json::error_handler_t::replace);
  return 0;
}
