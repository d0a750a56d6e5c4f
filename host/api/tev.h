// Everything an object class sees of the host.
#pragma once

#include "common_symbols.h"
#include "console.h"
#include "containers.h"
#include "docs.h"
#include "files.h"
#include "memory.h"
#include "notify.h"
#include "objects.h"
#include "patchers.h"
#include "symbols.h"
#include "timing.h"
#include "types.h"
