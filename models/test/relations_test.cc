/*
 * Checks the moves over vectors of flags that the relation searches are built from, and the
 * helpers that encode pairs of objects and group contacts. Many tests write a vector as T/F text,
 * collect what a move delivers and compare it in order, because the order belongs to the result.
 * The generic moves a_daughter and a_mother are first pinned by predicates traced by hand; the
 * last test then uses them as the yardstick for the same-layer moves. Vectors over pairs run (0,
 * 1), (0, 2) and so on, then (1, 2), and the expected strings rely on it.
 */
#include "models/relations.h"

#include <gtest/gtest.h>

#include "models/detail/classes.h"
#include "models/search.h"
#include "test_util.h"

namespace marlib {
namespace {

using test::bv;
using test::str;
using test::values_of;

struct MoveCase {
  const char* label;
  const char* v;
  std::vector<std::string> values;
};

// A daughter clears one true position and a mother sets one false one. The lexicographic forms
// work only after the last position already cleared or set, so a walk from the top or bottom
// reaches a vector by one path: FTT leads to FFT and FTF, and TFF is left to TFT.
TEST(UnconstrainedMoves, YieldInAscendingPosition) {
  const MoveCase lexicographic_daughters[] = {
      {"top of three", "TTT", {"FTT", "TFT", "TTF"}},
      {"after the last false", "FTT", {"FFT", "FTF"}},
      {"nothing before the last false", "TFT", {"TFF"}},
      {"last element false", "TTF", {}},
      {"empty", "", {}},
  };
  for (const auto& c : lexicographic_daughters)
    EXPECT_EQ(values_of([&](VectorCont k) { return a_lexicographic_ground_p_daughter(bv(c.v), k); }),
              c.values)
        << c.label;

  const MoveCase lexicographic_mothers[] = {
      {"bottom", "FFF", {"TFF", "FTF", "FFT"}},
      {"after the last true", "TFF", {"TTF", "TFT"}},
      {"last element true", "FFT", {}},
  };
  for (const auto& c : lexicographic_mothers)
    EXPECT_EQ(values_of([&](VectorCont k) { return a_lexicographic_ground_p_mother(bv(c.v), k); }),
              c.values)
        << c.label;

  // Without the lexicographic limit the whole vector is open: TFT can lose position 0 too, though
  // it lies before the false at 1.
  EXPECT_EQ(values_of([&](VectorCont k) { return a_ground_p_daughter(bv("TFT"), k); }),
            (std::vector<std::string>{"FFT", "TFF"}));
  EXPECT_EQ(values_of([&](VectorCont k) { return a_polygon_joint_p_mother(bv("TFTF"), k); }),
            (std::vector<std::string>{"TTTF", "TFTT"}));
  EXPECT_EQ(values_of([&](VectorCont k) { return a_polygon_rigid_p_daughter(bv("TT"), k); }),
            (std::vector<std::string>{"FT", "TF"}));
}

// The second value is accepted, so TTF must not be delivered, and Flow::Stop has to come back to
// the caller for an enclosing search to stop as well.
TEST(UnconstrainedMoves, StopAtTheFirstAcceptedValue) {
  std::vector<std::string> seen;
  Flow flow = a_ground_p_daughter(bv("TTT"), [&](const BoolVector& v) {
    seen.push_back(str(v));
    return seen.size() == 2 ? Flow::Stop : Flow::Fail;
  });
  EXPECT_EQ(flow, Flow::Stop);
  EXPECT_EQ(seen, (std::vector<std::string>{"FTT", "TFT"}));
}

// The operations return a changed copy and leave v alone. An index outside the vector, 7 or -1
// here, gives an unchanged copy.
TEST(BitOperations, FreshCopiesAndOutOfRangeIndices) {
  BoolVector v = bv("TFT");
  EXPECT_EQ(str(bit_clear(v, 0)), "FFT");
  EXPECT_EQ(str(bit_set(v, 1)), "TTT");
  EXPECT_EQ(str(bit_clear(v, 7)), "TFT");
  EXPECT_EQ(str(bit_set(v, -1)), "TFT");
  EXPECT_EQ(str(v), "TFT");
  // The -1 for "not found" doubles as a start for a_daughter: clearing after position -1 opens the
  // whole vector.
  EXPECT_EQ(last_position_vectorq(false, bv("TTT")), -1);
  EXPECT_EQ(last_position_vectorq(false, bv("FTFT")), 2);
  EXPECT_EQ(last_position_vectorq(true, bv("FTFT")), 3);
}

// Pairs with i < j are numbered row by row. Among 4 objects row 0 takes positions 0 to 2, so (1,
// 2) is 3 and (2, 3) is 5.
TEST(Encodings, PairPositions) {
  const int expected[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(k_to_i(k, 4), expected[k][0]) << k;
    EXPECT_EQ(k_to_j(k, 4), expected[k][1]) << k;
    EXPECT_EQ(pair_position(expected[k][0], expected[k][1], 4), std::size_t(k));
  }
}

TEST(Encodings, UpperTriangularMatrices) {
  // No pairs means one object, hence a 1 by 1 matrix. The empty matrix also encodes as the empty
  // vector, so it does not survive a round trip.
  EXPECT_EQ(str(vector_to_upper_triangular_matrix(bv(""))), "F");
  EXPECT_EQ(str(vector_to_upper_triangular_matrix(bv("T"))), "FT/FF");
  EXPECT_EQ(str(vector_to_upper_triangular_matrix(bv("TFT"))), "FTF/FFT/FFF");
  EXPECT_EQ(str(vector_to_upper_triangular_matrix(bv("FTFFFT"))), "FFTF/FFFF/FFFT/FFFF");
  EXPECT_EQ(str(upper_triangular_matrix_to_vector(vector_to_upper_triangular_matrix(bv("FTFFFT")))),
            "FTFFFT");
  // Entries on and below the diagonal are not part of the vector.
  EXPECT_EQ(str(upper_triangular_matrix_to_vector({bv("TTF"), bv("TTT"), bv("TTT")})), "TFT");
  EXPECT_EQ(str(upper_triangular_matrix_to_vector({})), "");
  EXPECT_EQ(str(vector_to_matrix(bv("TFFT"))), "TF/FT");
  EXPECT_EQ(str(vector_to_matrix(bv(""))), "");
}

TEST(EncodingsDeathTest, MalformedLengthsPanic) {
  // A length must be n(n-1)/2; 2 and 4 fall between the valid 1, 3 and 6.
  EXPECT_PANIC(vector_to_upper_triangular_matrix(bv("TF")),
               "The length of the vector is inappropriate for a square upper-triangular matrix");
  EXPECT_PANIC(vector_to_upper_triangular_matrix(bv("TFTF")),
               "The length of the vector is inappropriate for a square upper-triangular matrix");
  EXPECT_PANIC(upper_triangular_matrix_to_vector({bv("TF")}), "Matrix must be square");
  EXPECT_PANIC(upper_triangular_matrix_to_vector({bv("TF"), bv("T")}), "Matrix must be square");
  EXPECT_PANIC(vector_to_matrix(bv("TFT")), "The length of the vector is not a perfect square");
}

TEST(GenericMoves, RepairUntilConsistentAndTestEveryIntermediateVector) {
  // Consistent when at most one position is true.
  std::vector<std::string> asked;
  auto at_most_one = [&](const BoolVector& v) {
    asked.push_back(str(v));
    int n = 0;
    for (char b : v) n += b;
    return n <= 1;
  };
  // Clearing 0 gives FTT, still two true, so the walk clears on after 0 and finds FFT and FTF. TFT
  // is repaired to TFF, and TTF has nothing after position 2 to clear.
  EXPECT_EQ(values_of([&](VectorCont k) { return a_daughter(-1, at_most_one, bv("TTT"), k); }),
            (std::vector<std::string>{"FFT", "FTF", "TFF"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"FTT", "FFT", "FTF", "TFT", "TFF", "TTF"}));
  // A lexicographic start clears only after position k.
  EXPECT_EQ(values_of([&](VectorCont k) { return a_daughter(0, at_most_one, bv("TTT"), k); }),
            (std::vector<std::string>{"TFF"}));
  auto at_least_two = [](const BoolVector& v) {
    int n = 0;
    for (char b : v) n += b;
    return n >= 2;
  };
  EXPECT_EQ(values_of([&](VectorCont k) { return a_mother(-1, at_least_two, bv("FFF"), k); }),
            (std::vector<std::string>{"TTF", "TFT", "FTT"}));
}

// At most one contact of a pair of objects may be joined. The eves are what clearing the all-true
// vector reaches once that holds.
TEST(Joined, ConsistencyAndEves) {
  using test::contacts_between;
  ContactList same_pair = contacts_between({{0, 1}, {0, 1}, {0, 1}});
  EXPECT_EQ(values_of([&](VectorCont k) { return a_polygon_joined_p_eve(same_pair, k); }),
            (std::vector<std::string>{"FFT", "FTF", "TFF"}));
  ContactList two_pairs = contacts_between({{0, 1}, {0, 1}, {1, 2}});
  EXPECT_EQ(values_of([&](VectorCont k) { return a_polygon_joined_p_eve(two_pairs, k); }),
            (std::vector<std::string>{"FTT", "TFT"}));
  ContactList distinct = contacts_between({{1, 2}, {0, 2}, {0, 1}});
  EXPECT_EQ(values_of([&](VectorCont k) { return a_polygon_joined_p_eve(distinct, k); }),
            (std::vector<std::string>{"TTT"}));
  // No contacts still give one eve, the empty vector, so a search that starts from the eves has
  // something to go on with.
  EXPECT_EQ(values_of([&](VectorCont k) { return a_polygon_joined_p_eve({}, k); }),
            (std::vector<std::string>{""}));

  EXPECT_FALSE(polygon_joined_p_consistent(contacts_between({{0, 1}, {1, 0}}), bv("TT")));
  EXPECT_TRUE(polygon_joined_p_consistent(contacts_between({{0, 1}, {1, 0}}), bv("TF")));
  // A consistent vector's joined daughters change one position each.
  EXPECT_EQ(values_of([&](VectorCont k) {
              return a_polygon_joined_p_daughter(two_pairs, bv("FTT"), k);
            }),
            (std::vector<std::string>{"FFT", "FTF"}));
  // Setting 1 gives TTF, which joins the pair (0, 1) twice, and setting more cannot mend that, so
  // TFT is the one mother.
  EXPECT_EQ(values_of([&](VectorCont k) {
              return a_lexicographic_polygon_joined_p_mother(two_pairs, bv("TFF"), k);
            }),
            (std::vector<std::string>{"TFT"}));
}

// A rigid vector has one element for each joined contact: TFTFT has three. Spread back over TFTT,
// the flags FTT land on positions 0, 2 and 3, and the unjoined position 1 stays false.
TEST(Rigid, EvesOverTheJoinedContacts) {
  EXPECT_EQ(str(polygon_rigid_p_eve(bv("TFTFT"))), "TTT");
  EXPECT_EQ(str(polygon_rigid_p_star_daughter(bv("TFTFT"))), "FFF");
  EXPECT_EQ(str(rigid_p_to_joint_w_p(bv("TFTT"), bv("FTT"))), "FFTT");
  EXPECT_EQ(str(rigid_p_to_joint_w_p(bv(""), bv(""))), "");
}

// Lets the tests write flags as text: v has one for each pair of objects, ji, jj and jw one for
// each contact. googletest builds a new fixture for each test, so crossing starts empty.
struct SameLayerFixture : ::testing::Test {
  // Three objects; crossing pairs listed as (j, i), j < i.
  std::vector<std::pair<int, int>> crossing;
  bool crosses(int j, int i) const {
    for (auto [a, b] : crossing)
      if (a == j && b == i) return true;
    return false;
  }
  std::vector<std::string> daughters(const std::string& v, const ContactList& contacts,
                                     const std::string& ji, const std::string& jj,
                                     const std::string& jw) {
    auto c = [&](int j, int i) { return crosses(j, i); };
    return values_of([&](VectorCont k) {
      return a_polygon_same_layer_p_daughter(c, bv(v), contacts, bv(ji), bv(jj), bv(jw), k);
    });
  }
  bool consistent(const std::string& v, const ContactList& contacts, const std::string& ji,
                  const std::string& jj, const std::string& jw) {
    auto c = [&](int j, int i) { return crosses(j, i); };
    return polygon_same_layer_p_consistent(c, bv(v), contacts, bv(ji), bv(jj), bv(jw));
  }
};

// Clearing (0, 1) alone leaves 0 and 1 both with 2 but not with each other, so a second pair must
// go. The results set 0, 1 and 2 apart in turn.
TEST_F(SameLayerFixture, DaughtersSeparateOneObjectAtATime) {
  EXPECT_EQ(daughters("TTT", {}, "", "", ""), (std::vector<std::string>{"FFT", "FTF", "TFF"}));
}

// Sharing a layer has to be transitive, and objects that cross or are attached at a contact may
// not share one.
TEST_F(SameLayerFixture, Consistency) {
  using test::contacts_between;
  EXPECT_TRUE(consistent("TTT", {}, "", "", ""));
  EXPECT_FALSE(consistent("TFT", {}, "", "", ""));  // (0,1) and (1,2) without (0,2)
  EXPECT_TRUE(consistent("FFT", {}, "", "", ""));
  ContactList c12 = contacts_between({{1, 2}});
  EXPECT_FALSE(consistent("FFT", c12, "F", "F", "T"));  // a rigid flag alone attaches them
  EXPECT_FALSE(consistent("FFT", c12, "T", "F", "F"));
  EXPECT_TRUE(consistent("FFT", c12, "F", "F", "F"));
  EXPECT_TRUE(consistent("TFF", c12, "T", "T", "T"));  // the joint is not between 0 and 1
  crossing = {{0, 2}};
  EXPECT_FALSE(consistent("TTT", {}, "", "", ""));
  EXPECT_TRUE(consistent("TFF", {}, "", "", ""));
}

// With 0 and 1 crossing, (0, 1) must be cleared, and transitivity then takes (0, 2) or (1, 2) as
// well. Without the crossing TTT is consistent and is its own eve.
TEST_F(SameLayerFixture, EveSeparatesCrossingObjects) {
  crossing = {{0, 1}};
  auto c = [&](int j, int i) { return crosses(j, i); };
  EXPECT_EQ(values_of([&](VectorCont k) {
              return a_polygon_same_layer_p_eve(c, {}, bv("TTT"), bv(""), bv(""), bv(""), k);
            }),
            (std::vector<std::string>{"FFT", "FTF"}));
  crossing = {};
  EXPECT_EQ(values_of([&](VectorCont k) {
              return a_polygon_same_layer_p_eve(c, {}, bv("TTT"), bv(""), bv(""), bv(""), k);
            }),
            (std::vector<std::string>{"TTT"}));
}

// Touching is closed transitively, so 0 and 2 share a layer through 1. In the second matrix object
// 2 touches nothing, and just (0, 1) is set.
TEST(Tolby, ChainsOfNonCornerTouchesJoinALayer) {
  // 0 touches 1 and 1 touches 2; 0 and 2 do not touch.
  BoolMatrix h{bv("FTF"), bv("TFT"), bv("FTF")};
  EXPECT_EQ(str(tolby_from_touching(h)), "TTT");
  BoolMatrix apart{bv("FTF"), bv("TFF"), bv("FFF")};
  EXPECT_EQ(str(tolby_from_touching(apart)), "TFF");
}

// The order inside a class is pinned too. It matches adding the elements from last to first, each
// placed before the classes it joins: for 3, 1, 5, 2, 4 the classes {1, 2} and {5, 4} stand when 3
// arrives and links them.
TEST(EquivalenceClasses, MergeOrder) {
  auto differ_by_one = [](int a, int b) { return a - b == 1 || b - a == 1; };
  using Classes = std::vector<std::vector<int>>;
  EXPECT_EQ(detail::equivalence_classesp(differ_by_one, std::vector<int>{1, 5, 2, 6}),
            (Classes{{1, 2}, {5, 6}}));
  EXPECT_EQ(detail::equivalence_classesp(differ_by_one, std::vector<int>{3, 1, 5, 2, 4}),
            (Classes{{3, 1, 2, 5, 4}}));
  EXPECT_EQ(detail::equivalence_classesp(differ_by_one, std::vector<int>{}), Classes{});
}

TEST(ContactGroups, ConnectedComponentsInTheirOrder) {
  using test::contacts_between;
  using Groups = std::vector<std::vector<int>>;
  EXPECT_EQ(contact_groups(3, contacts_between({{0, 1}})), (Groups{{0, 1}, {2}}));
  EXPECT_EQ(contact_groups(3, {}), (Groups{{0}, {1}, {2}}));
  EXPECT_EQ(contact_groups(4, contacts_between({{2, 3}, {0, 2}})), (Groups{{0, 2, 3}, {1}}));
}

}  // namespace
}  // namespace marlib

