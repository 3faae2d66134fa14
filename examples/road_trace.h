// The trace of a road: what the road's last run made of every frame of its
// movie, and how an event's definition fares on it, part by part.
#pragma once

#include <iosfwd>
#include <string>

#include "examples/road.h"

namespace road {

// The road of the last run, frame by frame: the capture's stretch, then
// per frame the polygons, the contacts, the chosen model (grounded objects,
// joints, same-layer pairs) and the force-dynamic relations.  With an event
// instance such as "(PICK-UP MOVING RED BLUE)" (objects by their colour
// names or their indices), also which part of its definition holds or
// breaks at each frame, and the intervals of every part.  An event that
// names no definition of the current set, or objects not in the movie, is
// a RoadError.
void write_trace(std::ostream& out, const Road& road, const std::string& event = "");

}  // namespace road
