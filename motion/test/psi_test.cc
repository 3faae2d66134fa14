// Motion-model records, the feature lists, the column layout and the
// motion-model files.
#include <fstream>
#include <string>

#include "core/operations.h"
#include "core/test/scratch_dir.h"
#include "motion/feature_ops.h"
#include "motion/psi.h"
#include "motion/test/feature_test_util.h"

namespace motiontest {
namespace {

using marlib::Column;
using marlib::Feature;
using marlib::FeatureSet;
using marlib::feature_index;
using marlib::feature_set_of;
using marlib::full_features;
using marlib::number_of_features;
using marlib::partial_features;
using marlib::radial_p;
using marlib::read_psis;

// Checks motion-model records from three sides: the record functions, called directly and by name
// through an Operations object; the mapping between features and column numbers; and the reader
// that turns a file of records into a list. The layout tests check column counts, the column list,
// designator lookup and the radial test against one shared column order, so a change to that order
// shows in several of them. Panics are compared as text through panic_text, whereas the file tests
// call as_program first and expect the process to exit.
std::vector<std::string> names(const Value& list) {
  std::vector<std::string> out;
  for (const Value& s : list_to_vector(list)) out.push_back(symbol_name(s));
  return out;
}

// A psi is a vector of exactly seven elements, the head symbol and six fields; one element fewer
// or more, or a list with the same contents, is refused.
TEST(PsiRecord, SevenElementsHeadedByPsiMakeAPsi) {
  EXPECT_TRUE(marlib::psi_p(rd("#(PSI 1 2 3 4 5 6)")));
  EXPECT_FALSE(marlib::psi_p(rd("#(PSI 1 2 3 4 5)")));
  EXPECT_FALSE(marlib::psi_p(rd("#(PSI 1 2 3 4 5 6 7)")));
  EXPECT_FALSE(marlib::psi_p(rd("(PSI 1 2 3 4 5 6)")));
  // The arguments land behind the PSI head in the order given, so callers depend on their
  // positions. The symbol read as walk prints in upper case.
  Value p = marlib::make_psi(rd("walk"), kNil, Value(1), rd("#()"), rd("#()"), rd("#()"));
  EXPECT_EQ(w(p), "#(PSI WALK () 1 #() #() #())");
  // The setter changes the record p itself, so the next read through p gives 2 in place of the 1
  // it was made with.
  marlib::set_psi_kk(p, Value(2));
  EXPECT_EQ(w(marlib::psi_kk(p)), "2");
  // These vectors have the right head but only six elements. Accessor and setter both panic, each
  // with its own operation name in the text.
  EXPECT_EQ(panic_text([] { marlib::psi_features(rd("#(PSI 1 2 3 4 5)")); }), "PSI-FEATURES error");
  EXPECT_EQ(panic_text([] { marlib::set_psi_b(rd("#(PSI 1 2 3 4 5)"), Value(0)); }), "SET-PSI-B! error");
}

TEST(PsiRecord, ByNameInTheConsole) {
  Operations ops;
  marlib::register_feature_operations(ops);
  auto call = [&](const char* name, std::vector<Value> args) {
    // An unknown name is recorded as a failure and yields a default Value, so the test names the
    // missing operation instead of dereferencing a null pointer.
    const Operation* op = ops.find(name);
    if (!op) ADD_FAILURE() << "no operation " << name;
    return op ? Operations::apply(*op, args) : Value();
  };
  Value p = call("make-psi", {rd("walk"), rd("#F"), Value(1), rd("#()"), rd("#()"), rd("#(1.)")});
  EXPECT_TRUE(call("psi?", {p}).truthy());
  call("set-psi-kk!", {p, Value(2)});
  EXPECT_EQ(w(call("psi-kk", {p})), "2");
  EXPECT_EQ(w(call("psi-b", {p})), "#(1.)");
  // eq_p asks for identity: the global must hold the very list object that full_features returns,
  // not an equal copy.
  EXPECT_TRUE(eq_p(ops.find_global("*full-features*")->get(), full_features()));
  EXPECT_TRUE(eq_p(ops.find_global("*partial-features*")->get(), partial_features()));
  EXPECT_EQ(panic_text([&] { call("local-set-psi-a!", {Value(3), Value(0)}); }), "LOCAL-SET-PSI-A! error");
}

TEST(PsiFeatureLists, FullAndPartialInTableOrder) {
  std::vector<std::string> full = names(full_features());
  ASSERT_EQ(full.size(), 18u);
  EXPECT_EQ(full[0], "MAGNITUDE-OF-THE-VELOCITY-VECTOR");
  EXPECT_EQ(full[13], "MOUTHFUL");
  EXPECT_EQ(full[17], "FINITE-DIFFERENCE-OF-MOUTHFUL");
  for (int n = 0; n < 18; ++n) EXPECT_EQ(full[std::size_t(n)], marlib::feature_table()[std::size_t(n)].name);
  std::vector<std::string> partial = names(partial_features());
  std::vector<std::string> expected;
  // Rows are counted from 1 here and in the layout tests, the vector from 0, so row 16 is
  // full[15].
  for (int row : {1, 2, 6, 7, 11, 12, 15, 16}) expected.push_back(full[std::size_t(row - 1)]);
  EXPECT_EQ(partial, expected);
  // The lists are made once: the same object every time.
  EXPECT_TRUE(eq_p(full_features(), full_features()));
}

TEST(PsiLayout, ColumnCounts) {
  FeatureSet all = feature_set_of(full_features()), part = feature_set_of(partial_features());
  // The full list gives 10 columns per object and 10 per unordered pair: rows 11 to 18 for the
  // later object against the earlier one, and rows 14 and 18 again for the reverse. That makes 10,
  // then 2·10 + 10 = 30, then 3·10 + 3·10 = 60.
  EXPECT_EQ(number_of_features(1, all), 10);
  EXPECT_EQ(number_of_features(2, all), 30);
  EXPECT_EQ(number_of_features(3, all), 60);
  EXPECT_EQ(number_of_features(1, part), 4);
  // The partial list has four per-object rows and four pair rows with no reverse, so two objects
  // give 2·4 + 4 = 12.
  EXPECT_EQ(number_of_features(2, part), 12);
  EXPECT_EQ(number_of_features(0, all), 0);
  // MOUTHFUL is kept for both orders of a pair, so two objects give 2. Repeating the name adds
  // nothing, and an unknown name counts as no feature.
  EXPECT_EQ(w(number_of_features(Value(2), rd("(MOUTHFUL)"))), "2");
  EXPECT_EQ(w(number_of_features(Value(2), rd("(MOUTHFUL MOUTHFUL FOO)"))), "2");
  EXPECT_EQ(w(number_of_features(Value(2), rd("(FOO BAR)"))), "0");
  for (int kk = 0; kk <= 4; ++kk)
    EXPECT_EQ(int(marlib::column_layout(kk, all).size()), number_of_features(kk, all)) << kk;
}

// The layout of two objects and all 18 features, column by column.
TEST(PsiLayout, ThirtyColumnsForTwoObjects) {
  std::vector<Column> columns = marlib::column_layout(2, feature_set_of(full_features()));
  ASSERT_EQ(columns.size(), 30u);
  // Column::feature counts from 0, hence row - 1. A j of -1 marks a column that concerns one
  // object only.
  auto expect = [&](int n, int row, int i, int j) {
    EXPECT_EQ(int(columns[std::size_t(n)].feature), row - 1) << "column " << n;
    EXPECT_EQ(columns[std::size_t(n)].i, i) << "column " << n;
    EXPECT_EQ(columns[std::size_t(n)].j, j) << "column " << n;
  };
  for (int n = 0; n < 10; ++n) expect(n, n + 1, 0, -1);
  expect(10, 14, 0, 1);
  expect(11, 18, 0, 1);
  // Both loops use row n - 11: columns 12 to 21 are object 1's own rows 1 to 10, and columns 22 to
  // 29 are rows 11 to 18 with object 0.
  for (int n = 12; n < 22; ++n) expect(n, n - 11, 1, -1);
  for (int n = 22; n < 30; ++n) expect(n, n - 11, 1, 0);

  // With the partial list: object 0's rows 1, 2, 6, 7, object 1's, then the
  // pair (1, 0) rows 11, 12, 15, 16.
  std::vector<Column> part = marlib::column_layout(2, feature_set_of(partial_features()));
  std::vector<int> rows;
  for (const Column& c : part) rows.push_back(int(c.feature) + 1);
  EXPECT_EQ(rows, (std::vector<int>{1, 2, 6, 7, 1, 2, 6, 7, 11, 12, 15, 16}));
  // Object 0 has no pair columns here, since rows 14 and 18 are not in the partial list, so the
  // first pair column is 2·4 = 8.
  EXPECT_EQ(part[8].i, 1);
  EXPECT_EQ(part[8].j, 0);
}

// A designator must match a column exactly: the feature, its object and, for a pair feature, the
// other object. A wrong count of numbers, an inexact 1., an object number not below kk, an object
// paired with itself and a bare symbol all end in the same panic.
TEST(PsiLayout, FeatureIndexOfDesignators) {
  Value all = full_features();
  // MOUTHFUL is row 14, so (MOUTHFUL 1 0) is object 1's first column 12, plus its ten own rows,
  // plus the three pair rows before it: 25. The distance feature is row 11, which exists only with
  // the later object first, so 0 1 is not found.
  struct Case {
    const char* designator;
    int kk;
    const char* result;  // a column number or the panic
  } cases[] = {
      {"(MAGNITUDE-OF-THE-VELOCITY-VECTOR 0)", 2, "0"},
      {"(MAGNITUDE-OF-THE-VELOCITY-VECTOR 1)", 2, "12"},
      {"(ANGULAR-VELOCITY 1)", 2, "14"},
      {"(DISTANCE-BETWEEN-ELLIPSE-CENTRES 1 0)", 2, "22"},
      {"(DISTANCE-BETWEEN-ELLIPSE-CENTRES 0 1)", 2, "Feature not found"},
      {"(DISTANCE-BETWEEN-ELLIPSE-CENTRES 1 1)", 2, "Feature not found"},
      {"(MOUTHFUL 0 1)", 2, "10"},
      {"(MOUTHFUL 1 0)", 2, "25"},
      {"(MOUTHFUL 1 1)", 2, "Feature not found"},
      {"(FINITE-DIFFERENCE-OF-MOUTHFUL 1 0)", 2, "29"},
      {"(MAGNITUDE-OF-THE-VELOCITY-VECTOR 2)", 2, "Feature not found"},
      {"(MAGNITUDE-OF-THE-VELOCITY-VECTOR 1.)", 2, "Feature not found"},
      {"(MAGNITUDE-OF-THE-VELOCITY-VECTOR 1 0)", 2, "Feature not found"},
      {"(MOUTHFUL 1)", 2, "Feature not found"},
      {"(FOO 1)", 2, "Feature not found"},
      {"MOUTHFUL", 2, "Feature not found"},
      // Three objects: groups of 14, 20 and 26 columns; object 2's pair
      // columns with object 1 are the last eight.
      {"(MAGNITUDE-OF-THE-VELOCITY-VECTOR 1)", 3, "14"},
      {"(MAGNITUDE-OF-THE-VELOCITY-VECTOR 2)", 3, "34"},
      {"(DISTANCE-BETWEEN-ELLIPSE-CENTRES 2 1)", 3, "52"},
      {"(MOUTHFUL 0 2)", 3, "12"},
  };
  for (const Case& c : cases) {
    // The first call only finds out whether there is a panic; the second fetches the number. This
    // lets one table hold both kinds of outcome as text.
    std::string got = panic_text([&] { (void)feature_index(rd(c.designator), Value(c.kk), all); });
    if (got == "(no panic)") got = w(feature_index(rd(c.designator), Value(c.kk), all));
    EXPECT_EQ(got, c.result) << c.designator << " kk " << c.kk;
  }
  // A feature not in the list has no column.
  EXPECT_EQ(panic_text([] { feature_index(rd("(MOUTHFUL 0 1)"), Value(2), partial_features()); }),
            "Feature not found");
  // The number depends on the list: this feature, row 12, is column 23 with the full list, but
  // here only the eight per-object columns and row 11 come before it.
  EXPECT_EQ(w(feature_index(rd("(ORIENTATION-OF-THE-VECTOR-BETWEEN-ELLIPSE-CENTRES 1 0)"), Value(2),
                            partial_features())),
            "9");
}

// With two objects the valid indices are 0 to 29; 30, -1 and the fraction 1.5 panic instead of
// being rounded or clipped. Column 29 is row 18, a radial feature, and column 26 is row 15, which
// is not.
TEST(PsiLayout, RadialColumns) {
  Value all = full_features();
  struct Case {
    const char* index;
    const char* result;
  } cases[] = {{"0", "#F"},  {"1", "#T"},  {"2", "#T"},  {"3", "#F"}, {"6", "#T"},
               {"10", "#T"}, {"22", "#F"}, {"26", "#F"}, {"29", "#T"}, {"30", "Feature index out of bounds"},
               {"-1", "Feature index out of bounds"}, {"1.5", "Feature index out of bounds"}};
  for (const Case& c : cases) {
    std::string got = panic_text([&] { (void)radial_p(Value(2), all, rd(c.index)); });
    if (got == "(no panic)") got = radial_p(Value(2), all, rd(c.index)) ? "#T" : "#F";
    EXPECT_EQ(got, c.result) << c.index;
  }
  // The ten angle features, wherever they sit.
  FeatureSet set = feature_set_of(all);
  std::vector<Column> columns = marlib::column_layout(3, set);
  int radial = 0;
  for (std::size_t n = 0; n < columns.size(); ++n) {
    bool r = radial_p(3, set, long(n));
    EXPECT_EQ(r, marlib::feature_info(columns[n].feature).radial);
    radial += r;
  }
  // Per object: rows 2, 3, 7, 8; per pair: 12, 13, 16, 17 (3 unordered
  // pairs) and 14, 18 (6 ordered pairs).
  EXPECT_EQ(radial, 3 * 4 + 3 * 4 + 6 * 2);
}

class PsiFile : public ::testing::Test {
 protected:
  void SetUp() override { as_program(); }
  void write(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // test reads the file.
    std::ofstream(dir_.path(name)) << text;
  }
  std::string path(const std::string& name) { return dir_.path(name); }
  caldratest::ScratchDir dir_;
};

// The psis file of a walking model, read back as the records it holds.
TEST_F(PsiFile, RoundTripOfRecords) {
  // The three records cover the three forms of the features field, #F, a list and #T, and three
  // kinds of name: a symbol, a list and a number.
  const std::string walk =
      "#(PSI walk #F 1 #(#((CONTINUOUS 25. 2.) (RADIAL 0.1 5.) (CONTINUOUS 0.5 1.) (RADIAL 0 1))) #(#(1.)) #(1))";
  const std::string pair =
      "#(PSI (two objects) (MOUTHFUL FOO) 2 #(#((RADIAL -1. 2.) (RADIAL 1. 2.))) #(#(1.)) #(1.))";
  const std::string full =
      "#(PSI 7 #T 1 #(#((CONTINUOUS 0 1))) #(#(0.9 0.1) #(0.1 0.9)) #(0.5 0.5))";
  write("models.psis", "(" + walk + "\n " + pair + "\n " + full + ")\n");

  std::vector<Value> psis = list_to_vector(read_psis(path("models.txt")));
  ASSERT_EQ(psis.size(), 3u);
  for (const Value& p : psis) EXPECT_TRUE(marlib::psi_p(p));

  // #F stands for the partial list, #T for the full one: the lists
  // themselves; every other field is the value read.
  EXPECT_TRUE(eq_p(marlib::psi_features(psis[0]), partial_features()));
  EXPECT_TRUE(eq_p(marlib::psi_features(psis[2]), full_features()));
  // The expected record is read from the same text with only its features replaced, so equal_p
  // would show a change in any other field.
  Value fresh = rd(walk);
  marlib::set_psi_features(fresh, partial_features());
  EXPECT_TRUE(equal_p(psis[0], fresh));
  EXPECT_EQ(w(marlib::psi_parameters(psis[0])),
            "#(#((CONTINUOUS 25. 2.) (RADIAL 0.1 5.) (CONTINUOUS 0.5 1.) (RADIAL 0 1)))");
  EXPECT_EQ(w(marlib::psi_b(psis[0])), "#(1)");
  EXPECT_EQ(w(marlib::psi_name(psis[2])), "7");

  // A record with a list of features comes back as it was written.
  EXPECT_EQ(w(psis[1]), "#(PSI (TWO OBJECTS) (MOUTHFUL FOO) 2 #(#((RADIAL -1. 2.) (RADIAL 1. 2.))) #(#(1.)) #(1.))");
}

TEST_F(PsiFile, PathnamesGetTheExtensionReplaced) {
  write("models.psis", "(#(PSI a #T 1 #() #() #()))");
  std::filesystem::create_directory(path("dir.v2"));
  // The dot in dir.v2 belongs to the directory, so the extension must be looked for in the last
  // component only. Two records here tell this file from the one above.
  write("dir.v2/models.psis", "(#(PSI b #F 1 #() #() #()) #(PSI c #F 1 #() #() #()))");
  for (const char* name : {"models", "models.psis", "models.txt"})
    EXPECT_EQ(w(marlib::psi_name(car(read_psis(path(name))))), "A") << name;
  Value two = read_psis(path("dir.v2/models"));
  ASSERT_EQ(length(two), 2u);
  EXPECT_EQ(w(marlib::psi_name(car(two))), "B");
  EXPECT_EQ(w(marlib::psi_name(car(cdr(two)))), "C");
  // A file holding an empty list is valid and gives the empty list, unlike a file with no text at
  // all.
  write("empty-list.psis", "()");
  EXPECT_TRUE(null_p(read_psis(path("empty-list"))));
}

TEST_F(PsiFile, BadFilesAndPathnamesStop) {
  EXPECT_EXIT(read_psis("-"), ::testing::ExitedWithCode(255), exact_text("motiontest: Invalid pathname\n"));
  // One bad record stops the whole read, even after a good one; the message is the one the
  // features accessor gives for a non-psi.
  write("bad.psis", "(#(PSI a #T 1 #() #() #()) #(NOT-A-PSI))");
  EXPECT_EXIT(read_psis(path("bad")), ::testing::ExitedWithCode(255), exact_text("motiontest: PSI-FEATURES error\n"));
  // An empty file reads as the end-of-file value, which is not a list.
  write("empty.psis", "");
  EXPECT_EXIT(read_psis(path("empty")), ::testing::ExitedWithCode(1), "CAR");
  EXPECT_EXIT(read_psis(path("missing")), ::testing::ExitedWithCode(1), "missing.psis");
}

}  // namespace
}  // namespace motiontest
