#pragma once
// Events of the user-interface widgets (a button's click, a toggle's value change).
//
// An event has two kinds of listeners:
//  - stored listeners, saved with the widget in its scene or template: a target object and the
//    name of a method of the target's registered type, called through the registry;
//  - run-time listeners, added by code as callables.
// Invoke calls the stored ones first, then the run-time ones, each in the order they were added.
// RemoveAllListeners removes the run-time ones only: what a scene stores stays.
// Scripts reach an event as a UIEventListeners object (button.onClick:AddListener(f)).
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/registry.h"

namespace hotshell {

namespace detail {
// Calls one stored listener with the event's arguments. A method that takes no arguments is
// called without them. A target that is gone is skipped; a method the target's type lacks, or
// one that takes other arguments, is an error in the log. Exceptions of the method pass through.
void InvokeStored(const StoredListener& listener, std::span<const Value> args, const char* eventName);
}  // namespace detail

// An event's run-time listeners as scripts see them: "Hotshell.UI.UIEvent", with AddListener(f),
// RemoveListener(f) (every listener of that function) and RemoveAllListeners(). Owned by its
// event, so it dies with the widget.
class UIEventListeners final : public Object {
 public:
  using Add = std::function<int(std::shared_ptr<Function>)>;
  UIEventListeners(Add add, std::function<void(int)> remove, std::function<void()> removeAll)
      : _add(std::move(add)), _remove(std::move(remove)), _removeAll(std::move(removeAll)) {}
  ~UIEventListeners() override { MarkDestroyed(); }

  void AddListener(std::shared_ptr<Function> listener);
  void RemoveListener(std::shared_ptr<Function> listener);
  void RemoveAllListeners();

 private:
  Add _add;
  std::function<void(int)> _remove;
  std::function<void()> _removeAll;
  std::vector<std::pair<const void*, int>> _added;  // a function's identity, its listener's id
};

template <class... Args>
class UIEvent {
 public:
  using Listener = std::function<void(Args...)>;

  explicit UIEvent(const char* name = "event") : _name(name) {}

  // Adds a run-time listener; the answer identifies it for RemoveListener.
  int AddListener(Listener listener) {
    _runtime.push_back({++_lastId, std::move(listener)});
    return _lastId;
  }
  void RemoveListener(int id) {
    std::erase_if(_runtime, [id](const auto& entry) { return entry.first == id; });
  }
  void RemoveAllListeners() { _runtime.clear(); }

  // Listeners added or removed while the event runs take effect from the next Invoke.
  void Invoke(Args... args) {
    const std::vector<StoredListener> stored = _stored;
    const auto runtime = _runtime;
    if (!stored.empty()) {
      const Value values[] = {ToValue(args)..., Value{}};
      for (const StoredListener& listener : stored)
        detail::InvokeStored(listener, std::span<const Value>(values, sizeof...(Args)), _name);
    }
    for (const auto& entry : runtime)
      if (entry.second) entry.second(args...);
  }

  // Stored listeners, as an editor or the debugger sees them.
  int StoredListenerCount() const { return static_cast<int>(_stored.size()); }
  Object* StoredTarget(int index) const {
    return InRange(index) ? _stored[static_cast<size_t>(index)].target.get() : nullptr;
  }
  std::string StoredMethod(int index) const {
    return InRange(index) ? _stored[static_cast<size_t>(index)].method : std::string();
  }
  const std::vector<StoredListener>& storedListeners() const { return _stored; }
  void SetStoredListeners(std::vector<StoredListener> listeners) { _stored = std::move(listeners); }
  void AddStoredListener(Ref<Object> target, std::string method) {
    _stored.push_back({std::move(target), std::move(method)});
  }

  size_t RuntimeListenerCount() const { return _runtime.size(); }

  // The object scripts add and remove listeners through; made when first asked for. The event
  // must stay where it is from then on (a widget's member does).
  UIEventListeners& ForScripts() {
    if (!_scripts)
      _scripts = std::make_unique<UIEventListeners>(
          [this](std::shared_ptr<Function> f) {
            return AddListener([f](Args... args) {
              const std::array<Value, sizeof...(Args)> values{ToValue(args)...};
              f->Call(values);
            });
          },
          [this](int id) { RemoveListener(id); }, [this] { RemoveAllListeners(); });
    return *_scripts;
  }

 private:
  bool InRange(int index) const { return index >= 0 && index < StoredListenerCount(); }

  const char* _name;
  std::vector<StoredListener> _stored;
  std::vector<std::pair<int, Listener>> _runtime;
  int _lastId = 0;
  std::unique_ptr<UIEventListeners> _scripts;
};

}  // namespace hotshell
