// The Xlib headers, for every toolkit header and source.
//
// Xlib defines macros such as True, False, Bool, Status and None; the value
// runtime's header has enumerators of the first two names, so it is read
// first, and every file that uses both includes this header rather than
// <X11/Xlib.h>.  Include the library's own headers before this one.
#pragma once

#include "core/value.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
