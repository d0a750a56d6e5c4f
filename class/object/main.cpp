// The module's registration entry: the host calls main() once when it loads the class.
#include <cstddef>

#include "class/interaction/interaction.h"
#include "class/object/quorvane.h"
#include "class/shared/names.h"

int main(void) {
  jpatcher_syms_init();
  common_symbols_init();

  t_class* c = class_new(names::kClassName, (method)quorvane_new, (method)quorvane_free,
                         (long)sizeof(t_quorvane), nullptr, ARGS_LIST, 0);
  class_addmethod(c, (method)quorvane_loadbang, "loadbang", ARGS_DIRECT, 0);
  // Loading and double-clicking share one handler, so a double click on the box runs the same code
  // as loading the patcher.
  class_addmethod(c, (method)quorvane_loadbang, "dblclick", ARGS_DIRECT, 0);
  class_addmethod(c, (method)quorvane_assist, "assist", ARGS_DIRECT, 0);
  class_addmethod(c, (method)quorvane_notify, "notify", ARGS_DIRECT, 0);
  class_addmethod(c, (method)method_true, "undocumented", ARGS_DIRECT, 0);

  // Both attributes are stored straight at the field's offset with no custom accessor, so the type
  // given must match the field: a t_symbol* here, a float below.
  class_addattr(c, attr_offset_new("helpfontname", gensym("symbol"), 0, nullptr, nullptr,
                                   (long)offsetof(t_quorvane, helpfontname)));
  class_addattr(c, attr_offset_new("helpfontsize", gensym("float32"), 0, nullptr, nullptr,
                                   (long)offsetof(t_quorvane, helpfontsize)));

  class_register(gensym("box"), c);
  // quorvane_new allocates from this global and takes its default font from a symbol interned
  // below, so both steps must be done before the first instance.
  s_quorvane_class = c;

  quorvane_shared_syms_init();
  return 0;
}
