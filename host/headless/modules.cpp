// Object class modules: CLASS.so in the module folders, loaded once per process when it
// defines the entry `main`, which is called once and must register the class CLASS for every
// session.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// `n` bytes at offset `off` of the file `fd` of `size` bytes into *out; false when they lie
// outside it or cannot be read.
bool read_at(int fd, size_t size, size_t off, size_t n, std::string* out) {
  if (off > size || n > size - off) return false;
  out->resize(n);
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, out->data() + done, n - done, (off_t)(off + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += (size_t)r;
  }
  return true;
}

// Whether the shared object `path` is a module: an ELF file of this machine's kind whose
// dynamic symbol table defines a global function `main`. Read before the file is loaded, so
// that no other library (the host's own, say) is loaded and run for a box that names it. Only
// the header, the section table and the dynamic symbols are read: reading the whole module
// was a good part of the cost of starting a process.
bool exports_entry(const std::string& path) {
  ReadFailure why;
  Fd fd = open_for_reading(path, &why);
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      (uintmax_t)st.st_size > kMaxModuleBytes)
    return false;
  const size_t size = (size_t)st.st_size;
  std::string head;
  if (!read_at(fd.get(), size, 0, sizeof(ElfW(Ehdr)), &head)) return false;
  ElfW(Ehdr) eh;
  std::memcpy(&eh, head.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      eh.e_type != ET_DYN || eh.e_shentsize != sizeof(ElfW(Shdr)))
    return false;
  std::string table;
  if (!read_at(fd.get(), size, eh.e_shoff, (size_t)eh.e_shnum * sizeof(ElfW(Shdr)), &table))
    return false;
  auto section = [&](size_t i, ElfW(Shdr) * sh) {
    if (i >= eh.e_shnum) return false;
    std::memcpy(sh, table.data() + i * sizeof(ElfW(Shdr)), sizeof *sh);
    return true;
  };
  std::string syms, strs;
  for (size_t i = 0; i < eh.e_shnum; i++) {
    ElfW(Shdr) sym, str;
    if (!section(i, &sym) || sym.sh_type != SHT_DYNSYM || !section(sym.sh_link, &str)) continue;
    if (!read_at(fd.get(), size, sym.sh_offset, sym.sh_size, &syms) ||
        !read_at(fd.get(), size, str.sh_offset, str.sh_size, &strs))
      return false;
    for (size_t off = 0; off + sizeof(ElfW(Sym)) <= syms.size(); off += sizeof(ElfW(Sym))) {
      ElfW(Sym) s;
      std::memcpy(&s, syms.data() + off, sizeof s);
      if (s.st_shndx == SHN_UNDEF || (s.st_info & 0xf) != STT_FUNC ||
          ((s.st_info >> 4) != STB_GLOBAL && (s.st_info >> 4) != STB_WEAK) ||
          s.st_name >= strs.size())
        continue;
      const char* name = strs.data() + s.st_name;
      if (strnlen(name, strs.size() - s.st_name) == 4 && std::memcmp(name, "main", 4) == 0)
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
  // The command itself has no name in the list of loaded objects; the system names its file by
  // its real path.
  fs::path p =
      find.name.empty() ? fs::read_symlink("/proc/self/exe", ec) : fs::canonical(find.name, ec);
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
