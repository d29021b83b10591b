#pragma once
// CustomDebuggerAttribute: ties an inspector class to the component type it edits. Each inspector
// class declares itself once, beside its code, in the style of the type registry:
//
//   HOTSHELL_CUSTOM_DEBUGGER(DebuggerButton, Button);
//
// The declarations run from static initialisers (the features tier is linked whole), so the list
// is complete before any debugger starts. The scene model reads it once to fill its registry.
#include <memory>
#include <typeindex>
#include <vector>

namespace hotshell {

class DebuggerComponentBase;

class CustomDebuggerAttribute {
 public:
  explicit CustomDebuggerAttribute(std::type_index inspectedType) : _inspectedType(inspectedType) {}
  std::type_index InspectedType() const { return _inspectedType; }

 private:
  std::type_index _inspectedType;
};

// One declared inspector class: its name, its declaration and its parameterless constructor.
struct InspectorClass {
  const char* name;
  CustomDebuggerAttribute attribute;
  std::unique_ptr<DebuggerComponentBase> (*make)();
};

// Every declared inspector class, in declaration order.
const std::vector<InspectorClass>& InspectorClasses();

struct InspectorDeclaration {
  explicit InspectorDeclaration(InspectorClass declared);
};

// The variable's name carries the class's, so a class declared twice in its file does not compile.
#define HOTSHELL_CUSTOM_DEBUGGER(Inspector, Inspected)                                              \
  [[maybe_unused]] static const ::hotshell::InspectorDeclaration Inspector##_customDebugger{       \
      ::hotshell::InspectorClass{#Inspector, ::hotshell::CustomDebuggerAttribute(typeid(Inspected)), \
                                 +[]() -> std::unique_ptr<::hotshell::DebuggerComponentBase> {     \
                                   return std::make_unique<Inspector>();                           \
                                 }}}

}  // namespace hotshell
