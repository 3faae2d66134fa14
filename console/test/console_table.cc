/*
 * Fills one operations table on the first call; later calls share it, read-only.
 */
#include "console/test/console_table.h"

#include "console/library.h"

namespace caldrakit {

const Operations& console_table() {
  static const Operations table = [] {
    Operations ops;
    register_console_library(ops);
    return ops;
  }();
  return table;
}

}  // namespace caldrakit
