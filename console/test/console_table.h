// The console's table of operations as the program caldrakit fills it.
#pragma once

#include "core/operations.h"

namespace caldrakit {

const Operations& console_table();

}  // namespace caldrakit
