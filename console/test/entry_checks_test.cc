// Operations that hand counts, indices, sizes or held state to native code
// refuse what the native code cannot take: each case is a script of
// caldrakit that stops with the operation's run-time error ("***** OP
// message" as the first line of standard error) and status 1, where it
// read outside a buffer or through a null pointer before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/test/run_console.h"

namespace caldrakit {
namespace {

struct EntryCase {
  const char* what;
  const char* forms;
  const char* error;  // the first line of standard error
};

void expect_entry_errors(const std::vector<EntryCase>& cases) {
  for (const EntryCase& c : cases) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, std::string(c.forms) + "\n");
    EXPECT_EQ(t.status, 1) << c.what << "\n" << t.err;
    EXPECT_EQ(t.err.substr(0, t.err.find('\n')), c.error) << c.what;
  }
}

// A grey image of 5 x 4 (columns x rows), all 9.
#define IMAGE "#(PGM #T 255 #(#(9 9 9 9 9) #(9 9 9 9 9) #(9 9 9 9 9) #(9 9 9 9 9)))"

TEST(EntryChecks, ActiveContours) {
  expect_entry_errors({
      {"get-contour before any contour was passed", "(get-contour '(1 2))",
       "***** GET-CONTOUR No contour has been passed: (1 2)"},
      {"get-contour longer than the contour passed", "(pass-contour! '(#(1 1))) (get-contour '(1 2))",
       "***** GET-CONTOUR Argument is longer than the contour passed: (1 2)"},
      {"get-contour of something else than a list", "(pass-contour! '(#(1 1))) (get-contour 3)",
       "***** GET-CONTOUR Argument is not a LIST: 3"},
      {"closed-snake with a point outside the image",
       "(closed-snake " IMAGE " 1 '(#(1 1) #(50 50) #(2 2)) 1 1 1 1 1)",
       "***** CLOSED-SNAKE Point is not inside the image: #(50 50)"},
      {"closed-snake with a point left of the image", "(closed-snake " IMAGE " 1 '(#(-1 1) #(2 2)) 1 1 1 1 1)",
       "***** CLOSED-SNAKE Point is not inside the image: #(-1 1)"},
      {"open-snake with a point on the last column, whose gradient reads past it",
       "(open-snake " IMAGE " 0 '(#(1 1) #(4 1)) 1 1 1 1 1)",
       "***** OPEN-SNAKE Point is not inside the image: #(4 1)"},
      {"open-snake with a negative window", "(open-snake " IMAGE " -1 '(#(1 1) #(2 1)) 1 1 1 1 1)",
       "***** OPEN-SNAKE Argument is not a non-negative INTEGER: -1"},
      {"open-step before set-pgm!", "(pass-contour! '(#(1 1) #(2 2))) (open-step " IMAGE " 1 '(#(1 1) #(2 2)) 1 1 1 1 1)",
       "***** OPEN-STEP No image has been set: " IMAGE},
      {"open-step on an image of another size than the one set",
       "(set-pgm! #(PGM #T 255 #(#(9 9) #(9 9)))) (pass-contour! '(#(0 0))) (open-step " IMAGE
       " 1 '(#(0 0)) 1 1 1 1 1)",
       "***** OPEN-STEP Argument is not of the size of the image set: " IMAGE},
      {"open-step with more points than were passed",
       "(set-pgm! " IMAGE ") (pass-contour! '(#(1 1))) (open-step " IMAGE " 1 '(#(1 1) #(2 2)) 1 1 1 1 1)",
       "***** OPEN-STEP Argument is longer than the contour passed: (#(1 1) #(2 2))"},
  });
}

TEST(EntryChecks, CountsAndIndices) {
  expect_entry_errors({
      {"k->i of fewer than two objects, which looped without end", "(k->i 0 1)",
       "***** K->I Argument is out of range: 1"},
      {"k->i of a negative position", "(k->i -1 4)", "***** K->I Index is not in bounds: -1"},
      {"k->j past the last pair", "(k->j 6 4)", "***** K->J Index is not in bounds: 6"},
      {"log-gamma of a number so large that x - 1 is x, which looped without end", "(log-gamma 1e300)",
       "***** LOG-GAMMA Argument is out of range: 1e+300"},
      {"an identity matrix of more elements than a vector can hold", "(identity-matrix 536870911)",
       "***** IDENTITY-MATRIX Argument is out of range: 536870911"},
      {"a test image of more pixels than a vector can hold", "(n-by-n-ppm 536870911)",
       "***** N-BY-N-PPM Argument is out of range: 536870911"},
  });
}

// Standard output past the file-size limit: the failure is reported once,
// where the report's own flush of the output that failed ran into the same
// failure again and again until the stack overflowed.
TEST(EntryChecks, StandardOutputThatFailsIsReportedOnce) {
  const struct {
    const char* what;
    const char* forms;
  } cases[] = {
      {"a long text", "(for-each-n (lambda (i) (display \"a text of 20 letters\")) 1000)"},
      {"a cyclic vector, written without end", "(define v (vector 1)) (vector-set! v 0 v) (write v)"},
  };
  for (const auto& c : cases) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, std::string(c.forms) + "\n", nullptr, "", "4096");
    EXPECT_EQ(t.status, 1) << c.what;
    EXPECT_EQ(t.err.substr(0, t.err.find('\n')), "***** WRITE-CHAR File too large: \"-\"") << c.what;
    EXPECT_LE(t.out.size(), 4096u) << c.what;
  }
}

}  // namespace
}  // namespace caldrakit
