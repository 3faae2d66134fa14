// The motion operations as the console calls them: by name, with values.
#include <string>
#include <vector>

#include "core/operations.h"
#include "core/reader.h"
#include "motion/console_ops.h"
#include "motion/test/test_util.h"

namespace motiontest {
namespace {

// Evaluates a call whose arguments are values or the results of earlier
// calls held in `vars` ($0, $1, ...).
class Console {
 public:
  Console() { marlib::register_motion_operations(ops_); }
  // The text is read as data, not evaluated: the first element names the operation, the rest are
  // passed as they stand, and only symbols beginning with $ are replaced.
  Value call(const std::string& text) {
    std::vector<Value> form;
    for (Value p = read_from_string(text); pair_p(p); p = cdr(p)) form.push_back(car(p));
    std::vector<Value> args;
    for (std::size_t k = 1; k < form.size(); ++k) {
      Value a = form[k];
      // "$12" becomes index 12 into vars_, so a reference must name a call already made on this
      // Console.
      if (symbol_p(a) && symbol_name(a)[0] == '$') a = vars_[std::stoul(symbol_name(a).substr(1))];
      args.push_back(a);
    }
    const Operation* op = ops_.find(symbol_name(form[0]));
    if (!op) throw std::runtime_error("no operation " + text);
    Value result = Operations::apply(*op, args);
    // Every completed call takes a number, also one that returns #F or goes through text();
    // inserting a call shifts all later $ references.
    vars_.push_back(result);
    return result;
  }
  std::string text(const std::string& call_text) { return w(call(call_text)); }

 private:
  Operations ops_;
  std::vector<Value> vars_;
};

TEST(MotionConsole, TheHandModelByName) {
  Console c;
  c.call("(allocate-model 1 2)");                                  // $0
  EXPECT_EQ(c.text("(set-model-feature-type-continuous! $0 0 1)"), "#F");
  c.call("(set-model-parameter! $0 0 0 0 0)");
  c.call("(set-model-parameter! $0 0 0 1 1)");
  c.call("(set-model-parameter! $0 1 0 0 10)");
  c.call("(set-model-parameter! $0 1 0 1 1)");
  c.call("(set-model-a! $0 0 0 0.9)");
  c.call("(set-model-a! $0 0 1 0.1)");
  c.call("(set-model-a! $0 1 0 0.1)");
  c.call("(set-model-a! $0 1 1 0.9)");
  c.call("(set-model-b! $0 0 0.5)");
  c.call("(set-model-b! $0 1 0.5)");                               // $11
  c.call("(allocate-rmat 1 2)");                                   // $12
  c.call("(rmat-set! $12 0 0 0)");
  c.call("(rmat-set! $12 0 1 10.)");
  EXPECT_EQ(c.text("(rmat-get $12 0 1)"), "10.");                  // $15
  Value ll = c.call("(model-log-likelihood $0 $12)");              // $16
  // About ln 0.5 + ln 0.1 − ln 2π: start in state 0, move to state 1, with the samples 0 and 10
  // each on its state's mean. The other paths add next to nothing.
  EXPECT_NEAR(flonum_value(ll), -4.833609120839489, 1e-12);
  c.call("(best-state-sequence $0 $12)");                          // $17
  EXPECT_EQ(c.text("(state-path-ref $17 1)"), "1");
  EXPECT_EQ(c.text("(state-path-length $17)"), "2");
  EXPECT_EQ(c.text("(model-uu $0)"), "2");
  EXPECT_EQ(c.text("(negate-ellipse #(ELLIPSE 1 2.5 0.5 3 1))"), "#(ELLIPSE -1 -2.5 -0.5 -3 -1)");
  // Freed last, since the calls above still use $0.
  EXPECT_EQ(c.text("(free-model $0)"), "#F");
}

TEST(MotionConsoleDeathTest, WrongArgumentCounts) {
  Console c;
  // The operation takes two arguments, as in the test above. The call runs in a child process, so
  // its exit with status 1 leaves the test program running.
  EXPECT_EXIT(c.call("(allocate-rmat 1)"), testing::ExitedWithCode(1),
              leading_text("***** APPLY Wrong number of arguments to ALLOCATE-RMAT\n"));
}

}  // namespace
}  // namespace motiontest
