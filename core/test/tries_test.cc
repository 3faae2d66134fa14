/*
 * Exercises tries that map strings to values, with the alphabet supplied as a pair of procedures
 * between characters and table indices. A lookup or store walks one table per character from the
 * root, and the reverse procedure rebuilds keys when the trie is listed. The tests follow
 * creation, storing, listing and building from an association list, then the record checks and the
 * errors for bad keys and wrong objects.
 */
#include "core/tries.h"

#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/search.h"

namespace caldrakit {
namespace {

std::string text(const Value& x) { return write_to_string(x); }

// Lower-case letters to 0 .. 25 and back.
class TrieTest : public ::testing::Test {
 protected:
  // No range check happens here: a character outside a to z yields an index outside 0 to 25, and
  // the table access reports it.
  Value letter_index = make_procedure("char->integer", 1, [](std::span<const Value> a) {
    return Value(static_cast<int>(a[0].char_value()) - 'a');
  });
  Value index_letter = make_procedure("integer->char", 1, [](std::span<const Value> a) {
    return Value::character(static_cast<unsigned char>('a' + a[0].fixnum_value()));
  });
  Value letters(const Value& initial) { return create_trie(Value(26), letter_index, index_letter, initial); }
};

TEST_F(TrieTest, NewTrieGivesTheInitialValueEverywhere) {
  Value t = letters(Value(0));
  // The empty string names the root node, which exists from the start and holds the initial value.
  EXPECT_EQ(trie_ref(t, Value("")), Value(0));
  EXPECT_EQ(trie_ref(t, Value("xyz")), Value(0));
  // When no initial value is given, unset entries read as false.
  EXPECT_FALSE(trie_ref(create_trie(Value(26), letter_index, index_letter), Value("a")).truthy());
  // The printed record shows the table size, both procedures, the initial value and a root node
  // whose 26 slots are still false.
  EXPECT_EQ(text(t), "#(TRIE 26 #*PROCEDURE* #*PROCEDURE* 0 #(TRIE-NODE #(#F #F #F #F #F #F #F #F #F #F #F #F #F #F #F #F #F #F #F #F #F #F #F #F #F #F) 0))");
}

TEST_F(TrieTest, SetAndRefAlongThePath) {
  Value t = letters(Value(0));
  trie_set(t, Value("ab"), Value(5));
  EXPECT_EQ(trie_ref(t, Value("ab")), Value(5));
  EXPECT_EQ(trie_ref(t, Value("a")), Value(0));    // node made on the way, never set
  EXPECT_EQ(trie_ref(t, Value("abc")), Value(0));  // no such node
  EXPECT_EQ(trie_ref(t, Value("b")), Value(0));
  trie_set(t, Value(""), Value(9));
  EXPECT_EQ(trie_ref(t, Value("")), Value(9));
  trie_set(t, Value("ab"), Value(6));
  EXPECT_EQ(trie_ref(t, Value("ab")), Value(6));
}

TEST_F(TrieTest, AlistListsEveryNodeNewestVisitFirst) {
  Value t = letters(Value(0));
  trie_set(t, Value("ab"), Value(5));
  // Storing "ab" also creates the node for "a", and the listing includes it with the initial value
  // although nobody set it.
  EXPECT_EQ(text(trie_to_alist(t)), "((\"ab\" . 5) (\"a\" . 0) (\"\" . 0))");
  trie_set(t, Value("b"), Value(1));
  trie_set(t, Value("aa"), Value(2));
  // Visits: "" a aa ab b, so the alist is their reverse.
  EXPECT_EQ(text(trie_to_alist(t)), "((\"b\" . 1) (\"ab\" . 5) (\"aa\" . 2) (\"a\" . 0) (\"\" . 0))");
  std::string visited;
  // The callback receives a key and a value for each node. A parent comes before its children and
  // siblings follow index order, hence a, aa, ab, b.
  for_each_trie_entry(make_procedure("visit", 2,
                                     [&](std::span<const Value> a) {
                                       visited += "[" + string_chars(a[0]) + "]";
                                       return kFalse;
                                     }),
                      t);
  EXPECT_EQ(visited, "[][a][aa][ab][b]");
}

TEST_F(TrieTest, AlistToTrieLaterPairWins) {
  // Pairs are stored in list order, so the second "x" overwrites the first. The node for "y", made
  // on the way to "yz", reads as false.
  Value t = alist_to_trie(read_from_string("((\"x\" . 1) (\"x\" . 2) (\"yz\" . 3))"), Value(26), letter_index,
                          index_letter);
  EXPECT_EQ(trie_ref(t, Value("x")), Value(2));
  EXPECT_EQ(trie_ref(t, Value("yz")), Value(3));
  EXPECT_FALSE(trie_ref(t, Value("y")).truthy());
}

TEST_F(TrieTest, SetIsNotUndoneByBacktracking) {
  Value t = letters(Value(0));
  // collect_all explores alternatives and undoes trailed changes as it backtracks. A store into a
  // trie is a plain write, so it must survive that.
  collect_all([&](Cont<const Value&> k) {
    trie_set(t, Value("a"), Value(1));
    return k(kTrue);
  });
  EXPECT_EQ(trie_ref(t, Value("a")), Value(1));
}

TEST(TrieRecords, Predicates) {
  // A node is a vector with the right tag and exactly two fields: one too few, one too many or a
  // list of the same contents is refused.
  EXPECT_FALSE(trie_node_p(read_from_string("#(TRIE-NODE 1)")));
  EXPECT_FALSE(trie_node_p(read_from_string("#(TRIE-NODE 1 2 3)")));
  EXPECT_FALSE(trie_node_p(read_from_string("(TRIE-NODE 1 2)")));
  EXPECT_TRUE(trie_node_p(read_from_string("#(TRIE-NODE 1 2)")));
}

TEST_F(TrieTest, Errors) {
  // Bad arguments exit with status 1, while a record accessor given the wrong object exits with
  // 255 and the program name.
  Value t = letters(Value(0));
  EXPECT_EXIT(trie_ref(t, Value(3)), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* STRING Argument is not a STRING: 3\n");
  // '{' directly follows 'z' in ASCII, giving index 26, one past the table. In the next case 'A'
  // gives 65 - 97 = -32.
  EXPECT_EXIT(trie_set(t, Value("a{"), Value(1)), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* VECTOR-REF Index is not in bounds: 26\n");
  EXPECT_EXIT(trie_ref(t, Value("A")), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* VECTOR-REF Index is not in bounds: -32\n");
  EXPECT_EXIT(create_trie(Value(0), letter_index, index_letter), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* CREATE-TRIE Argument is out of range: 0\n");
  // The trie itself is a record with another tag, so the node accessor rejects it. Setting program
  // inside the death statement changes it in the child process only.
  EXPECT_EXIT(
      {
        program = Value("ostrel");
        trie_node_value(t);
      },
      testing::ExitedWithCode(255), "^ostrel: TRIE-NODE-VALUE error\n$");
  EXPECT_EXIT(
      {
        program = Value("ostrel");
        trie_ref(make_vector({Value(1)}), Value("a"));
      },
      testing::ExitedWithCode(255), "^ostrel: TRIE-TRIE-NODE error\n$");
}

}  // namespace
}  // namespace caldrakit
