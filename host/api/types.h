// Basic types of the host interface: symbols, atoms, the object header, rectangles and colours.
// Everything here is plain data; the operations live in the other headers of host/.
#pragma once

#include <cstddef>
#include <cstdint>

// The host's integer: a 32-bit signed value (attribute "long", atom long, category, counts).
typedef std::int32_t t_atom_long;
// Result code of a host operation: 0 is success, anything else an error.
typedef std::int32_t t_err;
// A folder id of the file system layer (see files.h).
typedef std::int32_t t_pathid;
// A four-character file type code.
typedef std::uint32_t t_fourcc;
// A byte count of the file layer.
typedef std::int64_t t_ptr_size;

enum { ERR_NONE = 0, ERR_GENERIC = -1, ERR_INVALID_PTR = -2, ERR_NOT_FOUND = -3 };

// Buffer sizes, in characters including the terminating zero.
enum {
  MAX_PATH_CHARS = 2048,  // a file name or a full path
  MAX_ENTRY_CHARS = 512,  // one see-also entry field
};

struct t_object;

// An interned text. Equal texts give the same symbol; compare symbols by identity.
// `s_thing` is the object bound to the symbol by the host (null when none).
struct t_symbol {
  const char* s_name;
  t_object* s_thing;
};

// The header that every host object begins with. The class of an instance and a pointer
// that the host keeps for its own bookkeeping; neither is touched by object classes.
struct t_class;
struct t_object {
  t_class* o_class;
  void* o_host;
};

// Atom types. 8 and 9 are the argument-type codes of class_new and class_addmethod.
enum e_atomtype {
  ATOM_NOTHING = 0,
  ATOM_LONG = 1,
  ATOM_FLOAT = 2,
  ATOM_SYM = 3,
  ARGS_LIST = 8,    // the function receives (symbol, count, atom array)
  ARGS_DIRECT = 9,  // the function is called directly with native arguments
};

union t_word {
  t_atom_long w_long;
  double w_float;
  t_symbol* w_sym;
};

struct t_atom {
  short a_type;
  t_word a_w;
};

// x, y, width, height in patcher coordinates.
struct t_rect {
  double x;
  double y;
  double width;
  double height;
};

// red, green, blue, alpha, each from 0 to 1.
struct t_rgba {
  double red;
  double green;
  double blue;
  double alpha;
};

// A generic function pointer as kept by classes and clocks. The host casts it back to the
// signature that the binding implies: constructors (t_symbol*, long, t_atom*) -> void*,
// destructors and callbacks (void* x) -> void, direct methods (void* x, up to five
// pointer-sized arguments) -> a pointer-sized result or nothing.
typedef void (*method)(void);

// Opaque host records.
struct t_linklist;
struct t_dictionary;
struct t_qelem;
typedef t_object t_clock;
typedef t_object t_patcher;
typedef t_object t_box;
struct t_filehandle_rec;
typedef t_filehandle_rec* t_filehandle;
