// The stability test of one frame under one kinematic model.
#pragma once

#include "stability/contacts.h"  // all_contacts, the contact list a model indexes
#include "stability/kinematic.h"
#include "stability/options.h"

namespace marlib {

// True when no motion the model admits lowers the potential energy of the
// frame.  The model's joint vectors must be indexed like `contacts`.  The
// options are read once, for this test.
bool polygon_stable_p(const PolygonFrame& polygons, const ContactList& contacts, const KinematicModel& model,
                      const StabilityOptions& options);

}  // namespace marlib
