// The host console. Lines are formatted with the C format rules. [main thread] for all.
#pragma once

#include "types.h"

// A line posted on behalf of object `x` (its class name is shown as the source).
void object_post(t_object* x, const char* format, ...) __attribute__((format(printf, 2, 3)));
// An error line on behalf of object `x`.
void object_error(t_object* x, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line with no source.
void post(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An error line with no source.
void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
