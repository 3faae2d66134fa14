// The value-level record families of `contact` and `kinematic-model`:
// make_contact, contact_p, contact_p_ (field p), set_contact_p_, ... as every
// record of the library has them.  The typed forms in kinematic.h are what
// the stability code works on; these are for code that holds records as
// values (model files, the compute-server protocol).
#pragma once

#include "core/record.h"

namespace marlib {

#define MARLIB_CONTACT_FIELDS(F, R) \
  F(R, p_, "p") F(R, l1, "l1") F(R, l2, "l2") F(R, i, "i") F(R, j, "j")
CALDRA_DEFINE_RECORD(contact, "contact", MARLIB_CONTACT_FIELDS)

#define MARLIB_KINEMATIC_MODEL_FIELDS(F, R)                                        \
  F(R, same_layer_p, "same-layer?") F(R, joint_i_p, "joint-i?")                    \
  F(R, joint_j_p, "joint-j?") F(R, joint_w_p, "joint-w?") F(R, ground_p, "ground?")
CALDRA_DEFINE_RECORD(kinematic_model, "kinematic-model", MARLIB_KINEMATIC_MODEL_FIELDS)

}  // namespace marlib
