#pragma once
// DebugType: the debugger window's tabs, in the order of the tab bar.
#include <array>
#include <cstddef>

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

namespace detail {
struct DebugTypeText {
  const char* name;   // the member's name, as the registry and the command line spell it
  const char* label;  // the label of the tab's button
};
// In value order, one row a tab.
inline constexpr std::array<DebugTypeText, 9> kDebugTypeTexts = {{
    {"Console", "日志"}, {"Memory", "内存"}, {"Scene", "场景"}, {"DrawCall", "DrawCall"}, {"System", "System"},
    {"Screen", "Screen"}, {"Quality", "Quality"}, {"Time", "Time"}, {"Environment", "Environment"},
}};
constexpr const DebugTypeText* TextOf(DebugType type) {
  const auto index = static_cast<size_t>(type);
  return index < kDebugTypeTexts.size() ? &kDebugTypeTexts[index] : nullptr;
}
}  // namespace detail

// The label of a tab's button ("日志").
constexpr const char* DebugTypeLabel(DebugType type) {
  const auto* t = detail::TextOf(type);
  return t ? t->label : "";
}

// The member's name ("Console"), as the registry and the command line spell it.
constexpr const char* DebugTypeName(DebugType type) {
  const auto* t = detail::TextOf(type);
  return t ? t->name : "";
}

}  // namespace hotshell
