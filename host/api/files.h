// File location and reading. Names follow the host's path syntax: a plain file name is searched
// on the search path; "R51:/dir/file" names a file below the resource root. [main thread].
#pragma once

#include "types.h"

enum { PERM_READ = 1 };

// Type codes that locatefile_extended gives, from the end of the file name (case kept); every
// other file has type 0. The value is the four characters' bytes, the first one highest.
enum {
  TYPE_HELP = 0x48454C50,       // "HELP": NAME.tevhelp
  TYPE_PATCHER = 0x50415443,    // "PATC": NAME.tevpat
  TYPE_REFERENCE = 0x52454658,  // "REFX": NAME.tevref.xml
  TYPE_TUTORIAL = 0x54555458,   // "TUTX": NAME.tevtut.xml
  TYPE_VIGNETTE = 0x56494758,   // "VIGX": NAME.tevvig.xml
  TYPE_XML = 0x54455854,        // "TEXT": any other NAME.xml
  TYPE_SVG = 0x53564720,        // "SVG ": NAME.svg
  TYPE_JSON = 0x4A534F4E,       // "JSON": NAME.json
};

// Finds `name` (at most MAX_PATH_CHARS with its terminator). 0 when found, with *path set to
// the folder that holds it and *type to its type code (0 when unknown); non-zero otherwise.
// `typelist`/`numtypes` filter by type; numtypes 0 accepts every file.
t_err locatefile_extended(char* name, t_pathid* path, t_fourcc* type, const t_fourcc* typelist,
                          short numtypes);
// Writes the full path of `name` in folder `path` into `out` (MAX_PATH_CHARS). For a host path
// "R51:/..." the folder is ignored. 0 on success, non-zero (out empty) otherwise.
t_err path_topathname(t_pathid path, const char* name, char* out);
// Opens `name` in folder `path` for reading. 0 and *fh set on success; otherwise the error code
// of the system (errno) as a positive number and *fh null.
t_err path_opensysfile(const char* name, t_pathid path, t_filehandle* fh, short perm);
// Reads up to *count bytes into `buf`; *count becomes the number read. 0 on success.
t_err sysfile_read(t_filehandle fh, t_ptr_size* count, void* buf);
t_err sysfile_close(t_filehandle fh);
