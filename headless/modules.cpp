// Object class modules: CLASS.so in the module folders, loaded once per process, its entry
// `main` called once, after which the class is registered for every session.
#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <string>

#include "headless/internal.h"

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
// is linked into (whose name may be given as it was typed, so its real name is asked too).
std::string default_module_dir() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&default_module_dir), &info) && info.dli_fname) {
    std::error_code ec;
    fs::path p = fs::canonical(info.dli_fname, ec);
    if (ec) p = fs::canonical("/proc/self/exe", ec);
    if (!ec) return p.parent_path().string();
  }
  return "";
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
                   "cannot load the module " + key + ": " + (why ? why : "unknown error"));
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
