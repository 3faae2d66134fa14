// The library's parameters and the state that its operations set are
// globals a script may assign: set! one in the console and it reads back;
// a value of the wrong kind is the global's own error.  The globals that
// are constants, or that describe buffers the library has allocated, stay
// read-only.
#include <gtest/gtest.h>

#include <string>

#include "console/test/console_table.h"
#include "language/test/run_console.h"

namespace caldrakit {
namespace {

struct Assignment {
  const char* global;
  const char* value;    // an expression
  const char* printed;  // the global read back, as write prints it
};

const Assignment kAssignments[] = {
    // Thresholds of the line finder (squares of distances).
    {"*line-threshold*", "16", "16"},
    {"*neighbour-threshold*", "2.5", "2.5"},
    {"*length-threshold*", "100", "100"},
    {"*point-proximity-threshold*", "9", "9"},
    // Parameters of model location.
    {"*focal-length*", "800.5", "800.5"},
    {"*llocate-epsilon*", "3", "3"},
    {"*maximum-posit-iterations*", "12", "12"},
    {"*posit-convergence-threshold*", "0.5", "0.5"},
    // The EM grouping's best fit so far.
    {"*best-log-likelihood*", "-12.5", "-12.5"},
    // The library's scratch directory and the program's name.
    {"*tmp*", "\"/var/tmp\"", "\"/var/tmp\""},
    {"*program*", "\"caldra\"", "\"caldra\""},
    // The force-dynamic tables and the contacts of a movie, as DOWNLOAD!
    // and the precompute operations set them.
    {"*contacts*", "'#(())", "#(())"},
    {"*supports?*", "'#(#(#(#t #f)))", "#(#(#(#T #F)))"},
    {"*contacts?*", "'#(#(#(#f #t #t)))", "#(#(#(#F #T #T)))"},
    {"*attached?*", "'#(#(#(#f)))", "#(#(#(#F)))"},
    // The model search's cache, emptied by the programs.
    {"*kinematic-models-cache*", "'(())", "(())"},
    // The compute services and servers.
    {"*services*", "'()", "()"},
    {"*servers*", "(list (make-server #f \"localhost\" 7000 #f #f))", "(#(SERVER #F \"localhost\" 7000 #F #F))"},
    // The cache of spoken words.
    {"*spoken-word-cache*", "'((\"english/up\" . 1))", "((\"english/up\" . 1))"},
};

TEST(SettableGlobals, SetInTheConsoleAndReadBack) {
  const Operations& table = console_table();
  std::string script, expected;
  for (const Assignment& a : kAssignments) {
    const GlobalVariable* g = table.find_global(a.global);
    ASSERT_NE(g, nullptr) << a.global;
    EXPECT_TRUE(bool(g->set)) << a.global << " has no setter";
    script += std::string("(set! ") + a.global + " " + a.value + ")\n(write " + a.global + ")\n(newline)\n";
    expected += std::string(a.printed) + "\n";
  }
  Transcript t = run_caldrakit({"-q", "-nh", "-np"}, script);
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.status, 0);
  // Line by line, so that a failure names its global.
  std::size_t at_out = 0, at_expected = 0;
  for (const Assignment& a : kAssignments) {
    std::size_t end_out = t.out.find('\n', at_out), end_expected = expected.find('\n', at_expected);
    std::string got = end_out == std::string::npos ? "" : t.out.substr(at_out, end_out - at_out);
    EXPECT_EQ(got, expected.substr(at_expected, end_expected - at_expected)) << a.global;
    at_out = end_out == std::string::npos ? t.out.size() : end_out + 1;
    at_expected = end_expected + 1;
  }
}

// The operations read what set! stored, not a copy of their own.
TEST(SettableGlobals, TheOperationsUseTheAssignedValue) {
  struct Case {
    const char* before;  // the form, evaluated before and after the assignment
    const char* assignment;
    const char* out;
  };
  const Case cases[] = {
      {"(neighbours? #(0 0) #(5 5))", "(set! *neighbour-threshold* 50)", "#F\n#T\n"},
      {"(over-threshold-length? (make-line-segment #(0 0) #(5 0)))", "(set! *length-threshold* 9)", "#F\n#T\n"},
      {"(tmp \"x\")", "(set! *tmp* \"/var/tmp\")", "\"/tmp/x\"\n\"/var/tmp/x\"\n"},
  };
  for (const Case& c : cases) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"},
                                 std::string(c.before) + "\n" + c.assignment + "\n" + c.before + "\n");
    EXPECT_EQ(t.out, c.out) << c.assignment;
    EXPECT_EQ(t.status, 0) << c.assignment;
  }
}

TEST(SettableGlobals, AValueOfTheWrongKindIsAnError) {
  struct Case {
    const char* form;
    const char* first_line;
  };
  const Case cases[] = {
      {"(set! *line-threshold* 'far)", "***** *LINE-THRESHOLD* Argument is not a NUMBER: FAR"},
      {"(set! *maximum-posit-iterations* \"30\")", "***** *MAXIMUM-POSIT-ITERATIONS* Argument is not a NUMBER: \"30\""},
      {"(set! *best-log-likelihood* #f)", "***** *BEST-LOG-LIKELIHOOD* Argument is not a NUMBER: #F"},
      {"(set! *tmp* 'tmp)", "***** *TMP* Argument is not a STRING: TMP"},
      {"(set! *servers* 5)", "***** *SERVERS* Argument is not a LIST: 5"},
      {"(set! *services* '(a . b))", "***** *SERVICES* Argument is not a LIST: (A . B)"},
      {"(set! *spoken-word-cache* #(1))", "***** *SPOKEN-WORD-CACHE* Argument is not a LIST: #(1)"},
      {"(set! *kinematic-models-cache* 'none)", "***** *KINEMATIC-MODELS-CACHE* Argument is not a LIST: NONE"},
  };
  for (const Case& c : cases) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, std::string(c.form) + "\n");
    EXPECT_EQ(t.err.substr(0, t.err.find('\n')), c.first_line) << c.form;
    EXPECT_EQ(t.status, 1) << c.form;
  }
}

// Constants, and globals whose values size buffers or vectors of the
// library (the frame geometry, the EM fit's group count), cannot be set.
TEST(SettableGlobals, ConstantsAndSizesStayReadOnly) {
  const char* const read_only[] = {"*m*", "*meteor-height*", "*meteor-width*", "*max-red*", "*max-hue*", "pi",
                                   "*full-features*", "*color-cube*"};
  for (const char* name : read_only) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, std::string("(set! ") + name + " 1)\n");
    EXPECT_EQ(t.err.substr(0, t.err.find('\n')),
              "***** SET! Variable cannot be assigned: " + Operations::upper_case(name))
        << name;
    EXPECT_EQ(t.status, 1) << name;
  }
}

}  // namespace
}  // namespace caldrakit
