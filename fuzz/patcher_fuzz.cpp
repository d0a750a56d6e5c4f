// The patcher-file loader: any text as a help patcher, loaded, built by the class, played for a
// moment and written back.
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/headless/host.h"

namespace {

headless::Host* host() { return fuzz::small_tree_session(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  headless::Host* h = host();
  std::string page = (fuzz::scratch() / "abc.tevhelp").string();
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string err;
  if (!h->load_text(text, page, &err)) {
    if (err.empty()) __builtin_trap();
    return 0;
  }
  h->loadbang();
  h->dblclick(1);
  h->wait(250);
  h->to_json().dump(2, ' ', false, headless::Json::error_handler_t::replace);
  return 0;
}
