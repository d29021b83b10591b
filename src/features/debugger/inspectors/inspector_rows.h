#pragma once
// Rows that several inspectors share.
#include <string>

#include "engine/component.h"
#include "engine/transform.h"

namespace hotshell::inspectors {

// The opening of inspectors of components with an enabled flag: the content colour white when
// enabled, grey when not (kept for the rest of the rows), then the toggle "Enabled".
void EnabledOpening(Behaviour& component);

// "Position:", "Rotation:" and "Scale:", each a row with a 60-wide label and three fields.
void PlacementRows(Transform& transform);

// One stored listener as a line: "1: Target / Method()"; "None" for a target that is gone.
std::string ListenerLine(int index, const Object* target, const std::string& method);

// Rotation shown in degrees in [0, 360) the way the fields read it back.
Vector3 ShownEulerAngles(Quaternion rotation);

}  // namespace hotshell::inspectors
