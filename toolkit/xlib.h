// The Xlib headers, for every toolkit header and source.
//
// Xlib spells True, False, Bool, Status and None as macros, which break any
// later header that uses those words (the value runtime's Type::True, the
// test framework's None).  This header turns them into constants and type
// names of the same meaning, so it can be included in any order with the
// library's and the tests' headers.  Include it instead of <X11/Xlib.h>.
#pragma once

#include "core/value.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#undef True
#undef False
#undef Bool
#undef Status
#undef None
using Bool = int;
using Status = int;
inline constexpr int True = 1;
inline constexpr int False = 0;
inline constexpr unsigned long None = 0L;
