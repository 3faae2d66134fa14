#include "core/console_ops.h"

#include "core/base_ops.h"

namespace caldrakit {

// No two topics define the same name, so their order does not matter; it
// is the order of the library's own layout, values before what uses them.
void register_core_operations(Operations& ops) {
  register_arithmetic_operations(ops);
  register_number_operations(ops);
  register_predicate_operations(ops);
  register_list_operations(ops);
  register_vector_operations(ops);
  register_char_string_operations(ops);
  register_port_operations(ops);
  register_pathname_operations(ops);
  register_file_system_operations(ops);
  register_sequence_operations(ops);
  register_sort_operations(ops);
  register_set_operations(ops);
  register_random_operations(ops);
  register_system_operations(ops);
  register_backtracking_operations(ops);
  register_search_operations(ops);
  register_trie_operations(ops);
}

}  // namespace caldrakit
