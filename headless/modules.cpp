// Object class modules: CLASS.so in the module folders, loaded once per process, its entry
// `main` called once, after which the class is registered for every session.
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "headless/console.h"
#include "headless/modules.h"
#include "headless/objects.h"

namespace headless {

namespace {

namespace fs = std::filesystem;

// Canonical module path -> handle. Modules stay loaded to the end of the process.
std::map<std::string, void*>& loaded() {
  static auto* m = new std::map<std::string, void*>;
  return *m;
}

// A class name from a file only ever names a file inside a module folder.
bool usable_name(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.size() < MAX_PATH_CHARS;
}

}  // namespace

// The folder of the file that holds the host: the host library, or the command that the host
// is linked into. The loaded objects are asked which one holds this function (dladdr would
// search the symbol table of the command, which exports thousands of symbols).
std::string default_module_dir() {
  struct Find {
    std::uintptr_t at;
    std::string name;
    bool found = false;
  } find{reinterpret_cast<std::uintptr_t>(&default_module_dir), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        Find* f = static_cast<Find*>(data);
        for (int i = 0; i < info->dlpi_phnum; i++) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (f->at >= start && f->at < start + ph.p_memsz) {
            f->found = true;
            f->name = info->dlpi_name ? info->dlpi_name : "";
            return 1;
          }
        }
        return 0;
      },
      &find);
  if (!find.found) return "";
  std::error_code ec;
  // The command itself has no name in the list of loaded objects.
  fs::path p = fs::canonical(find.name.empty() ? "/proc/self/exe" : find.name, ec);
  if (ec) return "";
  return p.parent_path().string();
}

t_class* module_find_class(Host* host, const std::string& name) {
  if (t_class* c = module_class(name)) return c;
  if (!host || !usable_name(name)) return nullptr;
  for (const std::string& dir : host->options().modules) {
    if (dir.empty()) continue;
    std::error_code ec;
    fs::path file = fs::path(dir) / (name + ".so");
    if (!fs::is_regular_file(file, ec)) continue;
    std::string key = fs::canonical(file, ec).string();
    if (ec || loaded().count(key)) continue;
    void* handle = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      console_line(host, "error", nullptr,
                   "cannot load the module " + key + ": " + (why ? why : "unknown error"),
                   {Notice::module_unusable, key});
      continue;
    }
    loaded()[key] = handle;
    typedef int (*entry)(void);
    if (auto fn = reinterpret_cast<entry>(dlsym(handle, "main"))) fn();
    if (t_class* c = module_class(name)) return c;
  }
  return nullptr;
}

}  // namespace headless
