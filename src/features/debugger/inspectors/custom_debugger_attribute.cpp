#include "features/debugger/inspectors/custom_debugger_attribute.h"

namespace hotshell {

namespace {

// A function-local list: declarations in other files may run before this file's statics.
std::vector<InspectorClass>& declared() {
  static std::vector<InspectorClass> list;
  return list;
}

}  // namespace

const std::vector<InspectorClass>& InspectorClasses() { return declared(); }

InspectorDeclaration::InspectorDeclaration(InspectorClass inspector) { declared().push_back(inspector); }

}  // namespace hotshell
