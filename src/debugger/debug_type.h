#pragma once
// DebugType: the debugger window's tabs, in the order of the tab bar.
#include <array>

namespace hotshell {

enum class DebugType {
  Console = 0,
  Memory = 1,
  Scene = 2,
  DrawCall = 3,
  System = 4,
  Screen = 5,
  Quality = 6,
  Time = 7,
  Environment = 8,
};

inline constexpr std::array<DebugType, 9> kDebugTypes = {
    DebugType::Console, DebugType::Memory,  DebugType::Scene, DebugType::DrawCall,    DebugType::System,
    DebugType::Screen,  DebugType::Quality, DebugType::Time,  DebugType::Environment,
};

// The label of a tab's button.
constexpr const char* DebugTypeLabel(DebugType type) {
  switch (type) {
    case DebugType::Console: return "日志";
    case DebugType::Memory: return "内存";
    case DebugType::Scene: return "场景";
    case DebugType::DrawCall: return "DrawCall";
    case DebugType::System: return "System";
    case DebugType::Screen: return "Screen";
    case DebugType::Quality: return "Quality";
    case DebugType::Time: return "Time";
    case DebugType::Environment: return "Environment";
  }
  return "";
}

// The member's name ("Console"), as the registry and the command line spell it.
constexpr const char* DebugTypeName(DebugType type) {
  switch (type) {
    case DebugType::Console: return "Console";
    case DebugType::Memory: return "Memory";
    case DebugType::Scene: return "Scene";
    case DebugType::DrawCall: return "DrawCall";
    case DebugType::System: return "System";
    case DebugType::Screen: return "Screen";
    case DebugType::Quality: return "Quality";
    case DebugType::Time: return "Time";
    case DebugType::Environment: return "Environment";
  }
  return "";
}

}  // namespace hotshell
