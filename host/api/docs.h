// Reference information and the documentation openers. [main thread] for all.
#pragma once

#include "types.h"

// The reference information of class `name`: "r51object", "digest", "description" (symbols)
// and "seealsos" (a dictionary of keys), each only when known. Null when the class has none.
// The host owns the dictionary; it stays valid until the documentation changes.
t_dictionary* object_refpage_get_class_info_fromclassname(t_symbol* name);
// Opens the reference page of class `name`.
void classname_openrefpage(const char* name);
// Opens the help patcher of class `name`.
void classname_openhelp(const char* name);
