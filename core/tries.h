// Tries: strings mapped to values through a tree of nodes, each with one
// child table of fixed size n.  The caller maps key characters to table
// indices (char->integer, a procedure from a character to 0 .. n-1) and back
// (integer->char, used to rebuild keys).  The root stands for the empty
// string; the child at index i of a node stands for the character whose
// index is i.  Keys never set have the trie's initial value, also those whose
// node exists because a longer key passes through it.
//
// Every node is an entry: for_each_trie_entry and trie_to_alist report the
// nodes made on the way to longer keys too, with the initial value.
#pragma once

#include <functional>

#include "core/record.h"
#include "core/value.h"

namespace caldrakit {

#define CALDRA_TRIE_FIELDS(F, R)                                                  \
  F(R, n, "n") F(R, char_to_integer, "char->integer") F(R, integer_to_char, "integer->char") \
  F(R, initial_value, "initial-value") F(R, trie_node, "trie-node")
CALDRA_DEFINE_RECORD(trie, "trie", CALDRA_TRIE_FIELDS)

#define CALDRA_TRIE_NODE_FIELDS(F, R) F(R, table, "table") F(R, value, "value")
CALDRA_DEFINE_RECORD(trie_node, "trie-node", CALDRA_TRIE_NODE_FIELDS)

// A new trie whose root has a table of n falses and the initial value.
Value create_trie(const Value& n, const Value& char_to_integer, const Value& integer_to_char,
                  const Value& initial_value = kFalse);

Value trie_ref(const Value& trie, const Value& key);
// Stores the value for the key, making the nodes on the way as needed.  An
// ordinary assignment: it stays when the search backtracks.
void trie_set(const Value& trie, const Value& key, const Value& value);

// Calls the procedure with the key string and value of every node, depth
// first, each node before its children, children in increasing index order,
// starting at the root with the empty key.
void for_each_trie_entry(const Value& procedure, const Value& trie);
void for_each_trie_entry(const std::function<void(const Value& key, const Value& value)>& f,
                         const Value& trie);

// The (key . value) pairs of every node, in the reverse of the visiting
// order: the root's pair, with the empty key, comes last.
Value trie_to_alist(const Value& trie);
// A new trie holding the pairs, set in list order (a later pair with the same
// key wins).
Value alist_to_trie(const Value& alist, const Value& n, const Value& char_to_integer,
                    const Value& integer_to_char, const Value& initial_value = kFalse);

}  // namespace caldrakit
