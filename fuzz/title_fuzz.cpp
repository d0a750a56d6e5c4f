// The title reader of tutorial and vignette description files: the key search on a text, the
// reading of a found file's first 2048 bytes, and the classification of see-also names.
// The first byte chooses what the rest of the input is.
#include <cstring>
#include <string>

#include "class/seealso/seealso.h"
#include "fuzz/fuzz_support.h"
#include "host/headless/host.h"

namespace {

headless::Host* host() { return fuzz::small_tree_session("docs"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  host();
  std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  switch (data[0] % 3) {
    case 0: {  // a text searched for a key, into an output of 1 to 256 bytes
      char out[256];
      size_t out_size = 1 + data[1];
      getxmlkeystr(rest.c_str(), data[0] & 4 ? "vignette" : "chapter", out, out_size);
      if (std::strlen(out) >= out_size) __builtin_trap();
      break;
    }
    case 1: {  // the content of a description file found on the search path
      bool vignette = data[1] & 1;
      fuzz::put_file(fuzz::scratch() / "docs" / (vignette ? "v.tevvig.xml" : "t.tevtut.xml"), rest);
      const char* title =
          vignette ? get_vignette_name_from_xml("v") : get_tutorial_name_from_xml("t");
      if (title && (!*title || std::strlen(title) >= MAX_ENTRY_CHARS)) __builtin_trap();
      break;
    }
    default: {  // a see-also name, as a reference file may give it
      const char* name = rest.c_str();
      quorvane_is_tutorial(name);
      quorvane_is_vignette(name);
      get_tutorial_name_from_xml(name);
      get_vignette_name_from_xml(name);
      break;
    }
  }
  return 0;
}
