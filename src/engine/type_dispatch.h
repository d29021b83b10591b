#pragma once
// TypeDispatch: one handler per component type, found by the component's own (most derived)
// type, in the manner of the inspector registry. It takes the place of dynamic_cast chains, whose
// order mattered as soon as one listed type derived from another: here each type has its one
// entry, and a component of a type without one is passed over.
#include <functional>
#include <typeindex>
#include <unordered_map>

#include "engine/component.h"

namespace hotshell {

template <class... Args>
class TypeDispatch {
 public:
  // Registers the handler of components of exactly type T: void(T&, Args...).
  template <class T, class F>
  TypeDispatch& On(F handler) {
    _handlers[std::type_index(typeid(T))] = [handler](Component& c, Args... args) {
      handler(static_cast<T&>(c), args...);
    };
    return *this;
  }

  // Runs the handler of c's type; false when its type has none.
  bool operator()(Component& c, Args... args) const {
    const auto it = _handlers.find(std::type_index(typeid(c)));
    if (it == _handlers.end()) return false;
    it->second(c, args...);
    return true;
  }

 private:
  std::unordered_map<std::type_index, std::function<void(Component&, Args...)>> _handlers;
};

}  // namespace hotshell
