// The stability operations as the console calls them: records, points,
// segments and polygons converted at the entry, the simplex variants
// changing their tableau in place.
#include "stability/console_ops.h"

#include <gtest/gtest.h>

#include "core/printer.h"
#include "core/test/console_cases.h"

namespace marlib {
namespace {

using caldrakit::Value;

const caldrakit::Operations& table() { return caldratest::registered_operations<register_stability_operations>(); }

TEST(StabilityConsoleOps, CallsThroughTheTable) {
  const caldratest::ConsoleCase cases[] = {
      {"midpoint", "(#(LINE-SEGMENT #(0 0) #(2 2)))", "#(1. 1.)"},
      {"swap-endpoints", "(#(LINE-SEGMENT #(0 0) #(2 2)))", "#(LINE-SEGMENT #(2 2) #(0 0))"},
      {"point-touches-point?", "(#(0 0) #(2 0) 3.0)", "#T"},
      {"point-touches-point?", "(#(0 0) #(4 0) 3.0)", "#F"},
      {"transitive-closure", "(#(#(#f #t #f) #(#f #f #t) #(#f #f #f)))", "#(#(#F #T #T) #(#F #F #T) #(#F #F #F))"},
      {"vector-remove", "(#(a b c) 1)", "#(A C)"},
      {"matrix-append", "(#(#(#(1) #(2)) #(#(3) #(4))))", "#(#(1 3) #(2 4))"},
      {"lp-solve-consistent?", "((#(1 0)) () #(0 1))", "#T"},
      {"numrec-consistent?", "((#(1 0)) () #(0 1))", "#T"},
      {"make-contact", "(#(0 10) #(LINE-SEGMENT #(10 10) #(0 10)) #(LINE-SEGMENT #(0 20) #(0 10)) 0 1)",
       "#(CONTACT #(0 10) #(LINE-SEGMENT #(10 10) #(0 10)) #(LINE-SEGMENT #(0 20) #(0 10)) 0 1)"},
      {"kinematic-model-ground?", "(#(KINEMATIC-MODEL #(#(#F)) #() #() #() #(#T)))", "#(#T)"},
      {"all-contacts", "((#(#(0 0) #(10 0) #(10 10) #(0 10)) #(#(20 0) #(30 0) #(30 10) #(20 10))) 3.0)", "()"},
  };
  caldratest::expect_console_cases(table(), cases);
}

TEST(StabilityConsoleOps, SimplexChangesItsTableau) {
  // Maximise x subject to x <= 2: one pivot.
  Value tableau = caldrakit::read_from_string("#(#(0 1) #(2 -1) #(0 0))");
  Value r = caldratest::apply_operation(table(), "patched-simplex", {tableau, Value(1), Value(0), Value(0)});
  EXPECT_TRUE(caldrakit::pair_p(r)) << caldrakit::write_to_string(r);
  EXPECT_EQ(caldrakit::number_value(caldrakit::vector_ref(caldrakit::vector_ref(tableau, 0), 0)), 2.0)
      << caldrakit::write_to_string(tableau);
}

}  // namespace
}  // namespace marlib
