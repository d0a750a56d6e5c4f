// Object class modules: CLASS.so in the module folders, loaded once per process when it
// defines the entry `main`, which is called once and must register the class CLASS for every
// session.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "host/headless/console.h"
#include "host/headless/file_io.h"
#include "host/headless/modules.h"
#include "host/headless/objects.h"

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

// A module larger than this is not looked into.
constexpr size_t kMaxModuleBytes = 256u << 20;

// Whether the shared object `path` is a module: an ELF file of this machine's kind whose
// dynamic symbol table defines a global function `main`. Read before the file is loaded, so
// that no other library (the host's own, say) is loaded and run for a box that names it.
bool exports_entry(const std::string& path) {
  std::string data;
  ReadFailure why;
  if (!read_regular(path, kMaxModuleBytes, &data, &why)) return false;
  auto at = [&](size_t off, size_t n) { return off <= data.size() && n <= data.size() - off; };
  if (!at(0, sizeof(ElfW(Ehdr)))) return false;
  ElfW(Ehdr) eh;
  std::memcpy(&eh, data.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      eh.e_type != ET_DYN || eh.e_shentsize != sizeof(ElfW(Shdr)))
    return false;
  auto section = [&](size_t i, ElfW(Shdr) * sh) {
    size_t off = eh.e_shoff + i * sizeof(ElfW(Shdr));
    if (i >= eh.e_shnum || !at(off, sizeof *sh)) return false;
    std::memcpy(sh, data.data() + off, sizeof *sh);
    return true;
  };
  for (size_t i = 0; i < eh.e_shnum; i++) {
    ElfW(Shdr) sym, str;
    if (!section(i, &sym) || sym.sh_type != SHT_DYNSYM || !section(sym.sh_link, &str)) continue;
    if (!at(sym.sh_offset, sym.sh_size) || !at(str.sh_offset, str.sh_size)) return false;
    for (size_t off = 0; off + sizeof(ElfW(Sym)) <= sym.sh_size; off += sizeof(ElfW(Sym))) {
      ElfW(Sym) s;
      std::memcpy(&s, data.data() + sym.sh_offset + off, sizeof s);
      if (s.st_shndx == SHN_UNDEF || (s.st_info & 0xf) != STT_FUNC ||
          ((s.st_info >> 4) != STB_GLOBAL && (s.st_info >> 4) != STB_WEAK) ||
          s.st_name >= str.sh_size)
        continue;
      const char* name = data.data() + str.sh_offset + s.st_name;
      if (strnlen(name, str.sh_size - s.st_name) == 4 && std::memcmp(name, "main", 4) == 0)
        return true;
    }
  }
  return false;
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
    if (host->options().guarded_modules.count(dir)) {
      if (std::string why = why_untrusted(file.string()); !why.empty()) {
        console_line(host, "error", nullptr, file.string() + ": not loaded: " + why,
                     {Notice::module_unusable, key});
        continue;
      }
    }
    if (!exports_entry(key)) {
      console_line(host, "error", nullptr,
                   key + " is not a module (it defines no entry point \"main\"); not loaded",
                   {Notice::module_unusable, key});
      loaded()[key] = nullptr;  // looked at once
      continue;
    }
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
    console_line(host, "error", nullptr,
                 "the module " + key + " registered no class \"" + name + "\"",
                 {Notice::module_unusable, key});
  }
  return nullptr;
}

}  // namespace headless
