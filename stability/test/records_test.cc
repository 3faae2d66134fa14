// The contact and kinematic-model records as values.
#include <gtest/gtest.h>

#include "core/printer.h"
#include "core/reader.h"
#include "stability/records.h"
#include "stability/test/scenes.h"

namespace marlib::test {
namespace {

using caldrakit::read_from_string;
using caldrakit::write_to_string;

// Takes contacts and kinematic models from C++ structs to tagged vector values, on to text, and
// back again. The round trips compare both the exact text and the struct read back, so the order
// of the fields and the kind of each number are fixed. The later tests feed hand-written values to
// the readers, predicates and accessors, where a value of the wrong length is either answered with
// false or ends the process with a message naming the accessor.
TEST(Records, ContactTextRoundTrip) {
  // Integer and float points are mixed on purpose: the zero of pt(5.5, 0) is written 0. and the
  // zeros of ipt(0, 0) plain 0.
  Contact c{pt(5.5, 0), LineSegment(ipt(8, -6), ipt(5, 0)), LineSegment(ipt(0, 0), pt(10, 0)), 0, 1};
  std::string text = write_to_string(contact_to_value(c));
  EXPECT_EQ(text, "#(CONTACT #(5.5 0.) #(LINE-SEGMENT #(8 -6) #(5 0)) #(LINE-SEGMENT #(0 0) #(10. 0.)) 0 1)");
  Contact back = contact_from_value(read_from_string(text));
  EXPECT_TRUE(back == c);
  EXPECT_EQ(write_to_string(contact_to_value(back)), text) << "integers stay integers, floats floats";
}

TEST(Records, ModelTextRoundTrip) {
  // Two objects and three contacts: the layer matrix is 2 by 2, each joint vector has 3 flags and
  // the ground vector 2.
  KinematicModel m = empty_model(2, 3);
  m.same_layer_p[0][1] = 1;
  m.joint_j_p[2] = 1;
  m.ground_p[0] = 1;
  std::string text = write_to_string(kinematic_model_to_value(m));
  EXPECT_EQ(text, "#(KINEMATIC-MODEL #(#(#F #T) #(#F #F)) #(#F #F #F) #(#F #F #T) #(#F #F #F) #(#T #F))");
  EXPECT_TRUE(kinematic_model_from_value(read_from_string(text)) == m);
  KinematicModel lone = empty_model(1, 0);
  EXPECT_EQ(write_to_string(kinematic_model_to_value(lone)), "#(KINEMATIC-MODEL #(#(#F)) #() #() #() #(#F))");
  EXPECT_TRUE(kinematic_model_from_value(kinematic_model_to_value(lone)) == lone);
}

// In this form the joints are matrices instead of one flag per contact, and the reader has to
// recognise that from the value alone.
TEST(Records, SegmentModelKeepsItsMatrices) {
  KinematicModel m;
  m.segment_model = true;
  m.same_layer_p = m.joint_i_matrix = m.joint_j_matrix = m.joint_w_matrix = {{0, 1}, {0, 0}};
  m.ground_p = {1, 0};
  Value v = kinematic_model_to_value(m);
  EXPECT_EQ(write_to_string(kinematic_model_joint_w_p(v)), "#(#(#F #T) #(#F #F))");
  EXPECT_TRUE(kinematic_model_from_value(v) == m);
}

// The empty list reads as false, but the number 0 reads as true, so (() 0) becomes 0, 1. True
// values are stored as 1.
TEST(Records, AnyTrueValueCountsAsTrue) {
  KinematicModel m = kinematic_model_from_value(read_from_string("#(KINEMATIC-MODEL #(#(() 0)) #() #() #() #(1))"));
  EXPECT_EQ(m.same_layer_p, (BoolMatrix{{0, 1}}));
  EXPECT_EQ(m.ground_p, (BoolVector{1}));
}

// The length is the tag plus five fields; what the fields hold is not examined, so bare numbers
// pass.
TEST(Records, PredicatesNeedTheExactLength) {
  EXPECT_TRUE(contact_p(read_from_string("#(CONTACT 1 2 3 4 5)")));
  EXPECT_FALSE(contact_p(read_from_string("#(CONTACT 1 2 3 4)")));
  EXPECT_FALSE(contact_p(read_from_string("#(CONTACT 1 2 3 4 5 6)")));
  EXPECT_TRUE(kinematic_model_p(kinematic_model_to_value(empty_model(0, 0))));
}

TEST(Records, AccessorsNameThemselves) {
  // Five elements counting the tag, one short of a contact.
  Value five = read_from_string("#(CONTACT 1 2 3 4)");
  EXPECT_EXIT({ as_program(); contact_p_(five); }, ::testing::ExitedWithCode(255), exactly("test: CONTACT-P error"));
  EXPECT_EXIT({ as_program(); set_contact_j(five, Value(1)); }, ::testing::ExitedWithCode(255),
              exactly("test: SET-CONTACT-J! error"));
  EXPECT_EXIT({ as_program(); local_set_kinematic_model_ground_p(five, Value(1)); }, ::testing::ExitedWithCode(255),
              exactly("test: LOCAL-SET-KINEMATIC-MODEL-GROUND?! error"));
  // The conversion goes through the checked accessors, so the name reported is that of a field
  // accessor, not of the conversion.
  EXPECT_EXIT({ as_program(); contact_from_value(five); }, ::testing::ExitedWithCode(255),
              exactly("test: CONTACT-P error"));
}

}  // namespace
}  // namespace marlib::test
