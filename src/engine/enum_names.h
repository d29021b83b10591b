#pragma once
// One definition for an enumeration that scripts and scene files see by name: HOTSHELL_ENUM
// declares the enum class and keeps the text of its enumerator list, which the registry reads
// (Registry::AddEnum<E>) as names numbered from 0 in order. Enumerators take no explicit values,
// so the names and the numbers cannot disagree.
#include <string_view>
#include <vector>

#define HOTSHELL_ENUM(Name, ...)   \
  enum class Name { __VA_ARGS__ }; \
  constexpr std::string_view EnumeratorList(Name) { return #__VA_ARGS__; }

namespace hotshell {

// The enumerator names of an HOTSHELL_ENUM list, in order.
inline std::vector<std::string_view> EnumeratorNames(std::string_view list) {
  std::vector<std::string_view> names;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) names.push_back(name);  // a trailing comma leaves an empty last entry
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return names;
}

// True when no enumerator of the list is given a value of its own.
constexpr bool NumberedInOrder(std::string_view list) { return list.find('=') == std::string_view::npos; }

}  // namespace hotshell
