// [SECTION] Number text forms
// [SECTION] Widgets
#include "features/debugger/inspectors/debugger_component_base.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <vector>

#include "runtimes/gui.h"

namespace hotshell {

// [SECTION] Number text forms

std::string NumberText(float value) {
  // With no format given, to_chars writes the shortest text that parses back to the same float:
  // 0.1f gives "0.1". That always fits in 32 characters.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

std::string NumberText(int32_t value) { return std::to_string(value); }

namespace {

// A leading "+" is accepted as people type it; from_chars takes only "-".
std::string_view WithoutPlus(std::string_view text) {
  // "+5" becomes "5", but "+-5" keeps its plus and so fails to parse instead of being read as -5.
  // A lone "+" is kept and fails too.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

// The whole text as one number of type T, or nothing.
template <class T>
std::optional<T> ParseWhole(std::string_view text) {
  text = WithoutPlus(text);
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must consume everything: "12x" stops at the x and is refused, as is a number out of
  // range for T.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<float> ParseFloat(std::string_view text) { return ParseWhole<float>(text); }
std::optional<int32_t> ParseInt(std::string_view text) { return ParseWhole<int32_t>(text); }

// [SECTION] Widgets

float DebuggerComponentBase::FloatField(float value) {
  const std::string text = NumberText(value);
  const std::string edited = gui::TextField(text);
  // Untouched text returns the original value without a parse. Text that is not a number, such as
  // "" or "-", also leaves the value as it was.
  if (edited == text) return value;
  return ParseFloat(edited).value_or(value);
}

int32_t DebuggerComponentBase::IntField(int32_t value) {
  const std::string text = NumberText(value);
  const std::string edited = gui::TextField(text);
  if (edited == text) return value;
  return ParseInt(edited).value_or(value);
}

namespace {

// Components the user did not touch are read back from their shown texts like the edited one.
template <size_t N>
bool VectorFields(float (&components)[N]) {
  std::string texts[N], edited[N];
  bool changed = false;
  for (size_t i = 0; i < N; ++i) {
    texts[i] = NumberText(components[i]);
    edited[i] = gui::TextField(texts[i]);
    // The field is drawn before this test, so all N fields appear on every pass even once one has
    // changed.
    changed = changed || edited[i] != texts[i];
  }
  if (!changed) return false;
  // Results gather here first, so one unreadable field leaves all the components unchanged rather
  // than half updated.
  float parsed[N];
  for (size_t i = 0; i < N; ++i) {
    const std::optional<float> v = ParseFloat(edited[i]);
    if (!v) return false;
    parsed[i] = *v;
  }
  std::copy(parsed, parsed + N, components);
  return true;
}

}  // namespace

Vector3 DebuggerComponentBase::Vector3Field(Vector3 value) {
  float c[3] = {value.x, value.y, value.z};
  return VectorFields(c) ? Vector3{c[0], c[1], c[2]} : value;
}

Vector2 DebuggerComponentBase::Vector2Field(Vector2 value) {
  float c[2] = {value.x, value.y};
  return VectorFields(c) ? Vector2{c[0], c[1]} : value;
}

int64_t DebuggerComponentBase::EnumField(int64_t value, const char* enumName) {
  const EnumInfo* type = Registry::Main().FindEnum(enumName);
  // An unregistered enum name draws no toggles and keeps the value.
  if (!type) return value;
  // Sorts a copy, leaving the registry's list in its own order; names that share a value keep
  // their registered order.
  std::vector<std::pair<std::string, int64_t>> values = type->values;
  std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  // The toggles act as a radio group: with 2 selected, turning on 3 returns 3, while turning off 2
  // changes nothing because only a true result assigns.
  for (const auto& [name, v] : values)
    if (gui::Toggle(value == v, name)) value = v;
  return value;
}

}  // namespace hotshell