namespace marlib {
namespace {

// The same-layer moves walk bit masks; the generic moves with the
// consistency predicate must give the same values in the same order.
TEST(SameLayerMoves, MaskWalkAgreesWithThePredicate) {
  std::uint64_t seed = 12345;
  auto next = [&]() {
    // The fixed seed makes a failing round repeatable. The unsigned product wraps, and the upper
    // bits are used because the low bits of such a generator repeat after short periods.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return unsigned(seed >> 33);
  };
  // 2 to 6 objects, then some rounds of 7 (more pairs than the walks keep
  // tables for), their vectors sparser so that the generic walk stays short.
  for (int round = 0; round < 340; ++round) {
    const bool seven = round >= 300;
    int n = seven ? 7 : 2 + int(next() % 5);
    std::size_t pairs = std::size_t(n) * (n - 1) / 2;
    ContactList contacts;
    // Up to 5 contacts, fewer when both ends fall on one object. Repeats stay, so a pair may have
    // several contacts with different flags.
    for (int c = int(next() % 6); c > 0; --c) {
      int i = int(next() % n), j = int(next() % n);
      if (i == j) continue;
      contacts.push_back(test::contact_between(std::min(i, j), std::max(i, j)));
    }
    BoolVector ji(contacts.size()), jj(contacts.size()), jw(contacts.size()), v(pairs);
    for (std::size_t k = 0; k < contacts.size(); ++k) {
      ji[k] = next() % 4 == 0;
      jj[k] = next() % 4 == 0;
      jw[k] = next() % 4 == 0;
    }
    // v is drawn freely and may itself be inconsistent; the moves have to agree from such a start
    // too.
    for (auto& b : v) b = seven ? next() % 2 != 0 : next() % 4 != 0;
    std::vector<char> crossing(std::size_t(n) * n);
    for (auto& b : crossing) b = next() % 6 == 0;
    auto crosses = [&](int j, int i) { return crossing[std::size_t(j) * n + i] != 0; };
    auto p = [&](const BoolVector& w) {
      return polygon_same_layer_p_consistent(crosses, w, contacts, ji, jj, jw);
    };
    // These starts make the generic moves lexicographic. For TFT last_false is 1, so only position
    // 2 may be cleared; for an all-true v it is -1, and the lexicographic daughters are the same
    // as the plain ones.
    long last_false = last_position_vectorq(false, v), last_true = last_position_vectorq(true, v);
    EXPECT_EQ(values_of([&](VectorCont k) {
                return a_polygon_same_layer_p_daughter(crosses, v, contacts, ji, jj, jw, k);
              }),
              values_of([&](VectorCont k) { return a_daughter(-1, p, v, k); }))
        << round;
    EXPECT_EQ(values_of([&](VectorCont k) {
                return a_lexicographic_polygon_same_layer_p_daughter(crosses, v, contacts, ji, jj, jw, k);
              }),
              values_of([&](VectorCont k) { return a_daughter(last_false, p, v, k); }))
        << round;
    EXPECT_EQ(values_of([&](VectorCont k) {
                return a_polygon_same_layer_p_mother(crosses, v, contacts, ji, jj, jw, k);
              }),
              values_of([&](VectorCont k) { return a_mother(-1, p, v, k); }))
        << round;
    EXPECT_EQ(values_of([&](VectorCont k) {
                return a_lexicographic_polygon_same_layer_p_mother(crosses, v, contacts, ji, jj, jw, k);
              }),
              values_of([&](VectorCont k) { return a_mother(last_true, p, v, k); }))
        << round;
  }
}

}  // namespace
}  // namespace marlib
