// The core library in one include.
#pragma once

#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/num.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/record.h"
#include "core/trail.h"
#include "core/utils.h"
#include "core/value.h"
