// The core library's operations for the console, every topic's table in
// one: arithmetic and numbers, predicates and equality, lists, vectors,
// characters, strings and symbols, ports and files, pathnames and the file
// system, procedures over sequences, sorting, sets, random numbers, the
// system, backtracking and logic variables, the search, and tries.  Each
// topic registers its operations in a file of its own (core/base_ops.h
// lists them).
#pragma once

#include "core/operations.h"

namespace caldrakit {

void register_core_operations(Operations& ops);

}  // namespace caldrakit
