/*
 * Bridges script functions to an event's numbered listeners and calls stored listeners by method
 * name. Scripts remove by function while the event removes by id, so _added pairs the two. Stored
 * methods are looked up in the registry at each call, from the target's type.
 */
#include "engine/ui/event.h"

#include "engine/log.h"

namespace hotshell {

void UIEventListeners::AddListener(std::shared_ptr<Function> listener) {
  if (!listener) throw ReflectionError("AddListener: expected a function");
  // Read before the move below empties the pointer.
  const void* identity = listener->Identity();
  _added.emplace_back(identity, _add(std::move(listener)));
}

void UIEventListeners::RemoveListener(std::shared_ptr<Function> listener) {
  if (!listener) return;
  const void* identity = listener->Identity();
  // A function added twice has two entries, and both go.
  std::erase_if(_added, [&](const std::pair<const void*, int>& a) {
    if (a.first != identity) return false;
    _remove(a.second);
    return true;
  });
}

// The callback clears the event's whole run-time list, including listeners added by C++ code.
void UIEventListeners::RemoveAllListeners() {
  _added.clear();
  _removeAll();
}

}  // namespace hotshell

namespace hotshell::detail {

void InvokeStored(const StoredListener& listener, std::span<const Value> args, const char* eventName) {
  Object* target = listener.target.get();
  if (!target) return;  // the target was never set or has been destroyed
  const TypeInfo* type = Registry::Main().FindFor(*target);
  const MethodInfo* method = type ? type->FindMethod(listener.method) : nullptr;
  if (!method) {
    Debug::LogError(std::string(eventName) + ": " + (type ? type->fullName : std::string("an unregistered type")) +
                    " of \"" + target->name() + "\" has no method " + listener.method);
    return;
  }
  // With one event argument, a method of arity 0 runs without it, arity 1 receives it, and arity 2
  // is only logged.
  if (method->arity == 0) {
    method->invoke(target, {});
  } else if (static_cast<size_t>(method->arity) == args.size()) {
    method->invoke(target, args);
  } else {
    Debug::LogError(std::string(eventName) + ": " + type->fullName + "." + listener.method + " takes " +
                    std::to_string(method->arity) + " arguments, the event gives " + std::to_string(args.size()));
  }
}

}  // namespace hotshell::detail
