// Compiled with -pedantic: the host interface stands on its own.
#include "host/api/tev.h"
