/*
 * Stores values under string keys in a tree with one level per character, where a false table slot
 * means no child. Reading and setting turn characters into slots with the trie's char->integer
 * procedure, and a walk turns slots back into characters with integer->char, so walked keys match
 * the keys set only if the two agree.
 */
#include "core/tries.h"

#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace caldrakit {

namespace {

// n must have passed the check in create_trie, as it is cast to an unsigned size.
Value new_node(const Value& n, const Value& initial_value) {
  return make_trie_node(make_vector(static_cast<std::size_t>(n.fixnum_value()), kFalse), initial_value);
}

// The child table index of a key character, as char->integer gives it.
std::int64_t index_of(const Value& trie, unsigned char c) {
  return integer_value(call(trie_char_to_integer(trie), {Value::character(c)}));
}

}  // namespace

Value create_trie(const Value& n, const Value& char_to_integer, const Value& integer_to_char,
                  const Value& initial_value) {
  if (integer_value(n) < 1) runtime_error("CREATE-TRIE", "Argument is out of range: ~s", n);
  return make_trie(n, char_to_integer, integer_to_char, initial_value, new_node(n, initial_value));
}

Value trie_ref(const Value& trie, const Value& key) {
  const std::string& chars = string_chars(key);
  Value node = trie_trie_node(trie);
  std::size_t i = 0;
  while (node.truthy()) {
    // Tested before a character is taken, so the empty key reads the root and chars is never read
    // past its end.
    if (i == chars.size()) return trie_node_value(node);
    Value next = vector_ref(trie_node_table(node), index_of(trie, static_cast<unsigned char>(chars[i++])));
    node = std::move(next);
  }
  return trie_initial_value(trie);
}

void trie_set(const Value& trie, const Value& key, const Value& value) {
  const std::string& chars = string_chars(key);
  Value initial_value = trie_initial_value(trie);
  Value n = trie_n(trie);
  Value node = trie_trie_node(trie);
  for (char c : chars) {
    const Value& table = trie_node_table(node);
    std::int64_t i = index_of(trie, static_cast<unsigned char>(c));
    // An index outside the table fails here, before a node is made for it.
    Value child = vector_ref(table, i);
    if (!child.truthy()) {
      child = new_node(n, initial_value);
      vector_set(table, i, child);
    }
    // table refers into the old node, so node may change only after the last use of table.
    node = std::move(child);
  }
  set_trie_node_value(node, value);
}

void for_each_trie_entry(const std::function<void(const Value& key, const Value& value)>& f,
                         const Value& trie) {
  // An explicit stack, so that a long key cannot overflow the C++ stack.
  std::vector<std::pair<Value, std::string>> pending;
  pending.emplace_back(trie_trie_node(trie), std::string());
  while (!pending.empty()) {
    auto [node, key] = std::move(pending.back());
    pending.pop_back();
    f(make_string(key), trie_node_value(node));
    // Read after f has run, so children that f adds to this node are visited too.
    const Value& table = trie_node_table(node);
    // Highest index first, because the last push is popped first: with children 0 and 2, 2 is
    // pushed, then 0, and 0 is visited first.
    for (std::size_t i = vector_length(table); i-- > 0;) {
      const Value& child = vector_ref(table, static_cast<std::int64_t>(i));
      if (!child.truthy()) continue;
      Value c = call(trie_integer_to_char(trie), {make_integer(static_cast<std::int64_t>(i))});
      if (!char_p(c)) runtime_error("LIST->STRING", "Argument is not a CHARACTER: ~s", c);
      pending.emplace_back(child, key + static_cast<char>(c.char_value()));
    }
  }
}

void for_each_trie_entry(const Value& procedure, const Value& trie) {
  for_each_trie_entry([&](const Value& key, const Value& value) { call(procedure, {key, value}); }, trie);
}

Value trie_to_alist(const Value& trie) {
  Value result = kNil;
  // Each pair goes on the front, so visiting "", "a", "b" gives the pairs of "b", "a", "".
  for_each_trie_entry([&](const Value& key, const Value& value) { result = cons(cons(key, value), result); },
                      trie);
  return result;
}

Value alist_to_trie(const Value& alist, const Value& n, const Value& char_to_integer,
                    const Value& integer_to_char, const Value& initial_value) {
  Value trie = create_trie(n, char_to_integer, integer_to_char, initial_value);
  // list_to_vector rejects an improper or cyclic alist before the first key is set.
  for (const Value& pair : list_to_vector(alist)) trie_set(trie, car(pair), cdr(pair));
  return trie;
}

}  // namespace caldrakit
