// Temporary stand-ins for the file layer, documentation and containers (weak: the real ones win).
#include <string>
#include <vector>

#include "headless/docs.h"
#include "headless/internal.h"

// Weak definitions let the program link when a layer has no strong definition of its own. Only the
// list keeps data, as a vector of raw pointers behind the opaque t_linklist handle; the
// dictionary, file and documentation functions do nothing or answer with null, empty or error
// results. The list functions belong together, since each one that reads a handle casts it back to
// StubList.
#define W __attribute__((weak))

struct StubList {
  std::vector<void*> v;
};
W t_linklist* linklist_new(void) { return reinterpret_cast<t_linklist*>(new StubList); }
W t_atom_long linklist_append(t_linklist* l, void* item) {
  auto* s = reinterpret_cast<StubList*>(l);
  s->v.push_back(item);
  return (t_atom_long)s->v.size();
}
W t_atom_long linklist_getsize(t_linklist* l) {
  return l ? (t_atom_long)reinterpret_cast<StubList*>(l)->v.size() : 0;
}
// The sign test precedes the cast to size_t, where -1 would become a huge index. With three items,
// 0 to 2 give an item and 3 gives null.
W void* linklist_getindex(t_linklist* l, t_atom_long i) {
  auto* s = reinterpret_cast<StubList*>(l);
  return s && i >= 0 && (size_t)i < s->v.size() ? s->v[(size_t)i] : nullptr;
}
W void linklist_clear(t_linklist* l) {
  if (l) reinterpret_cast<StubList*>(l)->v.clear();
}
W void linklist_sort(t_linklist*, long (*)(void*, void*)) {}
W void linklist_chuck(t_linklist* l) { delete reinterpret_cast<StubList*>(l); }
// No dictionary exists here, so the functions below ignore the handle and report failure or
// absence.
W t_dictionary* dictionary_new(void) { return nullptr; }
W void dictionary_free(t_dictionary*) {}
W t_err dictionary_appendsym(t_dictionary*, t_symbol*, t_symbol*) { return ERR_GENERIC; }
W t_err dictionary_appenddictionary(t_dictionary*, t_symbol*, t_dictionary*) { return ERR_GENERIC; }
W long dictionary_hasentry(t_dictionary*, t_symbol*) { return 0; }
W long dictionary_entryisdictionary(t_dictionary*, t_symbol*) { return 0; }
W t_err dictionary_getsym(t_dictionary*, t_symbol*, t_symbol**) { return ERR_GENERIC; }
W t_err dictionary_getdictionary(t_dictionary*, t_symbol*, t_dictionary**) { return ERR_GENERIC; }
// Count and array are cleared despite the error, so a loop over the keys runs zero times.
W t_err dictionary_getkeys(t_dictionary*, long* c, t_symbol*** k) {
  *c = 0;
  *k = nullptr;
  return ERR_GENERIC;
}
W void dictionary_freekeys(t_dictionary*, long, t_symbol**) {}
W t_err locatefile_extended(char*, t_pathid*, t_fourcc*, const t_fourcc*, short) {
  return ERR_NOT_FOUND;
}
W t_err path_topathname(t_pathid, const char*, char* out) {
  // Leaves a valid empty string in the buffer on failure.
  out[0] = 0;
  return ERR_GENERIC;
}
W t_err path_opensysfile(const char*, t_pathid, t_filehandle* fh, short) {
  *fh = nullptr;
  // Positive, as path_opensysfile reports errno values; 2 is ENOENT.
  return 2;
}
W t_err sysfile_read(t_filehandle, t_ptr_size* c, void*) {
  *c = 0;
  return ERR_GENERIC;
}
W t_err sysfile_close(t_filehandle) { return ERR_NONE; }
W t_dictionary* object_refpage_get_class_info_fromclassname(t_symbol*) { return nullptr; }
W void classname_openrefpage(const char*) {}
W void classname_openhelp(const char*) {}
namespace headless {
W Docs* docs_new(const HostOptions&) { return nullptr; }
W void docs_free(Docs*) {}
W void docs_set_patcher_folder(Docs*, const std::string&) {}
W std::string docs_resolve(Docs*, const std::string&) { return ""; }
}  // namespace headless
