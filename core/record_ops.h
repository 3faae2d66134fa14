// The console operations of a record type, by the record convention's
// names: make-R, R?, and for each field f R-f, set-R-f! and local-set-R-f!.
#pragma once

#include "core/operations.h"
#include "core/record.h"

namespace caldrakit {

// The type must outlive the table (record types are function-local
// statics).
void define_record_operations(Operations& ops, const RecordType& type);

}  // namespace caldrakit
