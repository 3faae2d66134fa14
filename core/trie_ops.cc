// Tries in the console: the records of tries and of their nodes, creating,
// reading and setting a trie, walking its entries, and tries to and from
// association lists.
#include "core/base_ops.h"
#include "core/record_ops.h"
#include "core/tries.h"

namespace caldrakit {

namespace {

using V = const Value&;

}  // namespace

void register_trie_operations(Operations& ops) {
  define_record_operations(ops, trie_record_type());
  define_record_operations(ops, trie_node_record_type());
  ops.define_raw("create-trie", {"n", "char->integer", "integer->char", "initial-value"}, 3, 4,
                 [](OperationName self, std::span<const Value> a) {
                   return create_trie(a[0], procedure_value(a[1], self.upper), procedure_value(a[2], self.upper),
                                      a.size() > 3 ? a[3] : kFalse);
                 });
  ops.define("trie-ref", {"trie", "key"}, [](V t, V k) { return trie_ref(t, k); });
  ops.define("trie-set!", {"trie", "key", "value"}, [](V t, V k, V v) { trie_set(t, k, v); });
  ops.define("for-each-trie-entry", {"procedure", "trie"},
             [](ProcedureArg p, V t) { for_each_trie_entry(p.value, t); });
  ops.define("trie->alist", {"trie"}, [](V t) { return trie_to_alist(t); });
  ops.define_raw("alist->trie", {"alist", "n", "char->integer", "integer->char", "initial-value"}, 4, 5,
                 [](OperationName self, std::span<const Value> a) {
                   check_list(self.upper, a[0]);
                   return alist_to_trie(a[0], a[1], procedure_value(a[2], self.upper),
                                        procedure_value(a[3], self.upper), a.size() > 4 ? a[4] : kFalse);
                 });
}

}  // namespace caldrakit
