// Classes, instances, messages and attributes. [main thread] for all.
#pragma once

#include "types.h"

// A new class. `size` is the byte size of the instance record, which begins with t_object.
// The argument-type list that begins with `type` ends with 0; ARGS_LIST alone makes the constructor
// receive (t_symbol* classname, long argc, t_atom* argv). Never null.
t_class* class_new(const char* name, method newfn, method freefn, long size, method menufn,
                   long type, ...);
// Binds message `name` to `fn`. With ARGS_DIRECT the host calls fn(x, args...) as given to
// object_method. Rebinding a name replaces the function.
t_err class_addmethod(t_class* c, method fn, const char* name, ...);
// A plain data attribute stored at `offset` of the record, of type "symbol", "long", "float32"
// or "float64". `get` and `set` must be null (no accessors of their own). Owned by the class
// once added with class_addattr.
t_object* attr_offset_new(const char* name, t_symbol* type, long flags, method get, method set,
                          long offset);
t_err class_addattr(t_class* c, t_object* attr);
// Enters the class in a name space ("box": instances live in boxes of patchers).
t_err class_register(t_symbol* name_space, t_class* c);

// A new instance of `c`: the record zeroed, its header set up. Null when memory runs out.
void* object_alloc(t_class* c);
// Applies the "@name value..." groups among argv to the instance's attributes; the atoms before
// the first "@name" are left to the constructor. Unknown attribute names are ignored.
t_err attr_args_process(void* x, long argc, t_atom* argv);
// Frees a host object (a clock, a box, an instance). Null is ignored.
void freeobject(t_object* x);

// Sends `s` with native arguments (up to five pointers; those not given are null). The result
// is the method's result, or null when `x` has no such method. Host objects (patchers, boxes,
// application objects) answer their own messages here, e.g. "getnamedbox", "bringtofront".
// The five arguments are fixed parameters, so the host never reads one the caller did not pass.
void* object_method(void* x, t_symbol* s, void* a1 = nullptr, void* a2 = nullptr,
                    void* a3 = nullptr, void* a4 = nullptr, void* a5 = nullptr);
// Sends `s` with an atom list. ERR_NONE when the message was understood.
t_err typedmess(void* x, t_symbol* s, long argc, t_atom* argv);
// The host's method that answers true; bound by classes to "undocumented".
void* method_true(void* x);

// Attributes of instances, boxes and patchers. Set functions return ERR_NONE when the attribute
// was set; a box keeps attributes it does not know as given.
t_err object_attr_setvalueof(void* x, t_symbol* attr, long argc, t_atom* argv);
t_err object_attr_setcolor(void* x, t_symbol* attr, const t_rgba* color);
// The attribute's first value as a symbol; null when absent or not a symbol.
t_symbol* object_attr_getsym(void* x, t_symbol* attr);
// The attribute's first value as a long (floats truncated); 0 when absent.
t_atom_long object_attr_getlong(void* x, t_symbol* attr);
// The attribute's four values as a rectangle; ERR_NOT_FOUND (rect untouched) when absent.
t_err object_attr_get_rect(void* x, t_symbol* attr, t_rect* rect);

// The patcher ("#P") or box ("#B") that holds the instance `x`. ERR_NONE and *out set on
// success; non-zero and *out null otherwise.
t_err object_obex_lookup(void* x, t_symbol* key, t_object** out);
