// The stability test of one frame under one kinematic model.
#pragma once

#include "stability/kinematic.h"

namespace marlib {

// The contacts of a frame, in the order every kinematic model indexes: the
// object pairs (0,1), (0,2), ..., (n-2,n-1) visited in turn, each pair's
// contacts put in front of those found before.
ContactList all_contacts(const PolygonFrame& polygons, double tolerance);

// True when no motion the model admits lowers the potential energy of the
// frame.  The model's joint vectors must be indexed like `contacts`.
bool polygon_stable_p(const PolygonFrame& polygons, const ContactList& contacts,
                      const KinematicModel& model);

}  // namespace marlib
