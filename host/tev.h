// Everything an object class sees of the host.
#pragma once

#include "host/common_symbols.h"
#include "host/console.h"
#include "host/containers.h"
#include "host/docs.h"
#include "host/files.h"
#include "host/memory.h"
#include "host/notify.h"
#include "host/objects.h"
#include "host/patchers.h"
#include "host/symbols.h"
#include "host/timing.h"
#include "host/types.h"
